// The stand-in server's HTTP server: cpp-httplib's, except that a request's
// headers must arrive within a bounded time from their first byte. A client
// that sends them a line at a time is answered 400 and dropped when the time
// is up, so a handful of such clients cannot hold every worker of the pool
// and keep everyone else waiting. The body of an answer (a slow download) is
// not bounded. Each connection runs on one worker thread of the pool.
#pragma once

#include <httplib.h>

#include <chrono>

namespace varkoth::devserver {

class DeadlineServer : public httplib::Server {
  public:
    explicit DeadlineServer(std::chrono::milliseconds headerTime) : headerTime_(headerTime) {}

  private:
    // Serves the requests of one connection (keep-alive) on its own stream,
    // whose reads fail once a request's headers run over their time.
    bool process_and_close_socket(socket_t sock) override;

    std::chrono::milliseconds headerTime_;
};

}  // namespace varkoth::devserver
