// Crash and I/O-error sweeps over the update road. A road is a starting
// installation and the game version the page asks for; the sweep first runs
// it once to count its file-system steps (below the install folder, in the
// launcher and its unpacker alike, through libvarkoth-fault.so), then for
// each chosen step N runs it again with a fault at N (the processes killed
// there, the power cut there, or the call failing with ENOSPC or EIO), then
// runs it once more without faults against the same server, and checks after
// each run:
//
//   - after the faulty run: the version record never names a version whose
//     files are not all in GAME/, and a game start happens only in a folder
//     holding the whole version;
//   - after a power cut (the road killed at the step, or after its end, then
//     the data the disk was not given dropped, fault_state.h): the same;
//   - after an I/O error: the run either ends in one of the failure endings
//     with the load-error question, or starts the game from a whole folder;
//   - after the repairing run: the install folder holds exactly a clean
//     installation (GAME/, the base folder, the record; no temporary, partial
//     or stray entry), and nothing outside the install folder changed.
//
// Every run is a varkoth-crash-road process in a process group of its own,
// against a loopback resource server serving packages made with
// varkoth-mkpackage (7zz), signed and with the MD5 manifest.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fault_state.h"

namespace varkoth::crash {

// Relative path -> content; folders appear as "path/" with empty content.
using Tree = std::map<std::string, std::string>;

struct Road {
    std::string name;
    std::string gameVersion;
    Tree start;  // the install folder before the run (empty: no folder yet)
    bool startWithoutFolder = false;
    // Every acceptable install folder after the repairing run.
    std::vector<Tree> finals;
};

// The versions, their packages and the server, made once per process.
class Bench {
  public:
    Bench();
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // The five roads: first full install, patch upgrade, delta upgrade,
    // base-version install, second start with a current installation.
    std::vector<Road> Roads() const;
    const Road& RoadNamed(const std::string& name) const;
    bool ready() const { return ready_; }
    const std::string& problem() const { return problem_; }

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
    std::vector<Road> roads_;
    bool ready_ = false;
    std::string problem_;
};

struct PointOutcome {
    FaultAction action = FaultAction::kCount;
    std::int64_t step = 0;
    bool reached = false;               // the faulty run got to the step
    std::string stepText;               // "what path" of the step
    std::string cut;                    // what a power cut dropped
    std::int64_t steps = 0;             // steps the faulty run took
    std::vector<std::string> trace;     // every step of a counting run
    std::vector<std::string> failures;  // broken promises, each a sentence
};

// One point: the faulty run and the repairing run, with every check. Step 0
// with kCount is the plain road (and counts its steps).
PointOutcome RunPoint(const Bench& bench, const Road& road, FaultAction action, std::int64_t step);

// The steps to sweep out of 1..count: all of them, or about `sample` spread
// evenly (both ends included) with a shifting offset.
std::vector<std::int64_t> ChooseSteps(std::int64_t count, int sample, unsigned seed);

// Runs points on `workers` threads; the outcomes in the order of points.
std::vector<PointOutcome> RunPoints(const Bench& bench, const Road& road,
                                    const std::vector<std::pair<FaultAction, std::int64_t>>& points,
                                    int workers);

const char* ActionName(FaultAction action);

}  // namespace varkoth::crash
