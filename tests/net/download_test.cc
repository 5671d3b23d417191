/*
 * Tests Download against a local HTTP server. Its routes serve a full package, a chunked one with
 * no length, error statuses, stalls, early closes and redirects. Each test checks the written
 * file, the recorded percentages, the journal lines and the DownloadResult. The fixture's progress
 * callback records every percent; tests replace it to post to the page or to clear the caches in
 * mid-transfer. Stall tests run the download on another thread and step DownloadWatchdog by hand
 * or through the fake UI's one-second timer, while the gate holds stalled handlers until TearDown
 * opens it.
 */
#include "net/download.h"
#include "session/page_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <limits>

#include "net/digest_sink.h"
#include "net_launcher.h"
#include "platform/file_digest.h"
#include "support/local_server.h"
#include "test_bytes.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::Gate;
using test::ReadFile;

// The stall route sends this many bytes, and progress is reported per step of this size: 10240 of
// 300000 bytes is 3 percent.
constexpr std::size_t kFirstChunk = 10240;

// Counts equal items, used for percent 100 and for repeated journal lines.
template <typename T>
std::size_t Count(const std::vector<T>& items, const T& item) {
    return static_cast<std::size_t>(std::count(items.begin(), items.end(), item));
}

// The stand-in resource server with the faults a real one shows.
class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& http = server.http;
        http.Get("/pkg/full.7z", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(package, "application/octet-stream");
        });
        // There is no Content-Length here: the 300000 bytes go out in 42 pieces of 7000 and a last
        // one of 6000, then done().
        http.Get("/pkg/chunked.7z", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < package.size()) {
                        std::size_t n = std::min<std::size_t>(7000, package.size() - offset);
                        return sink.write(package.data() + offset, n);
                    }
                    sink.done();
                    return true;
                });
        });
        // Any status number in the path is answered with an HTML body, so a body arrives that must
        // not be saved.
        http.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("<html>error page</html>", "text/html");
        });
        // Sends `first` bytes of a longer announced body, then waits for the
        // gate and closes the connection.
        auto partial = [this](std::size_t first) {
            return [this, first](const httplib::Request&, httplib::Response& res) {
                res.set_content_provider(
                    package.size(), "application/octet-stream",
                    [this, first](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        // A single write covers everything from the current offset up to `first`.
                        if (offset < first)
                            return sink.write(package.data() + offset, first - offset);
                        gate.Wait();
                        return false;
                    });
            };
        };
        http.Get("/pkg/stall.7z", partial(kFirstChunk));
        http.Get("/pkg/silent.7z", partial(0));
        // 300000 bytes are announced, only 5000 are written at offset 0, and any later call
        // returns false.
        http.Get("/pkg/short.7z", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                package.size(), "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return offset == 0 && sink.write(package.data(), 5000);
                });
        });
        http.Get("/hop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/pkg/full.7z");
        });
        http.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1/pkg/full.7z");
        });
        server.Start();
        options.connectBackoffMs = 0;
        progress = [this](int percent) { percents.push_back(percent); };
    }
    // Opening the gate lets handlers blocked in gate.Wait return, so the server can stop.
    void TearDown() override { gate.Open(); }

    DownloadResult Download(const std::string& path) {
        return net.Download(server.Url(path), target, options, progress);
    }
    std::vector<std::string> Journal() { return net.Journal(); }

    // Members are built in declaration order and destroyed in reverse, so the server stops while
    // package and gate, which its handlers use, still exist.
    const std::string package = test::PseudoRandomBytes(300'000);
    Gate gate;
    test::LocalServer server;
    test::NetLauncher net;
    DownloadOptions options;
    std::function<void(int)> progress;
    std::vector<int> percents;
    // The target lies in folders that do not exist yet, so Download has to create them.
    std::string target = net.root / "ZVRM/2.0.1/ZVRM_1_20261212093015.7z";
};

TEST_F(DownloadTest, LargeChunksSendThePercentagesOfTenKibReads) {
    // Even with one large read allowed, reports come per 10240 bytes: 3, 6, 10 and so on, with
    // equal neighbours merged and 100 at the end.
    options.chunkBytes = 1 << 20;  // the whole package may come in one piece
    ASSERT_EQ(Download("/pkg/full.7z"), DownloadResult::kComplete);
    std::vector<int> expected;
    for (std::uint64_t at = 10240; at < package.size(); at += 10240)
        if (const int p = DownloadPercent(at, package.size());
            expected.empty() || expected.back() != p)
            expected.push_back(p);
    expected.push_back(100);
    EXPECT_EQ(percents, expected);
}

// The percentages reach the page without the download waiting for the UI
// thread: with the UI busy throughout, one delivery is queued, and the page
// has every percentage in order, once, once the run flushes them.
TEST_F(DownloadTest, ThePageGetsEveryPercentageWithoutTheDownloadWaiting) {
    // PageProgress takes percents from the download thread, and holdPosts keeps the UI thread from
    // running any post.
    PageProgress page(net.launcher);
    progress = [&page](int percent) { page.Post(percent); };
    net.fake.ui.holdPosts = true;
    ASSERT_EQ(Download("/pkg/full.7z"), DownloadResult::kComplete);
    page.Flush();
    std::vector<std::string> expected;
    char text[64];
    // The bound past the size includes 307200, which exceeds the length and gives 100. "%f" prints
    // six decimals, so 3 percent becomes "0.030000".
    for (std::uint64_t at = 10240; at < package.size() + 10240; at += 10240) {
        std::snprintf(text, sizeof text, "%f", DownloadPercent(at, package.size()) / 100.0);
        if (expected.empty() || expected.back() != text)
            expected.push_back(text);
    }
    EXPECT_EQ(net.fake.page.ScriptArgs("progressvalue1"), expected);
    // Many percents, one post: percents arriving while a delivery is queued join it instead of
    // queuing another.
    EXPECT_EQ(net.fake.ui.posts, 1);
    EXPECT_EQ(Journal().back(), "pro over");
}

TEST_F(DownloadTest, CompletePackageWithLength) {
    // If the old 400000-byte file were overwritten in place, its tail would remain after byte
    // 300000.
    test::WriteFile(target, std::string(400'000, 'o'));  // an older, longer attempt
    ASSERT_EQ(Download("/pkg/full.7z"), DownloadResult::kComplete);
    EXPECT_TRUE(ReadFile(target) == package);
    EXPECT_EQ(net.launcher.download.downloadedBytes.load(), package.size());
    ASSERT_FALSE(percents.empty());
    // Sorted with no equal neighbours means strictly rising.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"Begin connect to resource server!",
                                                   "Connect to the resource server successfully!",
                                                   "Resource status is ok!"}));
}

TEST_F(DownloadTest, FoldersOnTheWayAreMadeAndRedirectsFollowed) {
    target = net.root / "a/b/c.7z";
    ASSERT_EQ(Download("/hop"), DownloadResult::kComplete);
    EXPECT_TRUE(ReadFile(target) == package);
    // A path ending in '/' is made whole; a path with a file name gets only its folders.
    MakeFolders(net.root / "x/y/");
    MakeFolders(net.root / "x/y/z.7z");
    EXPECT_TRUE(fs::is_directory(net.root / "x/y"));
    EXPECT_FALSE(fs::exists(net.root / "x/y/z.7z"));
}

// The digests come from the bytes as they are written: they describe the
// file, and a new download into the same sink starts them over.
TEST_F(DownloadTest, DigestSinkDescribesTheWrittenFile) {
    DigestSink digests{DigestKind::kMd5, DigestKind::kSha256};
    options.digests = &digests;
    ASSERT_EQ(Download("/pkg/chunked.7z"), DownloadResult::kComplete);
    EXPECT_EQ(digests.HexDigest(DigestKind::kSha256), FileDigest(target, DigestKind::kSha256));
    EXPECT_EQ(digests.HexDigest(DigestKind::kMd5), FileMd5(target));

    // The failed download has already fed 5000 bytes to the sink, so the next download must start
    // the digests over.
    EXPECT_EQ(Download("/pkg/short.7z"),
              DownloadResult::kFailed);  // fed, then the next one starts over
    ASSERT_EQ(Download("/pkg/full.7z"), DownloadResult::kComplete);
    EXPECT_EQ(digests.HexDigest(DigestKind::kSha256), FileDigest(target, DigestKind::kSha256));
}

// Hashed on the sink's own thread: chunks of any size (one larger than the
// whole queue), more than the queue holds, a start over in between.
TEST(DigestSinkTest, HashesEveryByteInOrderBehindTheCaller) {
    // More than three full queues plus an odd tail, so the caller must wait for the sink's thread
    // several times.
    const std::string bytes = test::PseudoRandomBytes(3 * DigestSink::kQueuedBytes + 12345);
    DigestSink sink{DigestKind::kMd5, DigestKind::kSha256};
    sink.Update("thrown away");
    sink.Reset();
    std::size_t at = 0;
    // Pieces of 1 byte, of 70000 bytes, and one larger than the whole queue.
    for (std::size_t piece : {std::size_t{1}, std::size_t{70'000}, DigestSink::kQueuedBytes + 1})
        sink.Update(std::string_view(bytes).substr(at, piece)), at += piece;
    // The rest goes in 1 MiB pieces; substr clamps the last piece to whatever is left.
    for (; at < bytes.size(); at += 1 << 20)
        sink.Update(std::string_view(bytes).substr(at, 1 << 20));
    for (DigestKind kind : {DigestKind::kMd5, DigestKind::kSha256}) {
        // The reference digest is taken over the whole buffer in a single Update.
        Digest whole(kind);
        whole.Update(bytes);
        EXPECT_EQ(sink.HexDigest(kind), whole.HexDigest());
    }
}

TEST_F(DownloadTest, ErrorStatusCreatesNoFile) {
    // Both a 4xx and a 5xx status are refused before any file or percent.
    for (std::string status : {"404", "500"}) {
        EXPECT_EQ(Download("/status/" + status), DownloadResult::kFailed) << status;
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(Journal().back(), "Resource status is Error, stop downloading!");
    }
    EXPECT_TRUE(percents.empty());
}

TEST_F(DownloadTest, NoContentLengthSendsZeroThenHundred) {
    ASSERT_EQ(Download("/pkg/chunked.7z"), DownloadResult::kComplete);
    EXPECT_TRUE(ReadFile(target) == package);
    EXPECT_EQ(percents, (std::vector<int>{0, 100}));
}

TEST_F(DownloadTest, NoContentLengthStopsAtTheCeiling) {
    // The 20000-byte ceiling is below the 300000-byte stream, so the transfer stops once it passes
    // it and the file stays within the ceiling.
    net.launcher.ctx.settings.downloadCeiling = 20'000;
    EXPECT_EQ(Download("/pkg/chunked.7z"), DownloadResult::kFailed);
    EXPECT_LE(fs::file_size(target), 20'000u);
    EXPECT_EQ(Journal().back(), "Resources download exceptions, stop downloading!");
    EXPECT_EQ(Count(percents, 100), 0u);
}

TEST_F(DownloadTest, EarlyCloseIsAFailure) {
    EXPECT_EQ(Download("/pkg/short.7z"), DownloadResult::kFailed);
    EXPECT_TRUE(ReadFile(target) == package.substr(0, 5000));  // the partial file stays
    EXPECT_EQ(Journal().back(), "Resources download exceptions, stop downloading!");
    EXPECT_EQ(Count(percents, 100), 0u);
}

TEST_F(DownloadTest, ClearedCachesStopAtTheNextChunk) {
    // The caches are cleared at the first percent, and the download stops at its next chunk with
    // only that percent recorded. No failure line follows the status line.
    progress = [this](int percent) {
        percents.push_back(percent);
        net.launcher.ctx.cachesCleared = true;  // the player cleared the caches
    };
    EXPECT_EQ(Download("/pkg/full.7z"), DownloadResult::kCancelled);
    EXPECT_EQ(percents.size(), 1u);
    std::string partial = ReadFile(target);
    EXPECT_LT(partial.size(), package.size());
    EXPECT_TRUE(partial == package.substr(0, partial.size()));
    EXPECT_EQ(Journal().back(), "Resource status is ok!");
}

TEST_F(DownloadTest, StallAfterFirstChunkStopsOnTheTwentiethStalledTick) {
    Launcher& launcher = net.launcher;
    // Timer 1 calls the watchdog every 1000 ms, but only when Tick fires it.
    net.fake.ui.StartTimer(1, 1000, [&] { DownloadWatchdog(launcher); });
    // Download blocks on the stalled server, so it runs on another thread.
    auto result = std::async(std::launch::async, [&] { return Download("/pkg/stall.7z"); });
    ASSERT_TRUE(test::Eventually([&] { return launcher.download.downloadedBytes == kFirstChunk; }));

    net.fake.ui.Tick(1);  // first look at the count: not judged
    // Stalled ticks 1 to 19 each raise stallTicks by one.
    for (int stalled = 1; stalled < 20; ++stalled)
        net.fake.ui.Tick(1);
    EXPECT_FALSE(launcher.run.StopRequested());
    EXPECT_EQ(launcher.download.stallTicks.load(), 19u);
    // The twentieth stalled tick requests the stop, removes the timer and resets stallTicks to 0.
    net.fake.ui.Tick(1);
    EXPECT_TRUE(launcher.run.StopRequested());
    EXPECT_FALSE(net.fake.ui.HasTimer(1));
    EXPECT_EQ(launcher.download.stallTicks.load(), 0u);

    // The transfer obeys the stop while the server still stalls.
    EXPECT_EQ(result.get(), DownloadResult::kStopped);
    auto lines = Journal();
    // Lines read "__<total>===<bytes since the last tick>": here 10240 in total and none new.
    EXPECT_EQ(Count(lines, std::string("__10240===0")), 19u);
    EXPECT_EQ(lines.back(), "__10240===0");
}

// The answer's headers are judged when they arrive, not with the first body
// byte: a 200 whose body never starts has connected, passed the status test
// and made its file before it fails.
TEST_F(DownloadTest, NothingAfterTheHeadersIsNeverSlowButTimesOut) {
    // With no body byte for 2 seconds, the transfer fails.
    options.noDataTimeoutSeconds = 2;
    auto result = std::async(std::launch::async, [&] { return Download("/pkg/silent.7z"); });
    // The file exists before any body byte has arrived.
    ASSERT_TRUE(test::Eventually([&] { return fs::exists(target); }));
    EXPECT_EQ(Journal().back(), "Resource status is ok!");
    // The watchdog ignores a download with no bytes, so 25 passes never request a stop; only the
    // timeout ends this transfer.
    for (int tick = 0; tick < 25; ++tick)
        DownloadWatchdog(net.launcher);
    EXPECT_FALSE(net.launcher.run.StopRequested());
    EXPECT_EQ(result.get(), DownloadResult::kFailed);
    EXPECT_EQ(
        Journal(),
        (std::vector<std::string>{
            "Begin connect to resource server!", "Connect to the resource server successfully!",
            "Resource status is ok!", "Resources download exceptions, stop downloading!"}));
    // The trail keeps each line as "-<line>|".
    EXPECT_NE(net.launcher.ctx.journalTrail.get().find("-Resource status is ok!|"),
              std::string::npos);
    EXPECT_EQ(Count(Journal(), std::string("__0===0")), 0u);
}

// An announced length over the ceiling is refused before a byte is written.
TEST_F(DownloadTest, AnnouncedLengthOverTheCeilingIsRefused) {
    net.launcher.ctx.settings.downloadCeiling = package.size() - 1;
    EXPECT_EQ(Download("/pkg/full.7z"), DownloadResult::kFailed);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(Journal().back(),
              "Resource too large, stop downloading!" + std::to_string(package.size()));
    EXPECT_TRUE(percents.empty());

    net.launcher.ctx.settings.downloadCeiling = package.size();
    EXPECT_EQ(Download("/pkg/full.7z"), DownloadResult::kComplete);
}

TEST_F(DownloadTest, AddressAndConnectionFailures) {
    // A closed port, an ftp address and a redirect to ftp all fail before any file is made.
    std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/p.7z";
    for (const std::string& address :
         {closed, std::string("ftp://127.0.0.1/p.7z"), server.Url("/to-ftp")}) {
        EXPECT_EQ(net.Download(address, target, options), DownloadResult::kFailed) << address;
        EXPECT_EQ(Journal().back(), "Resources download exceptions, stop downloading!");
    }
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(DownloadTest, FileThatCannotBeCreated) {
    // A regular file stands where a folder is needed, so the target cannot be created; the journal
    // names the full path.
    test::WriteFile(net.root / "plain", "a file, not a folder");
    target = net.root / "plain/pkg.7z";
    EXPECT_EQ(Download("/pkg/full.7z"), DownloadResult::kFailed);
    EXPECT_EQ(Journal().back(), "Failed to create file " + target);
}

TEST(DownloadWatchdog, JournalsProgressAndIgnoresADownloadWithoutBytes) {
    test::NetLauncher net;
    DownloadState& d = net.launcher.download;
    for (int tick = 0; tick < 25; ++tick)
        DownloadWatchdog(net.launcher);
    EXPECT_TRUE(net.Journal().empty());
    EXPECT_FALSE(net.launcher.run.StopRequested());

    d.downloadedBytes = 1024;
    DownloadWatchdog(net.launcher);  // the first bytes: nothing to compare yet
    d.downloadedBytes = 3072;
    // 3072 − 1024 = 2048 new bytes since the last pass.
    DownloadWatchdog(net.launcher);
    // No new bytes gives "===0" and one stalled tick.
    DownloadWatchdog(net.launcher);
    d.downloadedBytes = 4096;
    // Progress again resets stallTicks to 0.
    DownloadWatchdog(net.launcher);
    EXPECT_EQ(net.Journal(),
              (std::vector<std::string>{"__3072===2048", "__3072===0", "__4096===1024"}));
    EXPECT_EQ(d.stallTicks.load(), 0u);
}

// Bytes that keep coming, but fewer than the rate floor over a minute: the
// transfer is as good as stalled and is stopped the same way.
TEST(DownloadWatchdog, TrickleUnderTheRateFloorStopsAfterAMinute) {
    struct Case {
        std::uint64_t floor, bytesPerTick;
        int stopsAtTick;            // 0: never within 200 ticks
        std::uint64_t maxRate = 0;  // VARKOTH_MAX_RATE: the floor stays under half of it
    };
    // Against a floor of 1024, 100 or 1023 bytes per tick stop at tick 61: one first tick, then 60
    // judged ticks. Exactly 1024 never stops, and a floor of 0 never does. A maxRate of 1000 keeps
    // the floor under 500, so 500 passes and 400 stops, while a maxRate of 1000000 leaves 1024 in
    // force.
    const Case cases[] = {{1024, 100, 61},
                          {1024, 1023, 61},
                          {1024, 1024, 0},
                          {0, 1, 0},
                          {1024, 500, 0, 1000},
                          {1024, 400, 61, 1000},
                          {1024, 1023, 61, 1'000'000}};
    for (const Case& c : cases) {
        // A fresh launcher per case keeps counts and timers from carrying over.
        test::NetLauncher net;
        Launcher& launcher = net.launcher;
        launcher.ctx.settings.downloadRateFloor = c.floor;
        launcher.ctx.settings.maxRate = c.maxRate;
        net.fake.ui.StartTimer(1, 1000, [&] { DownloadWatchdog(launcher); });
        int stoppedAt = 0;
        for (int tick = 1; tick <= 200 && stoppedAt == 0; ++tick) {
            launcher.download.downloadedBytes += c.bytesPerTick;
            net.fake.ui.Tick(1);
            if (launcher.run.StopRequested())
                stoppedAt = tick;
        }
        EXPECT_EQ(stoppedAt, c.stopsAtTick) << c.floor << " " << c.bytesPerTick;
        // The timer is removed only when the stop was requested.
        EXPECT_EQ(net.fake.ui.HasTimer(1), c.stopsAtTick == 0);
        if (c.stopsAtTick != 0) {
            // The message gives the bytes of the last 60 ticks: at 100 per tick, 6000.
            EXPECT_EQ(net.Journal().back(), "Download too slow, bytes in the last minute:" +
                                                std::to_string(60 * c.bytesPerTick));
        }
    }
}

TEST(DownloadPercent, NeverDividesByZeroNorPassesHundred) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t total, length;
        int want;
    };
    // A length of 0 gives 0 without dividing, and a total over the length gives 100. 2^62 of 2^63
    // gives 50 and kMax of kMax gives 100, though 100 times either value exceeds 64 bits.
    const Case cases[] = {
        {0, 300'000, 0},
        {10'240, 300'000, 3},
        {299'999, 300'000, 99},
        {300'000, 300'000, 100},
        {5, 0, 0},
        {0, 0, 0},
        {std::uint64_t{1} << 62, std::uint64_t{1} << 63, 50},
        {kMax, kMax, 100},
        {kMax, 10, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadPercent(c.total, c.length), c.want) << c.total << "/" << c.length;
}

}  // namespace
}  // namespace varkoth
