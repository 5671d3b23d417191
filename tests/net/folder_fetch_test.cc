// Fetching a package's folders alone: against nginx, which serves ranges as
// deployments do, one configured to send no ranges, a package replaced on
// the server meanwhile, and servers that answer the wrong range or fail.
#include "net/folder_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "net/byte_range.h"
#include "net/curl_transport.h"
#include "net_launcher.h"
#include "support/local_server.h"
#include "support/nginx_server.h"
#include "test_bytes.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;
using ::testing::HasSubstr;

constexpr std::size_t kLength = 4 << 20;

// The validator of the answer to a plain request, as the download keeps it.
std::string ValidatorOf(const std::string& url) {
    CurlEasy h = NewTransferHandle();
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
    curl_easy_perform(h.get());
    return IfRangeValidator(AnswerHeader(h.get(), "ETag"), AnswerHeader(h.get(), "Last-Modified"));
}

class FolderFetchTest : public testing::Test {
  protected:
    void SetUp() override {
        WriteFile(site / "version/1.0.2/ZVRM.7z", package);
        WriteFile(site / "plain/ZVRM.7z", package);
        nginx.AddServerLines("    location /plain/ { max_ranges 0; }\n");
        std::string error;
        ASSERT_TRUE(nginx.Start(&error)) << error;
    }

    // What a repair holds before it fetches: the start header and the tail.
    FolderFetch Fetch(const std::string& path, std::vector<FetchRange> ranges) {
        FolderFetch fetch;
        fetch.address = nginx.Url(path + "?t=3");
        fetch.length = kLength;
        fetch.validator = ValidatorOf(nginx.Url(path));
        fetch.ranges = std::move(ranges);
        fetch.path = net.root / "repair.dat";
        EXPECT_TRUE(StartSparsePackage(
            fetch.path, kLength,
            {{0, package.substr(0, 32)}, {kLength - 1000, package.substr(kLength - 1000)}}));
        return fetch;
    }

    test::TempDir site;
    const std::string package = test::PseudoRandomBytes(kLength);
    test::NginxServer nginx{site.path()};
    test::NetLauncher net;
};

TEST_F(FolderFetchTest, NginxServesTheRangesIntoAFileWithHoles) {
    FolderFetch fetch =
        Fetch("/version/1.0.2/ZVRM.7z",
              {{1'000'000, 1'500'000}, {100, 5000}, {5010, 6000}, {3'000'000, 3'000'001}});
    std::vector<int> told;
    fetch.progress = [&](int percent) { told.push_back(percent); };
    const FetchedFolders fetched = FetchFolders(net.launcher, fetch);
    ASSERT_EQ(fetched.outcome, FetchOutcome::kDone) << fetched.failure;
    // The two close ranges were asked for as one.
    EXPECT_EQ(fetched.requests, 3u);
    EXPECT_EQ(fetched.fetchedBytes, 5900u + 500'000u + 1u);
    EXPECT_EQ(net.launcher.download.downloadedBytes.load(), fetched.fetchedBytes);
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), 100);

    // The held pieces and the ranges at their places, zeros between, and
    // the holes take no disk.
    const std::string file = ReadFile(fetch.path);
    ASSERT_EQ(file.size(), kLength);
    std::string expected(kLength, '\0');
    for (const auto& [begin, end] :
         std::vector<std::pair<std::size_t, std::size_t>>{{0, 32},
                                                          {100, 6000},
                                                          {1'000'000, 1'500'000},
                                                          {3'000'000, 3'000'001},
                                                          {kLength - 1000, kLength}})
        expected.replace(begin, end - begin, package, begin, end - begin);
    EXPECT_TRUE(file == expected);
    struct stat st {};
    ASSERT_EQ(::stat(fetch.path.c_str(), &st), 0);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, kLength / 2);

    // Each request named its range and the validator, each answer was a 206
    // (after the test's own request for the validator).
    const auto log = nginx.AccessLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_THAT(log[1], HasSubstr("\"bytes=100-5999\""));
    EXPECT_THAT(log[1], HasSubstr("\\x22\" 206 5900"));
    EXPECT_THAT(log[3], HasSubstr("\"bytes=3000000-3000000\" \"\\x22"));
}

TEST_F(FolderFetchTest, ARefusedOrChangedPackageIsToldWithoutFetchingItsBody) {
    struct Case {
        const char* what;
        std::string path;
        bool replace;  // the package changes on the server before the fetch
        FetchOutcome outcome;
        const char* failure;
    };
    const Case cases[] = {
        {"ranges refused", "/plain/ZVRM.7z", false, FetchOutcome::kRangesRefused,
         "the server sends no ranges"},
        {"package replaced", "/version/1.0.2/ZVRM.7z", true, FetchOutcome::kChanged,
         "the package changed"},
        {"package missing", "/version/1.0.3/ZVRM.7z", false, FetchOutcome::kFailed, "status 404"},
    };
    for (const Case& c : cases) {
        FolderFetch fetch = Fetch(c.path, {{100'000, 2'000'000}});
        if (c.path.find("1.0.3") != std::string::npos)
            fetch.validator = "\"an-etag\"";
        if (c.replace) {
            // Another package of the same length, a second later (nginx's
            // ETag is its modification time and length).
            std::string other = package;
            other[10] ^= 1;
            WriteFile(site / "version/1.0.2/ZVRM.7z", other);
            fs::last_write_time(
                site / "version/1.0.2/ZVRM.7z",
                fs::last_write_time(site / "version/1.0.2/ZVRM.7z") + std::chrono::seconds(5));
        }
        const std::uint64_t before = net.launcher.download.downloadedBytes.load();
        const FetchedFolders fetched = FetchFolders(net.launcher, fetch);
        EXPECT_EQ(fetched.outcome, c.outcome) << c.what;
        EXPECT_EQ(fetched.failure, c.failure) << c.what;
        EXPECT_EQ(fetched.fetchedBytes, 0u) << c.what;
        EXPECT_EQ(net.launcher.download.downloadedBytes.load(), before) << c.what;
    }
}

TEST_F(FolderFetchTest, AWrongRangeAStopAndBadRequestsFail) {
    // A server that answers every range with bytes 0-99.
    test::LocalServer wrong;
    wrong.http.Get("/ZVRM.7z", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = 206;
        res.set_header("ETag", "\"v1\"");
        res.set_header("Content-Range", "bytes 0-99/" + std::to_string(kLength));
        res.set_content(package.substr(0, 100), "application/octet-stream");
        const_cast<httplib::Request&>(req).ranges.clear();  // as set, not as cpp-httplib would
    });
    wrong.Start();
    FolderFetch fetch = Fetch("/version/1.0.2/ZVRM.7z", {{200, 300}});
    fetch.address = wrong.Url("/ZVRM.7z");
    fetch.validator = "\"v1\"";
    FetchedFolders fetched = FetchFolders(net.launcher, fetch);
    EXPECT_EQ(fetched.outcome, FetchOutcome::kFailed);
    EXPECT_EQ(fetched.failure, "another range came: 200-299");

    fetch = Fetch("/version/1.0.2/ZVRM.7z", {{200, 300}});
    net.launcher.run.RequestStop();
    EXPECT_EQ(FetchFolders(net.launcher, fetch).outcome, FetchOutcome::kStopped);
    net.launcher.run.RenewStop();

    fetch.ranges = {{kLength - 10, kLength + 1}};
    fetched = FetchFolders(net.launcher, fetch);
    EXPECT_EQ(fetched.outcome, FetchOutcome::kFailed);
    EXPECT_EQ(fetched.failure, "a range lies past the package's end");
    fetch.ranges = {};
    fetch.validator.clear();
    EXPECT_EQ(FetchFolders(net.launcher, fetch).failure, "no validator to ask for ranges with");
    // The file must be the package's, at its length.
    fetch = Fetch("/version/1.0.2/ZVRM.7z", {{200, 300}});
    fetch.length = kLength + 1;
    EXPECT_EQ(FetchFolders(net.launcher, fetch).failure,
              "no package file of the length at " + fetch.path);
    EXPECT_FALSE(StartSparsePackage(fetch.path, 10, {{5, "123456"}}));
}

TEST(FolderFetchRangesTest, MergedInOrderWhereCloseEmptyOnesDropped) {
    const std::uint64_t gap = kRangeGap;
    EXPECT_EQ(MergedRanges({{50 + gap, 60 + gap}, {0, 10}, {10, 20}, {7, 7}, {30, 40}}),
              (std::vector<FetchRange>{{0, 40}, {50 + gap, 60 + gap}}));
    EXPECT_EQ(MergedRanges({{0, 10}, {10 + gap, 11 + gap}, {12 + 2 * gap, 13 + 2 * gap}}),
              (std::vector<FetchRange>{{0, 11 + gap}, {12 + 2 * gap, 13 + 2 * gap}}));
    EXPECT_EQ(MergedRanges({{0, 100}, {20, 30}}), (std::vector<FetchRange>{{0, 100}}));
    EXPECT_TRUE(MergedRanges({{5, 5}, {9, 3}}).empty());
}

}  // namespace
}  // namespace varkoth
