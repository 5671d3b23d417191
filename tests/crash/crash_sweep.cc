// Kill and I/O-error sweeps over the four update roads (see sweep.h). The
// suite sweeps a sample of each road's steps; VARKOTH_CRASH_SAMPLE=0 (as
// scripts/crash_sweep.sh sets it) sweeps every step with every fault kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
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
    else if (o.action != FaultAction::kCount)
        text += " (not reached: the run took " + std::to_string(o.steps) + " steps)";
    return text;
}

// The plain road, then a fault at each chosen step: every kill point and, in
// turn, ENOSPC and EIO (both at every step in the full sweep).
void Sweep(const std::string& roadName) {
    const Bench& bench = SharedBench();
    ASSERT_TRUE(bench.ready()) << bench.problem();
    const Road& road = bench.RoadNamed(roadName);
    const PointOutcome plain = RunPoint(bench, road, FaultAction::kCount, 0);
    for (const auto& f : plain.failures)
        ADD_FAILURE() << "plain road: " << f;
    ASSERT_GT(plain.steps, 0);

    const int sample = EnvNumber("VARKOTH_CRASH_SAMPLE", 12);
    const unsigned seed = static_cast<unsigned>(EnvNumber("VARKOTH_CRASH_SEED", 0));
    const std::vector<std::int64_t> steps = ChooseSteps(plain.steps, sample, seed);
    std::vector<std::pair<FaultAction, std::int64_t>> points;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        points.emplace_back(FaultAction::kKill, steps[i]);
        if (sample == 0) {
            points.emplace_back(FaultAction::kNoSpace, steps[i]);
            points.emplace_back(FaultAction::kIoError, steps[i]);
        } else {
            points.emplace_back(i % 2 == 0 ? FaultAction::kNoSpace : FaultAction::kIoError,
                                steps[i]);
        }
    }
    const std::vector<PointOutcome> outcomes =
        RunPoints(bench, road, points, EnvNumber("VARKOTH_CRASH_WORKERS", 2));

    int kills = 0, errors = 0, unreached = 0, failed = 0;
    for (const PointOutcome& o : outcomes) {
        (o.action == FaultAction::kKill ? kills : errors)++;
        unreached += o.reached ? 0 : 1;
        if (!o.failures.empty())
            ++failed;
        for (const auto& f : o.failures)
            ADD_FAILURE() << road.name << ": " << Describe(o) << ": " << f;
    }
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

TEST(CrashSweep, FirstInstall) {
    Sweep("FirstInstall");
}
TEST(CrashSweep, PatchUpgrade) {
    Sweep("PatchUpgrade");
}
TEST(CrashSweep, BaseVersionInstall) {
    Sweep("BaseVersionInstall");
}
TEST(CrashSweep, CurrentInstallation) {
    Sweep("CurrentInstallation");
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
