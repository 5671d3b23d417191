// The executable at the package's top, heard among the unpacker's names
// however they are cut into writes, and at a name's memory only.
#include "update/placement/package_names.h"

#include <gtest/gtest.h>

#include <string>

namespace varkoth {
namespace {

bool Hears(const std::string& text) {
    PackageNames names("ZVRM.exe");
    // One character a write: a name may arrive in pieces.
    for (char c : text)
        std::fputc(c, names.file());
    return names.HeardExecutable();
}

TEST(PackageNames, TheExecutableAtTheTopOnly) {
    EXPECT_TRUE(Hears("ZVRM_Data/level0\nZVRM.exe\n"));
    EXPECT_TRUE(Hears("./ZVRM.exe\n"));
    EXPECT_TRUE(Hears("a\nZVRM.exe"));  // the last name without its line end
    EXPECT_FALSE(Hears("ZVRM_Data/ZVRM.exe\nzvrm.exe\nZVRM.exe.bak\n"));
    EXPECT_FALSE(Hears("../ZVRM.exe\n"));
    EXPECT_FALSE(Hears(""));
    // A name longer than any of ours is passed over, not kept.
    EXPECT_FALSE(Hears(std::string(200'000, 'x') + "ZVRM.exe\n"));
    EXPECT_TRUE(Hears(std::string(200'000, 'x') + "\nZVRM.exe\n"));
}

}  // namespace
}  // namespace varkoth
