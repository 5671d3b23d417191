// The installation checked against the file list kept with it: the list
// fetched with a full package, the size check at each start, and a broken
// installation brought back, against a resource server on 127.0.0.1 with
// packages made by 7zz.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/digest.h"
#include "update/install/file_list.h"
#include "update/install/version_record.h"
#include "update/road/installed_list.h"
#include "update/update_test_kit.h"

namespace varkoth::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

// The list of files as the packaging tool writes it.
std::string ListOf(const std::string& version, const Files& files) {
    std::vector<ListedFile> listed;
    for (const auto& [name, content] : files) {
        Digest digest(DigestKind::kSha256);
        digest.Update(content);
        listed.push_back({name, content.size(), *Sha256FromHex(digest.HexDigest())});
    }
    return ComposeFileList(version, listed);
}

class RepairRoadTest : public UpdateRunTest {
  protected:
    void SetUp() override {
        UpdateRunTest::SetUp();
        launcher->ctx.settings.fileLists = true;
        files = GameFiles("7.0.16");
        for (const char* prefix : {"a", "b"})
            server.Serve(PackagePath(prefix, "ZVRM.7z"), Make7z(tmp.path(), files, {"-ms=off"}));
    }
    void ServeList(const std::string& text) {
        for (const char* prefix : {"a", "b"})
            server.Serve(PackagePath(prefix, "ZVRM_files.txt"), text);
    }
    std::vector<std::string> RepairLines() const {
        std::vector<std::string> out;
        for (const std::string& line : Journal())
            if (line.starts_with("Repair "))
                out.push_back(line);
        return out;
    }

    Files files;
};

// The list comes with the full package and is kept beside the record. At
// the next start files removed or cut short are found by their sizes alone;
// after "--repair" a changed byte is found by hashing, the page showing how
// far. Either way only the folders that hold the broken files are fetched
// (the package is not solid: a folder a file), and the game starts whole.
// A server that sends no ranges gives the whole package instead.
TEST_F(RepairRoadTest, BrokenFilesComeBackFromTheirFoldersAloneBeforeTheGameStarts) {
    ServeList(ListOf("7.0.16", files));
    RunUpdate();
    ASSERT_EQ(Read("microversion.txt"), "7.0.16");
    ASSERT_EQ(Read(kInstalledListName), ListOf("7.0.16", files));
    EXPECT_THAT(RepairLines(), ::testing::IsEmpty());
    const std::string level = "ZVRM_Data/level0";
    const std::string firstpass = "ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll";

    struct Case {
        const char* name;
        bool repairFlag;
        bool refuseRanges;
        std::function<void(const std::string& game)> damage;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"short and missing at start",
         false,
         false,
         [&](const std::string& game) {
             WriteFile(game + level, "lev");
             std::filesystem::remove(game + firstpass);
         },
         {"Repair found 2 of 5 files broken", "Repair missing " + firstpass,
          "Repair short " + level}},
        {"one byte with --repair",
         true,
         false,
         [&](const std::string& game) {
             std::string bytes = files.at(level);
             bytes[3] ^= 1;
             WriteFile(game + level, bytes);
         },
         {"Repair verify 5 files", "Repair found 1 of 5 files broken", "Repair changed " + level}},
        {"no ranges",
         false,
         true,
         [&](const std::string& game) { WriteFile(game + level, "lev"); },
         {"Repair found 1 of 5 files broken", "Repair short " + level,
          "Repair Error:the server sends no ranges"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage(installDir + "GAME/");
        if (c.refuseRanges)
            server.IgnoreRanges();
        launcher->ctx.repairRequested = c.repairFlag;
        launcher->ctx.journalTrail = "";
        processes.fake.spawned.clear();
        {
            std::lock_guard lock(fake.page.mutex);
            fake.page.calls.clear();
        }

        RunUpdate();

        std::vector<std::string> lines = RepairLines();
        ASSERT_GE(lines.size(), c.found.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.found.size()), c.found);
        const std::vector<std::string> journal = Journal();
        if (c.refuseRanges) {
            EXPECT_THAT(journal, Contains("Download Start"));
        } else {
            EXPECT_THAT(journal, Not(Contains("Download Start")));
            ASSERT_EQ(lines.size(), c.found.size() + 2) << ::testing::PrintToString(lines);
            // Each broken file's folder, and nothing else of the package.
            std::uint64_t fetched = 0, whole = 0;
            ASSERT_EQ(std::sscanf(lines[c.found.size()].c_str(),
                                  "Repair fetched %lu bytes of %lu in", &fetched, &whole),
                      2)
                << lines[c.found.size()];
            EXPECT_GT(fetched, 0u);
            EXPECT_LT(fetched, whole / 2);
            EXPECT_EQ(lines.back(), "Repair placed " +
                                        std::to_string(c.found.size() - (c.repairFlag ? 2 : 1)) +
                                        " files");
            EXPECT_THAT(journal, Contains("Version and file OK, start the game"));
            EXPECT_FALSE(Exists(".varkoth-repair"));
        }
        if (c.repairFlag) {
            const std::vector<std::string> progress = fake.page.ScriptArgs("progressvalue1");
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), "1.000000");
        }
        EXPECT_FALSE(launcher->ctx.repairRequested);
        for (const auto& [name, content] : files) {
            EXPECT_EQ(Read("GAME/" + name), content) << name;
            EXPECT_EQ(Read("7.0.1/" + name), content) << name;
        }
        EXPECT_FALSE(Exists("7.0.1/.varkoth-incomplete"));
        EXPECT_EQ(Read("microversion.txt"), "7.0.16");
        ASSERT_EQ(processes.fake.spawned.size(), 1u);
        EXPECT_EQ(processes.fake.spawned[0].cwd, installDir + "GAME/");
    }
}

// Caches cleared while "--repair" hashes the files stop the hashing and the
// run: nothing is judged broken, fetched or started from a folder being
// removed.
TEST_F(RepairRoadTest, CachesClearedStopTheVerify) {
    ServeList(ListOf("7.0.16", files));
    RunUpdate();
    ASSERT_EQ(Read("microversion.txt"), "7.0.16");
    launcher->ctx.journalTrail = "";
    processes.fake.spawned.clear();
    const std::size_t requestsBefore = server.ResourceRequests().size();
    launcher->ctx.repairRequested = true;
    launcher->ctx.cachesCleared = true;

    RunUpdate();

    EXPECT_EQ(RepairLines(), std::vector<std::string>{"Repair verify 5 files"});
    EXPECT_THAT(Journal(), Not(Contains("Download Start")));
    EXPECT_EQ(server.ResourceRequests().size(), requestsBefore);
    EXPECT_TRUE(processes.fake.spawned.empty());
    EXPECT_TRUE(fake.dialogs.shown.empty());
}

TEST_F(RepairRoadTest, NoListOrAListNotOfThePackageChecksNothing) {
    struct Case {
        const char* name;
        std::string list;  // empty: none served
        const char* line;  // the journal's word on it; empty: none
    };
    const Case cases[] = {
        {"none", "", ""},
        {"other version", ListOf("7.0.15", files),
         "Repair list Error:ZVRM_files.txt for version 7.0.15"},
        {"bad form", "version 7.0.16\nnot a line\n", "Repair list Error:ZVRM_files.txt line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(installDir);
        std::filesystem::create_directories(installDir);
        WriteFile(installDir + kInstalledListName, ListOf("7.0.16", files));  // a stale one
        if (!c.list.empty())
            ServeList(c.list);
        launcher->ctx.journalTrail = "";

        RunUpdate();

        EXPECT_EQ(Read("microversion.txt"), "7.0.16");
        EXPECT_FALSE(Exists(kInstalledListName));
        const std::vector<std::string> lines = RepairLines();
        if (*c.line == '\0') {
            EXPECT_THAT(lines, ::testing::IsEmpty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], HasSubstr(c.line));
        }

        // The next start finds no list: nothing checked, the game starts.
        WriteFile(installDir + "GAME/ZVRM_Data/level0", "lev");
        launcher->ctx.journalTrail = "";
        RunUpdate();
        EXPECT_THAT(Journal(), Contains("Version and file OK, start the game"));
        EXPECT_THAT(RepairLines(), ::testing::IsEmpty());
    }
}

}  // namespace
}  // namespace varkoth::test
