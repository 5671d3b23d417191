// The stand-in operator server: the platform page, the server list, the web
// service's account answers and report recording, and the resource server's
// packages and manifests, on one port of 127.0.0.1. Faults a test needs (a
// primary resource address that refuses connections, downloads that stall,
// tampered packages, slow downloads, other account answers) are options.
//
// Start() serves on a thread of its own; Stop() (or the destructor) ends it.
// The request log may be read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "request_log.h"
#include "start_parameters.h"

namespace varkoth::devserver {

struct DevServerOptions {
    std::string host = "127.0.0.1";
    int port = 8780;                   // 0 picks a free port
    std::string packages;              // folder laid out by varkoth-mkpackage: version/<v>/...
    std::string gameVersion;           // the version the servers announce
    std::string signInAnswer = "2";    // answer choice for sign-in requests
    std::string userDataAnswer = "2";  // answer choice for the server list's account request
    bool primaryDown = false;          // primary resource address refuses connections
    int stallDownloads = 0;            // the first N package downloads stop after their first part
    int tamperedDownloads = 0;         // the first N package downloads carry one changed byte
    std::int64_t rateBytesPerSecond = 0;      // package download speed limit, 0: none
    int headerSeconds = 10;                   // most time a request's headers may take
    std::size_t logLimit = kDefaultLogLimit;  // requests the log keeps (the newest)
    std::string platformCode = "9w";
    std::string fingerprintKey;  // check constant shared with the launcher
    StartFields start;           // reportsOff, canQuit, use64, closeForced as given
};

class DevServer {
  public:
    explicit DevServer(DevServerOptions options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Binds and starts serving. False, with the reason, when it cannot.
    bool Start(std::string* error);
    void Stop();

    int port() const;
    std::string origin() const;  // "http://" + host + ":" + port
    // The launcher-facing start fields with the addresses filled in.
    StartFields startFields() const;
    const RequestLog& log() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varkoth::devserver
