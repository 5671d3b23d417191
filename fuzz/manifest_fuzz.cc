// The MD5 manifest as the resource server sends it, and both checks over a
// small installed folder: the first line of the input is the game version,
// the rest the manifest's text.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_check.h"
#include "update/sources/md5_manifest.h"

namespace {

struct Installed {
    std::string folder;   // ends in "/"
    std::string package;  // a file inside it
};

// Made once per process, removed at its exit (and never destroyed before).
const Installed& TheFolder() {
    static const Installed* installed = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "varkoth-fuzz-XXXXXX");
        auto* made = new Installed{std::string(::mkdtemp(pattern.data())) + "/", {}};
        std::filesystem::create_directories(made->folder + "ZVRM_Data/Managed");
        std::ofstream(made->folder + "ZVRM.exe") << "MZ game";
        std::ofstream(made->folder + "ZVRM_Data/Managed/Assembly-CSharp.dll") << "assembly";
        made->package = made->folder + "ZVRM.exe";
        std::atexit([] { std::filesystem::remove_all(TheFolder().folder); });
        return made;
    }();
    return *installed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = varkoth::fuzz::AsText(data, size);
    const std::size_t line = input.find('\n');
    const std::string_view version = input.substr(0, line);
    const std::string_view answer =
        line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
    const varkoth::Manifest manifest = varkoth::ParseManifest(answer, version);
    FUZZ_EXPECT(manifest.fileList.size() + manifest.packageDigests.size() <= answer.size());
    const Installed& installed = TheFolder();
    varkoth::CheckGameFiles(installed.folder, manifest.fileList, "");
    varkoth::CheckGameFiles(installed.folder, manifest.fileList, "_64");
    varkoth::CheckPackageMd5(installed.package, manifest.packageDigests);
    return 0;
}
