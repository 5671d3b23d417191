/*
 * Finds the launcher's pictures by trying two folders in turn: share/varkoth under the
 * executable's grandparent folder, then the configured install data folder. The first folder that
 * holds background.png wins.
 */
#include "backends/gtk/pictures.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace varkoth {

PictureFiles FindPictures() {
    namespace fs = std::filesystem;
    std::vector<fs::path> folders;
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        folders.push_back(self.parent_path().parent_path() / "share" / "varkoth");
    folders.emplace_back(VARKOTH_INSTALLED_DATA_DIR);
    for (const fs::path& folder : folders) {
        // Only background.png is checked; the other three paths are returned as they are. When
        // neither folder has it, the default result with found false is returned.
        if (!fs::is_regular_file(folder / "background.png", error))
            continue;
        return {(folder / "background.png").string(), (folder / "background@2x.png").string(),
                (folder / "shape.png").string(), (folder / "icon.png").string(), true};
    }
    return {};
}

}  // namespace varkoth
