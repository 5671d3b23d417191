// Continuing package downloads: against nginx (the static server operators
// deploy) and against servers that ignore ranges, refuse them or answer the
// wrong range, which must all still end in the whole package.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "local_server.h"
#include "net/byte_range.h"
#include "net/digest_sink.h"
#include "net/download.h"
#include "net/kept_part.h"
#include "net_launcher.h"
#include "support/nginx_server.h"
#include "test_bytes.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kKey[] = "/version/7.0.16/ZVRM.7z";

bool HasResumeLine(const std::vector<std::string>& journal) {
    for (const auto& line : journal)
        if (line.starts_with("Resume download from byte"))
            return true;
    return false;
}

class ResumeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        options.connectBackoffMs = 0;
        options.resumeKey = kKey;
    }
    // A download stopped once it has passed cut percent (as the watchdog
    // stops it), or a whole one.
    DownloadResult Download(const std::string& url, int cut = -1) {
        cutAt = cut;
        percents.clear();
        net.launcher.run.RenewStop();
        return net.Download(url, target, options, [this](int percent) {
            percents.push_back(percent);
            if (cutAt >= 0 && percent >= cutAt)
                net.launcher.run.RequestStop();
        });
    }

    test::NetLauncher net;
    DownloadOptions options;
    int cutAt = -1;
    std::vector<int> percents;
    std::string target = net.root / "ZVRM/7.0.16/ZVRM_Game20261212093015.dat";
};

// The road the issue asks for: cut at 60 %, continued from the kept bytes,
// the rest fetched once, the file whole, the milestones counted as done.
TEST_F(ResumeTest, NginxContinuesACutDownloadWithRangeAndIfRange) {
    test::TempDir site;
    const std::string package = test::PseudoRandomBytes(2'000'000);
    WriteFile(site / "pkg/ZVRM.7z", package);
    test::NginxServer nginx(site.path());
    std::string error;
    ASSERT_TRUE(nginx.Start(&error)) << error;

    EXPECT_EQ(Download(nginx.Url("/pkg/ZVRM.7z?t=1"), 60), DownloadResult::kStopped);
    const std::uint64_t kept = fs::file_size(target);
    EXPECT_GE(kept, package.size() * 60 / 100);
    EXPECT_LT(kept, package.size());
    std::optional<KeptPart> part = ReadKeptPart(target);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->package, kKey);
    EXPECT_EQ(part->length, package.size());
    EXPECT_TRUE(part->validator.starts_with("\"")) << part->validator;

    // The digests taken as the file is written cover the kept bytes too.
    DigestSink digests{DigestKind::kSha256};
    options.digests = &digests;
    EXPECT_EQ(Download(nginx.Url("/pkg/ZVRM.7z?t=2")), DownloadResult::kComplete);
    EXPECT_TRUE(ReadFile(target) == package);
    Digest whole(DigestKind::kSha256);
    whole.Update(package);
    EXPECT_EQ(digests.HexDigest(DigestKind::kSha256), whole.HexDigest());
    EXPECT_THAT(net.Journal(), Contains("Resume download from byte " + std::to_string(kept)));
    ASSERT_GE(percents.size(), 5u);
    EXPECT_THAT(std::vector<int>(percents.begin(), percents.begin() + 4),
                ElementsAre(1, 21, 40, 60));
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    // The watchdog counts the file's bytes, kept ones included.
    EXPECT_EQ(net.launcher.download.downloadedBytes.load(), package.size());

    const auto log = nginx.AccessLog();
    ASSERT_EQ(log.size(), 2u);
    std::string logged = part->validator;  // nginx writes quotes as \x22
    for (std::size_t q; (q = logged.find('"')) != std::string::npos;)
        logged.replace(q, 1, "\\x22");
    EXPECT_THAT(log[1], HasSubstr("\"bytes=" + std::to_string(kept) + "-\" \"" + logged +
                                  "\" 206 " + std::to_string(package.size() - kept)));
    // The record stays until the installation has used or judged the package.
    EXPECT_TRUE(ReadKeptPart(target));
}

// A file that holds its tail (fetched ahead) while the rest arrives in
// order: from before the first byte to the end, its record names a front of
// bytes that are on disk in order, and grows with it. What a launcher killed
// midway leaves is continued from that front, the bytes past it cut.
TEST_F(ResumeTest, AFileFetchedAheadKeepsItsInOrderFront) {
    test::TempDir site;
    const std::string package = test::PseudoRandomBytes(14 << 20);
    const std::size_t tailBegin = package.size() - 5000;
    WriteFile(site / "pkg/ZVRM.7z", package);
    test::NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.Start());

    ArrivingFile file;
    std::vector<std::uint64_t> fronts;     // the fronts the record named, as it changed
    std::string killedFile, killedRecord;  // what a kill past the middle leaves
    file.written = [&](std::uint64_t offset, std::uint64_t length) {
        const std::optional<KeptPart> part = ReadKeptPart(target);
        ASSERT_TRUE(part && part->front) << "at " << offset;
        EXPECT_LE(*part->front, offset + length);
        if (fronts.empty() || fronts.back() != *part->front) {
            fronts.push_back(*part->front);
            EXPECT_TRUE(ReadFile(target).compare(0, *part->front, package, 0, *part->front) == 0)
                << "front " << *part->front;
        }
        if (killedFile.empty() && offset > package.size() / 2) {
            killedFile = ReadFile(target);
            killedRecord = ReadFile(KeptPartRecordPath(target));
        }
    };
    int asked = 0;
    options.arrive = [&](std::uint64_t length, const std::string&) -> ArrivingFile* {
        ++asked;
        std::string ahead(length, '\0');
        ahead.replace(tailBegin, std::string::npos, package, tailBegin);
        WriteFile(target, ahead);
        return &file;
    };
    EXPECT_EQ(Download(nginx.Url("/pkg/ZVRM.7z?t=1")), DownloadResult::kComplete);
    EXPECT_TRUE(ReadFile(target) == package);
    EXPECT_EQ(ReadKeptPart(target)->front, std::nullopt);  // all in order now
    ASSERT_GE(fronts.size(), 3u);
    EXPECT_EQ(fronts.front(), 0u);
    EXPECT_TRUE(std::is_sorted(fronts.begin(), fronts.end()));

    // As the kill left it: the tail on disk, the record naming the front.
    ASSERT_EQ(killedFile.size(), package.size());
    WriteFile(target, killedFile);
    WriteFile(KeptPartRecordPath(target), killedRecord);
    const std::uint64_t front = ReadKeptPart(target)->front.value_or(0);
    ASSERT_GT(front, 0u);
    ASSERT_LT(front, package.size());
    EXPECT_EQ(Download(nginx.Url("/pkg/ZVRM.7z?t=2")), DownloadResult::kComplete);
    EXPECT_EQ(asked, 1);  // a continued part is no fresh answer
    EXPECT_TRUE(ReadFile(target) == package);
    EXPECT_THAT(net.Journal(), Contains("Resume download from byte " + std::to_string(front)));
    EXPECT_EQ(ReadKeptPart(target)->front, std::nullopt);
    EXPECT_THAT(nginx.AccessLog().back(), HasSubstr("\"bytes=" + std::to_string(front) + "-\""));
}

// A package replaced on the server since the part was kept: If-Range no
// longer holds, nginx sends the whole new package, and it replaces the part.
TEST_F(ResumeTest, NginxSendsAChangedPackageWholeAndItReplacesTheKeptPart) {
    test::TempDir site;
    WriteFile(site / "pkg/ZVRM.7z", test::PseudoRandomBytes(1'000'000));
    test::NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.Start());
    EXPECT_EQ(Download(nginx.Url("/pkg/ZVRM.7z?t=1"), 50), DownloadResult::kStopped);

    const std::string changed = test::PseudoRandomBytes(1'200'000).substr(200'000);
    WriteFile(site / "pkg/ZVRM.7z", changed);
    fs::last_write_time(site / "pkg/ZVRM.7z",
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(Download(nginx.Url("/pkg/ZVRM.7z?t=2")), DownloadResult::kComplete);
    EXPECT_TRUE(ReadFile(target) == changed);
    EXPECT_FALSE(HasResumeLine(net.Journal()));
    EXPECT_THAT(nginx.AccessLog().back(), HasSubstr(" 200 1000000"));
    EXPECT_EQ(ReadKeptPart(target)->validator.empty(), false);
}

// Servers that do not continue as asked: each download still ends with the
// whole package, and never with a join of two versions.
TEST_F(ResumeTest, ServersThatDoNotContinueStillGiveTheWholePackage) {
    const std::string package = test::PseudoRandomBytes(300'000);
    test::LocalServer server;
    std::vector<std::string> ranges;  // the Range header of each request ("" when none)
    auto whole = [&](httplib::Response& res) {
        res.set_header("ETag", "\"v1\"");
        res.set_content(package, "application/octet-stream");
    };
    // Ignores Range: a 200 with everything.
    server.http.Get("/ignores", [&](const httplib::Request& req, httplib::Response& res) {
        ranges.push_back(req.get_header_value("Range"));
        const_cast<httplib::Request&>(req).ranges.clear();
        whole(res);
    });
    // Refuses the range.
    server.http.Get("/refuses", [&](const httplib::Request& req, httplib::Response& res) {
        ranges.push_back(req.get_header_value("Range"));
        if (req.has_header("Range")) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */300000");
            return;
        }
        whole(res);
    });
    // Answers a range that does not start where the kept part ends.
    server.http.Get("/shifted", [&](const httplib::Request& req, httplib::Response& res) {
        ranges.push_back(req.get_header_value("Range"));
        if (req.has_header("Range")) {
            res.status = 206;
            res.set_header("Content-Range", "bytes 10-299999/300000");
            res.set_content(package.substr(10), "application/octet-stream");
            const_cast<httplib::Request&>(req).ranges.clear();
            return;
        }
        whole(res);
    });
    server.Start();

    struct Case {
        std::string path;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {"/ignores", {"bytes=100000-"}},
        {"/refuses", {"bytes=100000-", ""}},
        {"/shifted", {"bytes=100000-", ""}},
    };
    for (const Case& c : cases) {
        ranges.clear();
        WriteFile(target, std::string(100'000, 'x'));  // a kept part that would join wrongly
        ASSERT_TRUE(WriteKeptPart(target, {kKey, "\"v1\"", 300'000}));
        EXPECT_EQ(Download(server.Url(c.path)), DownloadResult::kComplete) << c.path;
        EXPECT_TRUE(ReadFile(target) == package) << c.path;
        EXPECT_EQ(ranges, c.ranges) << c.path;
        EXPECT_FALSE(HasResumeLine(net.Journal())) << c.path;
    }
    // A start over says nothing about the refused answer.
    EXPECT_THAT(net.Journal(), Not(Contains("Resource status is Error, stop downloading!")));
}

// An answer without ETag or Last-Modified gives nothing to check a later
// part against: nothing is kept, and the next download asks for everything.
// A 206 without the kept part's validator is no continuation of it either.
TEST_F(ResumeTest, AnswerWithoutValidatorKeepsNothing) {
    const std::string package = test::PseudoRandomBytes(300'000);
    test::LocalServer server;
    std::vector<std::string> ranges;
    server.http.Get("/plain", [&](const httplib::Request& req, httplib::Response& res) {
        ranges.push_back(req.get_header_value("Range"));
        res.set_content(package, "application/octet-stream");
    });
    server.Start();
    WriteFile(target, "old");
    ASSERT_TRUE(WriteKeptPart(target, {kKey, "\"old\"", 300'000}));
    EXPECT_EQ(Download(server.Url("/plain"), 30), DownloadResult::kStopped);
    EXPECT_FALSE(ReadKeptPart(target));  // the old record went with its bytes
    EXPECT_EQ(Download(server.Url("/plain")), DownloadResult::kComplete);
    EXPECT_TRUE(ReadFile(target) == package);
    EXPECT_THAT(ranges, ElementsAre("bytes=3-", "", ""));
}

// VARKOTH_MAX_RATE holds a package download to its rate (the cap can only
// make it slower than the machine's own pace, so a lower bound is safe).
TEST_F(ResumeTest, RateCapHoldsTheDownloadBack) {
    const std::string package = test::PseudoRandomBytes(300'000);
    test::LocalServer server;
    server.http.Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(package, "application/octet-stream");
    });
    server.Start();
    net.launcher.ctx.settings.maxRate = 100'000;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Download(server.Url("/pkg")), DownloadResult::kComplete);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_TRUE(ReadFile(target) == package);
}

TEST(KeptPart, OnlyABeginningOfTheSamePackageIsKept) {
    test::TempDir dir;
    const std::string file = dir / "ZVRM_Game1.dat";
    struct Case {
        std::string content;
        KeptPart part;
        std::optional<std::uint64_t> kept;
    };
    const Case cases[] = {
        {"12345", {kKey, "\"e\"", 10}, 5},
        {"12345", {kKey, "Wed, 21 Oct 2026 07:28:00 GMT", 0}, 5},  // length unknown
        {"1234567890", {kKey, "\"e\"", 10}, 9},  // complete: its last byte proves it current
        {"12345678901", {kKey, "\"e\"", 10}, std::nullopt},  // longer than the package
        {"12345", {"/version/7.0.16/ZVRM_s.7z", "\"e\"", 10}, std::nullopt},
        {"12345", {kKey, "", 10}, std::nullopt},
        {"", {kKey, "\"e\"", 10}, std::nullopt},
        // A file fetched ahead: only its in-order front counts.
        {"1234567890", {kKey, "\"e\"", 10, 4}, 4},
        {"12345", {kKey, "\"e\"", 10, 8}, 5},                   // less on disk than the front names
        {"1234567890", {kKey, "\"e\"", 10, 10}, 9},             // all in order: complete
        {"1234567890", {kKey, "\"e\"", 10, 0}, std::nullopt},   // nothing in order yet
        {"1234567890", {kKey, "\"e\"", 10, 11}, std::nullopt},  // past the package's end
    };
    for (const Case& c : cases) {
        WriteFile(file, c.content);
        ASSERT_TRUE(WriteKeptPart(file, c.part));
        EXPECT_EQ(ReadKeptPart(file), c.part);
        EXPECT_EQ(KeptBytes(file, c.part, kKey), c.kept)
            << c.content << " " << c.part.package << " " << c.part.front.value_or(-1);
        EXPECT_EQ(ReadKeptPart(file).has_value(), c.kept.has_value());  // refused ones go
    }
    EXPECT_EQ(PackageWithoutCounter("/version/7.0.16/ZVRM.7z?t=12"), kKey);
    EXPECT_EQ(PackageWithoutCounter(kKey), kKey);
}

// Records as earlier and later launchers write them: a line the reader does
// not know is skipped, a record without a front keeps the whole file, and a
// front it cannot read makes no record at all rather than the whole file.
TEST(KeptPart, RecordLinesOfOtherLaunchers) {
    test::TempDir dir;
    const std::string file = dir / "ZVRM_Game1.dat";
    const std::string head = std::string("package ") + kKey + "\nvalidator \"e\"\nlength 10\n";
    struct Case {
        std::string record;
        std::optional<KeptPart> part;
    };
    const Case cases[] = {
        {head, KeptPart{kKey, "\"e\"", 10}},
        {head + "front 4\n", KeptPart{kKey, "\"e\"", 10, 4}},
        {head + "pieces 3\nfront 0\n", KeptPart{kKey, "\"e\"", 10, 0}},
        {head + "front 4x\n", std::nullopt},
        {head + "front \n", std::nullopt},
        {head + "front -1\n", std::nullopt},
    };
    for (const Case& c : cases) {
        WriteFile(KeptPartRecordPath(file), c.record);
        EXPECT_EQ(ReadKeptPart(file), c.part) << c.record;
    }
}

TEST(ByteRange, ContentRangeAndValidator) {
    EXPECT_EQ(ParseContentRange("bytes 100-199/200"), (ContentRange{100, 199, 200}));
    EXPECT_EQ(ParseContentRange(" bytes 0-0/1\r\n"), (ContentRange{0, 0, 1}));
    for (const char* bad : {"bytes 100-199/*", "bytes */200", "bytes 100-200/200", "bytes 5-4/10",
                            "items 0-1/2", "bytes 1-2", "bytes -1-2/3", "bytes 0-1/2x", ""})
        EXPECT_FALSE(ParseContentRange(bad)) << bad;
    EXPECT_EQ(IfRangeValidator("\"abc\"", "Wed, 21 Oct 2026 07:28:00 GMT"), "\"abc\"");
    EXPECT_EQ(IfRangeValidator("W/\"abc\"", "Wed, 21 Oct 2026 07:28:00 GMT"),
              "Wed, 21 Oct 2026 07:28:00 GMT");
    EXPECT_EQ(IfRangeValidator("", ""), "");
}

}  // namespace
}  // namespace varkoth
