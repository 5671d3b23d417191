/*
 * Keeps a bounded, thread-shared log of received requests and renders it three ways: as
 * tab-separated text that can be parsed back, as JSON, and as the operator's HTML page. Add stamps
 * each arrival with a consecutive sequence number under the mutex, and SetStatus relies on those
 * numbers to find an entry by index. Snapshot copies the entries out, so the renderers work on a
 * copy without holding the lock. Every renderer splits queries with SplitQuery, so field order and
 * duplicate keys appear as the launcher sent them.
 */
#include "request_log.h"

#include <ctime>

#include "core/html_escape.h"
#include "fingerprint_view.h"
#include "net/request_target.h"
#include "query_text.h"
#include "service_answers.h"
#include "window/page_script.h"

namespace varkoth::devserver {

namespace {

// localtime_r rather than localtime, since workers call Add concurrently; "HHMMSS" is six
// characters plus the terminator, well inside the 16-byte buffer.
std::string TimeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H%M%S", &local);
    return buf;
}

// Always yields at least one part, and keeps empty parts: "a||b" gives "a", "", "b", and a
// trailing separator gives a trailing empty part. The parts are views into text, which must
// outlive them.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        // When no separator is left, npos as the length takes the rest of the text.
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// Requests on these two paths fill the first table of the report page; every other request goes to
// the second.
bool IsReportPath(const std::string& path) {
    return path == "/vvapi/loadexe_area.ashx" || path == "/vvapi/userdata.aspx";
}

std::string ValueOr(const QueryFields& fields, std::string_view key) {
    const std::string* value = FindValue(fields, key);
    return value != nullptr ? *value : std::string();
}

// Returns ready HTML: the query's keys in arrival order, then the decoded fingerprint for account
// requests, then the journal trail for a close report. Each piece of request text is escaped here,
// so the caller inserts the result unescaped.
std::string DescribeReport(const RecordedRequest& request, const std::string& fingerprintKey) {
    QueryFields fields = SplitQuery(request.query);
    std::string keys;
    for (const auto& key : KeysOf(fields)) {
        keys += (keys.empty() ? "" : " ") + key;
    }
    std::string html = "<div class=\"keys\">" + EscapeHtml(keys) + "</div>";
    if (request.path == "/vvapi/userdata.aspx") {
        FingerprintView fp = ViewFingerprint(fields, fingerprintKey);
        if (!fp.present) {
            html += "<div>no machine fingerprint</div>";
        } else if (!fp.valid) {
            html +=
                "<div class=\"bad\">fingerprint not decoded: " + EscapeHtml(fp.problem) + "</div>";
        } else {
            html += "<div>disk number <b>" + EscapeHtml(fp.diskNumber) + "</b>, serial <b>" +
                    EscapeHtml(fp.serial) + "</b>, model <b>" + EscapeHtml(fp.model) + "</b></div>";
        }
    }
    // Trail entries are separated by '|' and empty ones are skipped, so "a||b|" shows as the two
    // lines "a" and "b".
    if (ValueOr(fields, "str") == "close") {
        html += "<pre>";
        std::string trail = ValueOr(fields, "state");
        for (auto line : SplitAt(trail, '|')) {
            if (!line.empty()) {
                html += EscapeHtml(line) + "\n";
            }
        }
        html += "</pre>";
    }
    return html;
}

}  // namespace

// Kept entries always carry consecutive sequence numbers, because each Add takes the next one and
// trimming only removes from the front. With a limit of zero the new entry is dropped at once, but
// its number is still returned.
std::int64_t RequestLog::Add(std::string path, std::string query) {
    std::lock_guard lock(mutex_);
    RecordedRequest entry;
    entry.seq = ++lastSeq_;
    entry.time = TimeOfDay();
    entry.path = std::move(path);
    entry.query = std::move(query);
    entries_.push_back(std::move(entry));
    while (entries_.size() > limit_) {
        entries_.pop_front();
    }
    return lastSeq_;
}

void RequestLog::SetStatus(std::int64_t seq, int status) {
    std::lock_guard lock(mutex_);
    // A number outside the kept range is ignored. Inside it, the position is the distance from the
    // oldest kept entry: oldest 41 and seq 43 give index 2.
    if (entries_.empty() || seq < entries_.front().seq || seq > lastSeq_) {
        return;
    }
    entries_[static_cast<std::size_t>(seq - entries_.front().seq)].status = status;
}

std::vector<RecordedRequest> RequestLog::Snapshot() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::string RenderRequestsText(const std::vector<RecordedRequest>& requests) {
    std::string text;
    for (const auto& r : requests) {
        // In their wire form, so a raw tab or line break keeps to its field.
        text += std::to_string(r.seq) + "\t" + r.time + "\t" + std::to_string(r.status) + "\t" +
                EncodeRequestTarget(r.path) + "\t" + EncodeRequestTarget(r.query) + "\n";
    }
    return text;
}

// Lines that do not split into exactly five tab-separated fields are skipped, including the empty
// part after the final newline. A seq or status that is not a number makes std::stoll or std::stoi
// throw.
std::vector<RecordedRequest> ParseRequestsText(std::string_view text) {
    std::vector<RecordedRequest> requests;
    for (auto line : SplitAt(text, '\n')) {
        auto fields = SplitAt(line, '\t');
        if (fields.size() != 5) {
            continue;
        }
        RecordedRequest r;
        r.seq = std::stoll(std::string(fields[0]));
        r.time = fields[1];
        r.status = std::stoi(std::string(fields[2]));
        r.path = fields[3];
        r.query = fields[4];
        requests.push_back(std::move(r));
    }
    return requests;
}

// The query is written as an array of [key, value] pairs rather than an object, so key order and
// repeated keys survive; values are the decoded ones from SplitQuery.
std::string RenderRequestsJson(const std::vector<RecordedRequest>& requests) {
    std::string json = "{\"requests\":[";
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        json += i > 0 ? ",\n" : "\n";
        json += "{\"seq\":" + std::to_string(r.seq) + ",\"time\":" + JsStringLiteral(r.time) +
                ",\"status\":" + std::to_string(r.status) + ",\"path\":" + JsStringLiteral(r.path) +
                ",\"query\":[";
        QueryFields fields = SplitQuery(r.query);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            json += (f > 0 ? "," : "") + std::string("[") + JsStringLiteral(fields[f].key) + "," +
                    JsStringLiteral(fields[f].value) + "]";
        }
        json += "]}";
    }
    json += "\n]}\n";
    return json;
}

// Two passes over the same list: report rows with their parsed columns first, then every other
// request with its status and raw query.
std::string RenderReportsHtml(const std::vector<RecordedRequest>& requests,
                              const std::string& fingerprintKey) {
    std::string html = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta http-equiv="refresh" content="5">
<title>Varkoth stand-in: received reports</title>
<style>
body{font:13px/1.4 sans-serif;margin:1.5em}
table{border-collapse:collapse;width:100%}
th,td{border:1px solid #ccc;padding:3px 6px;text-align:left;vertical-align:top}
th{background:#eee}
pre{margin:4px 0;padding:4px;background:#f6f3ea;font-size:12px}
.keys{color:#666;font-size:11px}
.bad{color:#a00}
</style></head><body>
<h1>Reports and account requests</h1>
<p>Also as <a href="/reports.json">JSON</a> and <a href="/reports.txt">text</a>. This page
refreshes itself every 5 seconds.</p>
<table><tr><th>#</th><th>time</th><th>path</th><th>uid</th><th>str</th><th>times</th><th>details</th></tr>
)";
    for (const auto& r : requests) {
        if (!IsReportPath(r.path)) {
            continue;
        }
        QueryFields fields = SplitQuery(r.query);
        std::string uid = ValueOr(fields, "uid");
        // A report without a uid field falls back to the account from a userid key or from dt,
        // with platform code "9w".
        if (uid.empty()) {
            uid = AccountOf(fields, "9w");
        }
        html += "<tr><td>" + std::to_string(r.seq) + "</td><td>" + EscapeHtml(r.time) +
                "</td><td>" + EscapeHtml(r.path) + "</td><td>" + EscapeHtml(uid) + "</td><td>" +
                EscapeHtml(ValueOr(fields, "str")) + "</td><td>" +
                EscapeHtml(ValueOr(fields, "times")) + "</td><td>" +
                DescribeReport(r, fingerprintKey) + "</td></tr>\n";
    }
    html +=
        "</table>\n<h2>Other requests</h2>\n<table><tr><th>#</th><th>time</th><th>status</th>"
        "<th>path</th><th>query</th></tr>\n";
    for (const auto& r : requests) {
        if (IsReportPath(r.path)) {
            continue;
        }
        html += "<tr><td>" + std::to_string(r.seq) + "</td><td>" + EscapeHtml(r.time) +
                "</td><td>" + std::to_string(r.status) + "</td><td>" + EscapeHtml(r.path) +
                "</td><td>" + EscapeHtml(r.query) + "</td></tr>\n";
    }
    html += "</table></body></html>\n";
    return html;
}

}  // namespace varkoth::devserver
