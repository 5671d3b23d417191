#include "update/install/folder_completion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// What the mark's changes leave; their syncs are the crash sweep's power cuts.
TEST(FolderCompletion, MarkAndUnmark) {
    TempDir dir;
    const std::string folder = dir.path() + "/";
    EXPECT_FALSE(IsIncomplete(folder));
    EXPECT_TRUE(MarkComplete(folder)) << "no mark: nothing to remove";

    ASSERT_TRUE(MarkIncomplete(folder));
    EXPECT_TRUE(IsIncomplete(folder));
    EXPECT_TRUE(MarkIncomplete(folder)) << "marked again";
    EXPECT_TRUE(MarkComplete(folder));
    EXPECT_FALSE(IsIncomplete(folder));

    // A folder that is not there takes no mark; one whose mark is a link to
    // elsewhere is not written through.
    EXPECT_FALSE(MarkIncomplete(dir / "missing/"));
    fs::create_directory(dir / "linked");
    WriteFile(dir / "target", "outside");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "linked/" + kIncompleteMark).c_str()), 0);
    EXPECT_FALSE(MarkIncomplete(dir / "linked/"));
    EXPECT_EQ(ReadFile(dir / "target"), "outside");
}

}  // namespace
}  // namespace varkoth
