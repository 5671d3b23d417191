// Kill, power-cut and I/O-error sweeps over the four update roads (see
// sweep.h): every fault kind at every step of each road, and a power cut
// after its end; scripts/crash_sweep.sh runs the same sweep and prints the
// counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "sweep.h"

namespace varkoth::crash {
namespace {

const Bench& SharedBench() {
    static Bench bench;
    return bench;
}

int EnvNumber(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

std::string Describe(const PointOutcome& o) {
    std::string text = std::string(ActionName(o.action)) + " at step " + std::to_string(o.step);
    if (o.reached)
        text += " (" + o.stepText + ")";
    else if (!o.cut.empty())
        text += " after the road's end";
    if (!o.cut.empty())
        text += " [" + o.cut + "]";
    else if (o.action != FaultAction::kCount && o.cut.empty())
        text += " (not reached: the run took " + std::to_string(o.steps) + " steps)";
    return text;
}

// The kill and I/O-error sweep: every step of the road with every fault kind
// (kill, ENOSPC, EIO, a disk full from there on). The power-cut sweep: every
// step with the power cut in both of its worst orders, and once more after
// the road's end. VARKOTH_CRASH_FULL=0 puts one kind at each step, the kind
// turning from step to step; VARKOTH_CRASH_SAMPLE=N sweeps about N steps
// only; VARKOTH_CRASH_SEED turns the kinds and the sample.
enum class Faults { kKillsAndErrors, kPowerCuts };

void Sweep(const std::string& roadName, Faults faults) {
    const Bench& bench = SharedBench();
    ASSERT_TRUE(bench.ready()) << bench.problem();
    const Road& road = bench.RoadNamed(roadName);
    const PointOutcome plain = RunPoint(bench, road, FaultAction::kCount, 0);
    for (const auto& f : plain.failures)
        ADD_FAILURE() << "plain road: " << f;
    ASSERT_GT(plain.steps, 0);

    const bool full = EnvNumber("VARKOTH_CRASH_FULL", 1) != 0;
    const unsigned seed = static_cast<unsigned>(EnvNumber("VARKOTH_CRASH_SEED", 0));
    const std::vector<std::int64_t> steps =
        ChooseSteps(plain.steps, EnvNumber("VARKOTH_CRASH_SAMPLE", 0), seed);
    const bool cuts = faults == Faults::kPowerCuts;
    const std::vector<FaultAction> kinds =
        cuts ? std::vector{FaultAction::kPowerCut, FaultAction::kPowerCutHalf}
             : std::vector{FaultAction::kKill, FaultAction::kNoSpace, FaultAction::kIoError,
                           FaultAction::kDiskFull};
    std::vector<std::pair<FaultAction, std::int64_t>> points;
    for (std::int64_t step : steps) {
        if (full) {
            for (FaultAction kind : kinds)
                points.emplace_back(kind, step);
        } else {
            points.emplace_back(kinds[(step + seed) % kinds.size()], step);
        }
    }
    if (cuts)
        for (FaultAction kind : kinds)
            points.emplace_back(kind, plain.steps + 1);
    const std::vector<PointOutcome> outcomes =
        RunPoints(bench, road, points, EnvNumber("VARKOTH_CRASH_WORKERS", 2));

    int kills = 0, errors = 0, unreached = 0, failed = 0;
    // A cut point (a step, or the road's end) fails when either order fails.
    std::set<std::int64_t> cutPoints, cutsFailing;
    for (const PointOutcome& o : outcomes) {
        (o.action == FaultAction::kKill ? kills : errors)++;
        unreached += o.reached || o.step > plain.steps ? 0 : 1;
        cutPoints.insert(o.step);
        if (!o.failures.empty()) {
            ++failed;
            cutsFailing.insert(o.step);
        }
        for (const auto& f : o.failures)
            ADD_FAILURE() << road.name << ": " << Describe(o) << ": " << f;
    }
    if (cuts)
        std::printf("power-cut sweep %s: %lld steps, %zu cut points, %zu failing\n",
                    road.name.c_str(), static_cast<long long>(plain.steps), cutPoints.size(),
                    cutsFailing.size());
    else
        std::printf(
            "crash sweep %s: %lld steps, %zu swept, %d kill points, %d error points, "
            "%d not reached, %d failing\n",
            road.name.c_str(), static_cast<long long>(plain.steps), steps.size(), kills, errors,
            unreached, failed);
    if (std::getenv("VARKOTH_CRASH_TRACE") != nullptr)
        for (std::size_t i = 0; i < plain.trace.size(); ++i)
            std::printf("  %4zu %s\n", i + 1, plain.trace[i].c_str());
    std::fflush(stdout);
}

// Each road swept with kills and I/O errors, and with power cuts: a power cut
// drops the data the disk was not given (fault_state.h), so the launcher must
// have synced whatever a mark's removal or the record vouches for before it
// makes them.
class RoadSweep : public ::testing::TestWithParam<const char*> {};
TEST_P(RoadSweep, KillsAndErrors) {
    Sweep(GetParam(), Faults::kKillsAndErrors);
}
TEST_P(RoadSweep, PowerCuts) {
    Sweep(GetParam(), Faults::kPowerCuts);
}
INSTANTIATE_TEST_SUITE_P(CrashSweep, RoadSweep,
                         ::testing::Values("FirstInstall", "PatchUpgrade", "DeltaUpgrade",
                                           "BaseVersionInstall", "CurrentInstallation"),
                         [](const auto& road) { return std::string(road.param); });

// The last step of the plain road that does `what` to a path ending in
// `pathEnd`; 0 when there is none.
std::int64_t StepOf(const PointOutcome& plain, const std::string& what,
                    const std::string& pathEnd) {
    for (std::size_t i = plain.trace.size(); i > 0; --i) {
        const std::string& t = plain.trace[i - 1];
        if (t.find(' ' + what + ' ') != std::string::npos && t.ends_with(pathEnd))
            return static_cast<std::int64_t>(i);
    }
    return 0;
}

// Points where the road once left a broken or untidy installation, named by
// what the step does so they stay put when steps are added before them.
TEST(CrashSweep, PointsThatOnceFailed) {
    const Bench& bench = SharedBench();
    ASSERT_TRUE(bench.ready()) << bench.problem();
    struct Point {
        const char* road;
        FaultAction action;
        const char* what;
        const char* pathEnd;
        const char* once;  // what the road used to leave
    };
    const Point points[] = {
        {"FirstInstall", FaultAction::kNoSpace, "delete", ".dat",
         "the package copied into the base folder and GAME/"},
        {"FirstInstall", FaultAction::kIoError, "delete", ".dat.resume",
         "the download record copied into the base folder and GAME/"},
        // A full package now goes into the base folder and GAME/ in one pass;
        // the version folder is unpacked into and copied on the patch road.
        {"PatchUpgrade", FaultAction::kNoSpace, "delete", "7.0.16/.varkoth-incomplete",
         "the incomplete mark copied into GAME/"},
        {"PatchUpgrade", FaultAction::kKill, "delete", "7.0.16/ZVRM.exe",
         "a half-deleted version folder, kept for good"},
        {"FirstInstall", FaultAction::kKill, "create", "7.0.1/.varkoth-incomplete",
         "an empty base folder taken for a base to patch over"},
        {"FirstInstall", FaultAction::kNoSpace, "mkdir", "7.0.1/",
         "no base folder under a current installation"},
        // (Once also: an I/O error creating 7.0.1/ZVRM.exe while the base was
        // copied into. No road copies into the base folder any more; its
        // files arrive by rename, whose errors the points below try.)
        {"FirstInstall", FaultAction::kIoError, "rename", "7.0.1/ZVRM.exe",
         "a base folder marked incomplete under a current installation"},
        {"BaseVersionInstall", FaultAction::kNoSpace, "delete", "7.0.1/.varkoth-incomplete",
         "the mark left in the base folder and copied into GAME/"},
        {"BaseVersionInstall", FaultAction::kIoError, "delete", ".dat",
         "the package left in the base folder"},
        {"PatchUpgrade", FaultAction::kIoError, "delete", "/7.0.16",
         "an empty version folder, kept for good"},
        {"FirstInstall", FaultAction::kNoSpace, "rename", "7.0.1/ZVRM_Data/level0",
         "a held file's partial name in the base folder for good"},
        {"BaseVersionInstall", FaultAction::kIoError, "rename", "7.0.1/ZVRM.exe",
         "a held file's partial name in the base folder for good"},
        {"FirstInstall", FaultAction::kPowerCut, "create", "microversion.txt.new",
         "a base folder unmarked before its files were on the disk, patched over as empty "
         "files"},
        {"FirstInstall", FaultAction::kPowerCutHalf, "delete", "/7.0.16",
         "a record renamed into place before its bytes were on the disk: half a version"},
    };
    std::map<std::string, PointOutcome> plains;
    for (const Point& p : points) {
        if (!plains.contains(p.road))
            plains[p.road] = RunPoint(bench, bench.RoadNamed(p.road), FaultAction::kCount, 0);
        const std::int64_t step = StepOf(plains[p.road], p.what, p.pathEnd);
        // A point whose step the road no longer takes tests nothing: it must
        // be named anew (or dropped, with the reason) when the road changes.
        if (step == 0) {
            ADD_FAILURE() << p.road << " no longer takes the step " << p.what << " ..." << p.pathEnd
                          << " (once: " << p.once << ")";
            continue;
        }
        const PointOutcome o = RunPoint(bench, bench.RoadNamed(p.road), p.action, step);
        EXPECT_TRUE(o.reached) << p.road << ": " << Describe(o);
        for (const auto& f : o.failures)
            ADD_FAILURE() << p.road << ": " << Describe(o) << " (once: " << p.once << "): " << f;
    }
}

// The hook itself: the launcher and its unpacker share one count, and a kill
// at a step the unpacker takes ends the launcher too.
TEST(CrashHook, CountsTheUnpackerAndKillsTheWholeRoad) {
    const Bench& bench = SharedBench();
    ASSERT_TRUE(bench.ready()) << bench.problem();
    const Road& road = bench.RoadNamed("FirstInstall");
    const PointOutcome plain = RunPoint(bench, road, FaultAction::kCount, 0);
    ASSERT_TRUE(plain.failures.empty()) << plain.failures.front();
    std::set<std::string> pids;
    std::int64_t unpackerStep = 0;
    const std::string launcherPid = plain.trace.front().substr(0, plain.trace.front().find(' '));
    for (std::size_t i = 0; i < plain.trace.size(); ++i) {
        const std::string pid = plain.trace[i].substr(0, plain.trace[i].find(' '));
        pids.insert(pid);
        if (pid != launcherPid && unpackerStep == 0)
            unpackerStep = static_cast<std::int64_t>(i) + 1;
    }
    ASSERT_EQ(pids.size(), 2u) << "steps of the launcher and of its unpacker";
    const PointOutcome killed = RunPoint(bench, road, FaultAction::kKill, unpackerStep + 1);
    EXPECT_TRUE(killed.reached);
    EXPECT_EQ(killed.steps, unpackerStep + 1) << "no step runs after the kill point";
    for (const auto& f : killed.failures)
        ADD_FAILURE() << f;
}

}  // namespace
}  // namespace varkoth::crash
