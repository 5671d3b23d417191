// A package of one file 5,000 folders deep, every folder an entry, through
// every road of the unpacker: depth costs it memory and time in proportion
// (a road that walked from the root for each folder took half an hour), and
// the tree it leaves is the package's, or nothing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "archive/extract_package.h"
#include "archive/folder_nodes.h"
#include "platform/owned_fd.h"
#include "support/temp_dir.h"

namespace varkoth {
namespace {

using test::TempDir;

constexpr std::size_t kDepth = 5000;
const std::string kPackage =
    std::string(VARKOTH_SOURCE_DIR) + "/tests/archive/fixtures/deep_tree.7z";

// The names in the open folder fd.
std::set<std::string> Names(int fd) {
    std::set<std::string> names;
    DIR* listing = ::fdopendir(::dup(fd));
    if (listing == nullptr)
        return names;
    while (const dirent* entry = ::readdir(listing))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            names.insert(entry->d_name);
    ::closedir(listing);
    return names;
}

// True when root holds the package's tree: a chain of folders named d, each
// holding only the next, the last only leaf.txt holding "deep\n". Walked one
// folder at a time from the one above, as no path that deep can be opened.
bool HoldsTheTree(const std::string& root) {
    OwnedFd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t depth = 0; depth < kDepth; ++depth) {
        if (!at.ok() || Names(at.get()) != std::set<std::string>{"d"})
            return false;
        at = OwnedFd(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!at.ok() || Names(at.get()) != std::set<std::string>{"leaf.txt"})
        return false;
    OwnedFd leaf(::openat(at.get(), "leaf.txt", O_RDONLY | O_CLOEXEC));
    char bytes[16];
    const ssize_t n = leaf.ok() ? ::read(leaf.get(), bytes, sizeof bytes) : -1;
    return n == 5 && std::string_view(bytes, 5) == "deep\n";
}

TEST(DeepTreeTest, EveryRoadLeavesTheTreeOrNothing) {
    struct Road {
        const char* what;
        bool held;
        bool placed;
    };
    const Road roads[] = {
        {"plain", false, true},
        {"held in two folders, placed", true, true},
        {"held in two folders, dropped", true, false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        TempDir out;
        ExtractOptions options;
        if (road.held) {
            options.secondOutputPrefix = out / "GAME";
            options.place = [&road] { return road.placed; };
        }
        ASSERT_EQ(ExtractPackage(out / "base", kPackage, options), kExtractOk);
        EXPECT_EQ(HoldsTheTree(out / "base"), road.placed);
        if (road.held) {
            EXPECT_EQ(HoldsTheTree(out / "GAME"), road.placed);
        }
        if (!road.placed) {
            EXPECT_TRUE(std::filesystem::is_empty(out.path()));
        }
    }
}

// The table behind the tree: paths to nodes, the way between two nodes, and
// the order in which made folders are removed.
TEST(FolderNodesTest, PathsWaysAndRemovalOrder) {
    FolderNodes nodes;
    const std::vector<std::string> abc = {"a", "b", "c"};
    const std::vector<std::string> abd = {"a", "b", "d"};
    const std::vector<std::string> ae = {"a", "e"};
    const std::size_t c = nodes.Of(abc, 3);
    const std::size_t d = nodes.Of(abd, 3, c);  // from the folder used last
    const std::size_t e = nodes.Of(ae, 2, d);
    const std::size_t b = nodes.Of(abc, 2);
    const std::size_t a = nodes.Of(abc, 1, e);
    EXPECT_EQ(nodes.Of(abc, 3, e), c);  // a path names one node, however reached
    EXPECT_EQ(nodes.Of(abc, 0, c), 0u);
    EXPECT_EQ(nodes.depth(c), 3u);
    EXPECT_EQ(nodes.parent(d), b);
    EXPECT_EQ(nodes.Common(c, d), b);
    EXPECT_EQ(nodes.Common(c, e), a);
    EXPECT_EQ(nodes.Common(c, b), b);
    EXPECT_EQ(nodes.Down(a, d), (std::vector<std::size_t>{b, d}));
    EXPECT_EQ(nodes.Down(0, a), std::vector<std::size_t>{a});

    // Each node after the nodes below it, each subtree together, whatever
    // order they were made in.
    EXPECT_EQ(nodes.Deepest({a, e, c, b, d}), (std::vector<std::size_t>{c, d, b, e, a}));
    EXPECT_EQ(nodes.Deepest({e, c}), (std::vector<std::size_t>{c, e}));

    // Another thread's table joins this one: a path it shares lands on the
    // same node, one of its own is added.
    FolderNodes other;
    const std::size_t theirD = other.Of(abd, 3);
    const std::size_t theirF = other.Child(other.Of(abd, 2), "f");
    const std::vector<std::size_t> here = nodes.Merge(other);
    EXPECT_EQ(here[theirD], d);
    EXPECT_EQ(nodes.parent(here[theirF]), b);
    EXPECT_EQ(nodes.name(here[theirF]), "f");
}

}  // namespace
}  // namespace varkoth
