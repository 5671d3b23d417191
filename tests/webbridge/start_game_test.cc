/*
 * Checks the StartGame page command, from the split of its "|"-joined argument to what a start
 * leaves in the launcher context, the journal and the install root. Join builds an argument with
 * chosen fields set. SplitStartParams, ReadStartFields and IsSafeFolderName are tested as plain
 * functions. The StartGameTest fixture then drives whole starts through DispatchPageCommand or
 * StartGame, and its Params fills the report host, primary resource host and reports-off field so
 * that the update run a start begins ends quickly. The last tests check that only the first start
 * counts and that unsafe versions and over-long arguments are refused.
 */
#include "webbridge/start_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "bridge_fixture.h"
#include "webbridge/page_commands.h"

namespace varkoth {
namespace {

using test::BridgeTest;

// count fields joined by "|", the given ones set, the rest empty.
std::string Join(const std::map<int, std::string>& set, int count) {
    // Puts a "|" before every field but the first, so count fields give count - 1 separators:
    // Join({{1, "x"}}, 3) is "|x|", and a count of 0 gives an empty string.
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += '|';
        if (auto it = set.find(i); it != set.end())
            out += it->second;
    }
    return out;
}

TEST(SplitStartParams, FieldPositions) {
    // Three fields fill pieces 0 to 2, and every piece from 3 up to kStartFieldCount is expected
    // to be empty.
    StartPieces three = SplitStartParams("a|b|c");
    EXPECT_EQ(three[2], "c");
    for (std::size_t i = 3; i < kStartFieldCount; ++i)
        EXPECT_EQ(three[i], "") << i;

    // Twenty fields hold nineteen separators, so field 19 is the unterminated tail and still lands
    // in piece 19.
    StartPieces twenty = SplitStartParams(Join({{0, "f0"}, {19, "f19"}}, 20));
    EXPECT_EQ(twenty[0], "f0");
    EXPECT_EQ(twenty[19], "f19");

    // The 20th "|" ends the split: field 19 is the text before it.
    StartPieces longer = SplitStartParams(Join({{19, "f19"}, {20, "f20"}, {21, "f21"}}, 22));
    EXPECT_EQ(longer[19], "f19");

    // Five fields, all empty but index 2; an empty argument still gives an empty piece 0.
    StartPieces gaps = SplitStartParams("||x||");
    EXPECT_EQ(gaps[2], "x");
    EXPECT_EQ(gaps[4], "");
    EXPECT_EQ(SplitStartParams("")[0], "");
}

TEST(ReadStartFields, NamesThePositionsTheLauncherUses) {
    std::map<int, std::string> set;
    // Each field i holds "fi", so each expectation below names the position that a StartFields
    // member is read from.
    for (int i = 0; i < 20; ++i)
        set.emplace(i, "f" + std::to_string(i));
    StartFields all = ReadStartFields(Join(set, 20));
    EXPECT_EQ(all.areaId, "f2");
    EXPECT_EQ(all.reportHost, "f4");
    EXPECT_EQ(all.serverId, "f8");
    EXPECT_EQ(all.resHost1, "f11");
    EXPECT_EQ(all.resHost2, "f12");
    EXPECT_EQ(all.gameVersion, "f15");
    EXPECT_EQ(all.reportsOff, "f16");
    EXPECT_EQ(all.canQuit, "f17");
    EXPECT_EQ(all.use64, "f18");
    EXPECT_EQ(all.closeForced, "f19");

    // Thirteen fields with field 12 empty: resHost2 takes field 11's value, and the absent field
    // 15 leaves gameVersion empty.
    StartFields backupless = ReadStartFields(Join({{11, "primary"}}, 13));
    EXPECT_EQ(backupless.resHost2, "primary");
    EXPECT_EQ(backupless.gameVersion, "");
}

TEST(IsSafeFolderName, OnePlainPathElement) {
    // Empty text, the dots-only "..." and names with spaces pass; "." and "..", either slash, and
    // control characters including DEL fail.
    for (const char* good : {"", "2.5.1", "GAME", "v 1", "..."})
        EXPECT_TRUE(IsSafeFolderName(good)) << good;
    for (const char* bad : {".", "..", "a/b", "/", "..\\x", "2.0\n", "x\ty", "\x7f"})
        EXPECT_FALSE(IsSafeFolderName(bad)) << bad;
}

class StartGameTest : public BridgeTest {
  protected:
    // A start whose resource and report hosts refuse at once and whose
    // reports are off, so the update run it starts ends quickly.
    std::string Params(std::map<int, std::string> set, int count = 20) {
        // std::map::emplace does not replace a key already present, so a caller's own field 4, 11
        // or 16 wins over these defaults.
        set.emplace(4, "127.0.0.1:1");
        set.emplace(11, "127.0.0.1:1");
        set.emplace(16, "1");
        return Join(set, count);
    }
};

TEST_F(StartGameTest, StoresFieldsChoosesFolderAndStartsRun) {
    // sysSuffix is set before the start and is expected unchanged afterwards, even though field 18
    // is "1".
    ctx().sysSuffix = "_64";
    std::string params = Params({{2, "7"},
                                 {8, "31"},
                                 {11, "127.0.0.1:1"},
                                 {12, "127.0.0.1:2"},
                                 {15, "2.5.1"},
                                 {17, "0"},
                                 {18, "1"},
                                 {19, "1"}});
    ASSERT_TRUE(DispatchPageCommand(*launcher, "StartGame", params));
    EXPECT_TRUE(ctx().startRequested);
    EXPECT_EQ(ctx().startParam.get(), params);
    EXPECT_EQ(ctx().areaId.get(), "7");
    EXPECT_EQ(ctx().reportHost.get(), "127.0.0.1:1");
    EXPECT_EQ(ctx().serverId.get(), "31");
    EXPECT_EQ(ctx().resHost1.get(), "127.0.0.1:1");
    EXPECT_EQ(ctx().resHost2.get(), "127.0.0.1:2");
    EXPECT_EQ(ctx().gameVersion.get(), "2.5.1");
    EXPECT_EQ(ctx().reportsOff.get(), "1");
    EXPECT_EQ(ctx().canQuit.get(), "0");
    EXPECT_EQ(ctx().use64.get(), "1");
    EXPECT_EQ(ctx().sysSuffix.get(), "_64");
    EXPECT_EQ(ctx().closeForced.get(), "1");
    // gameMajor "2" is the part of "2.5.1" before the first dot, and installDir is built from the
    // root, "/ZVRM", that major and "/".
    EXPECT_EQ(ctx().gameMajor.get(), "2");
    // The probe folder has no major version in its name; the install
    // folder has.
    EXPECT_EQ(ctx().installDir.get(), root.path() + "/ZVRM2/");
    EXPECT_TRUE(std::filesystem::is_directory(root / "ZVRM/2.5.1"));
    EXPECT_TRUE(Journaled("Start game"));
    EXPECT_TRUE(Journaled("Ready to Update, Ver:2.5.1 canquit: 0"));
    EXPECT_TRUE(Journaled("CleckStartGame"));
    // Each entry is looked up in the trail by a leading "-", and the three start entries must
    // appear in this order.
    std::string trail = ctx().journalTrail;
    EXPECT_LT(trail.find("-Start game|"), trail.find("-Ready to Update"));
    EXPECT_LT(trail.find("-Ready to Update"), trail.find("-CleckStartGame|"));
}

// One start: the fields to set, how many fields to join, the gameMajor stored beforehand, then the
// values expected after the start.
struct FieldCase {
    const char* name;
    std::map<int, std::string> fields;
    int count;
    std::string gameMajorBefore;
    // expected
    std::string areaId, resHost2, gameVersion, gameMajor, use64, sysSuffix, closeForced;
};

// In the first case, field 12 is empty so resHost2 takes field 11, "3.0" yields major "3", and
// use64 "0" goes with an empty sysSuffix. In the second, version "4" has no dot and gameMajor
// keeps the "6" set before, while an empty field 18 goes with "_64". In the third, field 20 never
// reaches closeForced.
TEST_F(StartGameTest, FieldTable) {
    const FieldCase cases[] = {
        {"field 12 empty",
         {{11, "127.0.0.1:9"}, {15, "3.0"}, {18, "0"}},
         20,
         "1",
         "",
         "127.0.0.1:9",
         "3.0",
         "3",
         "0",
         "",
         ""},
        {"twenty fields",
         {{15, "4"}, {19, "last"}},
         20,
         "6",
         "",
         "127.0.0.1:1",
         "4",
         "6",
         "",
         "_64",
         "last"},
        {"more than twenty",
         {{15, "5.2"}, {19, "f19"}, {20, "dropped"}},
         23,
         "1",
         "",
         "127.0.0.1:1",
         "5.2",
         "5",
         "",
         "_64",
         "f19"},
    };
    for (const FieldCase& c : cases) {
        // Each case restarts the launcher, since a launcher whose start was taken ignores further
        // starts.
        StartLauncher("127.0.0.1:1", true);
        ctx().gameMajor = c.gameMajorBefore;
        std::map<int, std::string> fields = c.fields;
        // A count of 3 would skip Params' host and report defaults; no case here uses it.
        std::string params = c.count == 3 ? Join(fields, 3) : Params(fields, c.count);
        StartGame(*launcher, params);
        EXPECT_EQ(ctx().areaId.get(), c.areaId) << c.name;
        EXPECT_EQ(ctx().resHost2.get(), c.resHost2) << c.name;
        EXPECT_EQ(ctx().gameVersion.get(), c.gameVersion) << c.name;
        EXPECT_EQ(ctx().gameMajor.get(), c.gameMajor) << c.name;
        EXPECT_EQ(ctx().use64.get(), c.use64) << c.name;
        EXPECT_EQ(ctx().sysSuffix.get(), c.sysSuffix) << c.name;
        EXPECT_EQ(ctx().closeForced.get(), c.closeForced) << c.name;
        EXPECT_EQ(ctx().startParam.get(), params) << c.name;
    }
}

TEST_F(StartGameTest, SecondStartIsIgnored) {
    StartGame(*launcher, Params({{2, "7"}, {15, "1.0"}}));
    std::string trail = ctx().journalTrail;
    std::string param = ctx().startParam;
    StartGame(*launcher, Params({{2, "8"}, {15, "2.0"}}));
    EXPECT_EQ(ctx().areaId.get(), "7");
    EXPECT_EQ(ctx().gameVersion.get(), "1.0");
    EXPECT_EQ(ctx().startParam.get(), param);
    // The first start's run may still be journaling; the second start adds
    // no line of its own.
    std::string after = ctx().journalTrail;
    // find equal to rfind means the text occurs at most once in the trail.
    EXPECT_EQ(after.find("-Start game|"), after.rfind("-Start game|"));
    EXPECT_EQ(after.find("-Ready to Update"), after.rfind("-Ready to Update"));
    EXPECT_EQ(after.find("-CleckStartGame|"), after.rfind("-CleckStartGame|"));
}

TEST_F(StartGameTest, UnsafeVersionOrLongStringIsRefusedAndLeavesStartOpen) {
    // Besides paths, a version whose folder would be the install folder
    // (empty) or the game run folder: the run would copy the installation
    // onto itself and delete it; or one of the install folder's own files,
    // where no folder can be made.
    for (const char* version :
         {"..", "../../home", "a\\b", "1.0\r", "", "GAME", "game", "microversion.txt",
          "MicroVersion.TXT", "microversion.txt.new", "ZVRM_log.txt", "zvrm_LOG.txt"}) {
        // Params supplies the hosts, so only field 15 varies; each refusal leaves startRequested
        // false and journals the rejected version.
        StartGame(*launcher, Params({{15, version}}));
        EXPECT_FALSE(ctx().startRequested) << version;
        EXPECT_TRUE(JournaledPrefix("Refused game version ")) << version;
    }
    EXPECT_TRUE(Journaled("Refused game version GAME"));
    EXPECT_TRUE(Journaled("Refused game version "));
    StartGame(*launcher, "a|b|c");  // too short to hold a version
    EXPECT_FALSE(ctx().startRequested);
    // rest is the length with field 0 empty. Padding field 0 makes the whole argument exactly 2000
    // characters, then exactly 1999, which shows that 2000 is refused and 1999 accepted.
    std::size_t rest = Params({{15, "2.0"}}).size();
    std::string tooLong = Params({{0, std::string(2000 - rest, 'x')}, {15, "2.0"}});
    ASSERT_EQ(tooLong.size(), 2000u);
    StartGame(*launcher, tooLong);
    EXPECT_FALSE(ctx().startRequested);
    EXPECT_TRUE(Journaled("Refused long argument of StartGame"));
    // No refused start wrote its start line, and areaId keeps the "1" it held before any start.
    EXPECT_FALSE(JournaledPrefix("Start game"));
    EXPECT_TRUE(ctx().areaId == "1");

    std::string longest = Params({{0, std::string(1999 - rest, 'x')}, {15, "2.0"}});
    ASSERT_EQ(longest.size(), 1999u);
    StartGame(*launcher, longest);
    EXPECT_TRUE(ctx().startRequested);
    EXPECT_EQ(ctx().gameVersion.get(), "2.0");
}

}  // namespace
}  // namespace varkoth
