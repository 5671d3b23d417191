/*
 * Composes the twenty-field, '|'-separated start parameter string from one server's values and the
 * fields shared by every server, and lists the demo servers.
 */
#include "start_parameters.h"

#include <array>

namespace varkoth::devserver {

std::string ComposeStartParameters(const std::string& uid, const GameServer& server,
                                   const StartFields& fields) {
    // Fields 9, 10, 13 and 14 are never assigned and stay empty, so they appear as adjacent bars
    // in the result.
    std::array<std::string, kStartFieldCount> f;
    f[0] = uid;
    f[1] = server.name;
    f[2] = server.areaId;
    f[3] = "token" + server.serverId;  // the game's session ticket in a real deployment
    f[4] = fields.reportHost;
    f[5] = server.gameHost;
    f[6] = server.gamePort;
    f[7] = "zh-CN";
    f[8] = server.serverId;
    f[11] = fields.resHost1;
    f[12] = fields.resHost2;
    f[15] = fields.gameVersion;
    f[16] = fields.reportsOff;
    f[17] = fields.canQuit;
    f[18] = fields.use64;
    f[19] = fields.closeForced;
    std::string text;
    // Twenty fields joined with nineteen bars. The server at index 1 of the list, for instance,
    // puts "102" in field 8 and "token102" in field 3.
    for (int i = 0; i < kStartFieldCount; ++i) {
        if (i > 0) {
            text.push_back('|');
        }
        text += f[static_cast<std::size_t>(i)];
    }
    return text;
}

std::vector<GameServer> DemoServers() {
    return {
        {"Ashfall", "1", "101", "127.0.0.1", "9101"},
        {"Emberkeep", "1", "102", "127.0.0.1", "9102"},
        {"Frostmere", "2", "201", "127.0.0.1", "9201"},
    };
}

}  // namespace varkoth::devserver
