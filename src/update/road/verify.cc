/*
 * Checks the downloaded package before it is unpacked. Cleared caches end the road with no prompt,
 * a missing file and a digest mismatch each end it with a prompt, and otherwise the arriving
 * install is passed on.
 */
#include "update/road/verify.h"

#include "net/kept_part.h"
#include "platform/file_tree.h"
#include "update/sources/md5_manifest.h"

namespace varkoth {

Verified VerifyPackage(Road& road, Fetched fetched) {
    const RunRecord& run = road.run;
    Verified verified;
    if (road.launcher.ctx.cachesCleared) {
        verified.end = RoadEnd{};
        return verified;
    }
    if (!PathExists(run.paths.downloadFilePath)) {
        road.Journal("Check File Error");
        verified.end = RoadEnd{"检测文件错误!是否确定重新下载？"};
        return verified;
    }
    // (A digest the download could not take is taken from the file.)
    const std::string_view digests = run.manifest.packageDigests;
    // An empty fetched digest means the file is hashed now; a digest text of 30 characters or
    // fewer passes either way.
    if (fetched.md5.empty() ? !CheckPackageMd5(run.paths.downloadFilePath, digests)
                            : !PackageDigestsContain(digests, fetched.md5)) {
        fetched.arriving.reset();  // drops what it unpacked
        // Only a mismatch forgets the kept part; a missing file leaves it.
        ForgetKeptPart(run.paths.downloadFilePath);
        road.Journal("Check md5 Error");
        verified.end = RoadEnd{"检测文件错误！是否确定重新下载？"};
        return verified;
    }
    verified.arriving = std::move(fetched.arriving);
    return verified;
}

}  // namespace varkoth
