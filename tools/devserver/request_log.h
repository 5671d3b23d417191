// The requests the stand-in server received, in arrival order, with their raw
// query (the key order the launcher used) and the answer's status: the newest
// `limit` of them (sequence numbers go on counting). Safe from the server's
// worker threads. Rendered as the operator's report page, as JSON and as
// tab-separated text for tests and scripts.
#pragma once

#include <cstdint>
#include <deque>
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

inline constexpr std::size_t kDefaultLogLimit = 1000;

class RequestLog {
  public:
    explicit RequestLog(std::size_t limit = kDefaultLogLimit) : limit_(limit) {}

    // Records an arrival and returns its sequence number; the oldest request
    // goes when more than limit are kept.
    std::int64_t Add(std::string path, std::string query);
    // Ignored for a request no longer kept.
    void SetStatus(std::int64_t seq, int status);
    std::vector<RecordedRequest> Snapshot() const;

  private:
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::deque<RecordedRequest> entries_;  // guarded by mutex_
    std::int64_t lastSeq_ = 0;             // guarded by mutex_
};

// One line per request: seq, time, status, path, raw query, separated by tabs.
// Path and query are written in their wire form (EncodeRequestTarget: control
// bytes, blanks and bytes above 0x7E as %XX), so a raw tab or line break in a
// request target cannot break a line's five fields.
std::string RenderRequestsText(const std::vector<RecordedRequest>& requests);
std::vector<RecordedRequest> ParseRequestsText(std::string_view text);

std::string RenderRequestsJson(const std::vector<RecordedRequest>& requests);

// The operator's page: reports with uid, str and times, the close report's
// journal trail one line per entry, account requests with the decoded machine
// fingerprint; then every other request.
std::string RenderReportsHtml(const std::vector<RecordedRequest>& requests,
                              const std::string& fingerprintKey);

}  // namespace varkoth::devserver
