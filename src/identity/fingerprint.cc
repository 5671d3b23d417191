#include "identity/fingerprint.h"

#include <system_error>
#include <thread>

#include "identity/disk_number.h"
#include "identity/fingerprint_codec.h"

namespace varkoth {

DriveTexts ProbeDisks(const DiskRoots& roots) {
    ChosenDrive chosen;
    ProbeAtaIdentify(roots, chosen);
    ProbeSysfs(roots, chosen);
    return chosen.texts();
}

void RunFingerprint(const DiskRoots& roots, std::string_view key, FingerprintState& state) {
    std::lock_guard lock(state.runMutex);
    // Each run has its own chosen drive: a run that finds nothing reports an
    // empty serial and model, never the model of an earlier run.
    DriveTexts drive = ProbeDisks(roots);
    std::string suffix = FingerprintSuffix(
        {DiskNumberText(drive.serial, drive.model), drive.serial, drive.model}, key);
    state.serial = drive.serial;
    state.model = drive.model;
    state.text = suffix;
    state.completedRuns.fetch_add(1);
    state.completedRuns.notify_all();
}

void StartFingerprintThread(Launcher& launcher) {
    DiskRoots roots{launcher.ctx.settings.diskDevRoot, launcher.ctx.settings.diskSysRoot};
    std::string key = launcher.ctx.settings.fingerprintKey;
    FingerprintState& state = launcher.fingerprint;
    try {
        std::thread([roots, key, &state] {
            try {
                RunFingerprint(roots, key, state);
            } catch (...) {
                // The previous suffix stays in place.
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the suffix keeps its value until a later page starts one.
    }
}

}  // namespace varkoth
