// The start parameter string the operator's pages hand to StartGame: twenty
// fields separated by '|'. The launcher reads fields 2 (area), 4 (report
// host), 8 (server), 11 and 12 (primary and backup resource addresses), 15
// (game version) and 16 to 19 (reports off, may quit, 64-bit switch, forced
// close report); the game receives the whole string.
#pragma once

#include <string>
#include <vector>

namespace varkoth::devserver {

struct GameServer {
    std::string name;  // shown in the list; also field 1 (no blanks: the game splits its arguments)
    std::string areaId;
    std::string serverId;
    std::string gameHost = "127.0.0.1";
    std::string gamePort;
};

// The launcher-facing fields that are the same for every server of the list.
struct StartFields {
    std::string reportHost;  // host:port that receives the reports
    std::string resHost1;    // primary resource address, no trailing '/'
    std::string resHost2;    // backup resource address
    std::string gameVersion;
    std::string reportsOff = "0";
    std::string canQuit = "0";
    std::string use64 = "2";  // "2": the launcher reads the MD5 manifest
    std::string closeForced = "1";
};

inline constexpr int kStartFieldCount = 20;

std::string ComposeStartParameters(const std::string& uid, const GameServer& server,
                                   const StartFields& fields);

// The servers the stand-in lists.
std::vector<GameServer> DemoServers();

}  // namespace varkoth::devserver
