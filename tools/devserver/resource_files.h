// The resource server's files: <packages>/version/<version>/<name> as
// varkoth-mkpackage lays them out (full and patch packages, md5.txt). Names
// are single path elements of letters, digits, '.', '_' and '-', never "." or
// "..", so a request cannot leave the folder. The query (the launcher's ?t=
// counter) is ignored.
//
// Files carry an ETag and a Last-Modified made from their size and time, and
// ranged requests are answered with 206 (cpp-httplib's own range handling)
// unless an If-Range names another version of the file, which gets the
// whole file, as a static file server answers.
//
// Faults for tests: the first N package downloads stop after their first part
// and hold the connection, the first M come with one byte changed (a tampered
// package of the right size), and downloads can be slowed to a byte rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <httplib.h>

namespace varkoth::devserver {

class PackageFiles {
  public:
    explicit PackageFiles(std::string folder) : folder_(std::move(folder)) {}

    void SetFaults(int stallDownloads, std::int64_t rateBytesPerSecond) {
        stallDownloads_ = stallDownloads;
        rate_ = rateBytesPerSecond;
    }
    void SetTampered(int tamperedDownloads) { tamperedDownloads_ = tamperedDownloads; }

    // Answers one resource request (ranges and If-Range as the request asks
    // them). A range that starts past the end is answered 416. A stalled
    // answer ends when stopping turns true or after a minute.
    void Serve(const httplib::Request& req, const std::string& version, const std::string& name,
               httplib::Response& res, const std::atomic<bool>& stopping);

    // A path element the server will serve.
    static bool IsPlainName(const std::string& name);

  private:
    std::string folder_;
    int stallDownloads_ = 0;
    int tamperedDownloads_ = 0;
    std::int64_t rate_ = 0;
    std::atomic<int> packagesServed_{0};
};

// The newest version folder below <packages>/version (versions compared part
// by part as numbers), empty when there is none.
std::string NewestVersion(const std::string& packages);

}  // namespace varkoth::devserver
