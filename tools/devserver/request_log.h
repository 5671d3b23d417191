// Every request the stand-in server received, in arrival order, with its raw
// query (the key order the launcher used) and the answer's status. Safe from
// the server's worker threads. Rendered as the operator's report page, as JSON
// and as tab-separated text for tests and scripts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace varkoth::devserver {

struct RecordedRequest {
    std::int64_t seq = 0;
    std::string time;   // local time of arrival, HHMMSS
    std::string path;   // decoded path
    std::string query;  // raw query, as sent
    int status = 0;     // 0 while the answer is still being sent
};

class RequestLog {
  public:
    // Records an arrival and returns its sequence number.
    std::int64_t Add(std::string path, std::string query);
    void SetStatus(std::int64_t seq, int status);
    std::vector<RecordedRequest> Snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> entries_;
};

// One line per request: seq, time, status, path, raw query, separated by tabs.
std::string RenderRequestsText(const std::vector<RecordedRequest>& requests);
std::vector<RecordedRequest> ParseRequestsText(std::string_view text);

std::string RenderRequestsJson(const std::vector<RecordedRequest>& requests);

// The operator's page: reports with uid, str and times, the close report's
// journal trail one line per entry, account requests with the decoded machine
// fingerprint; then every other request.
std::string RenderReportsHtml(const std::vector<RecordedRequest>& requests,
                              const std::string& fingerprintKey);

}  // namespace varkoth::devserver
