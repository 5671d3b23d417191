/*
 * Drives the window page commands through DispatchPageCommand against a fake window, which records
 * each move, and a fake UI, whose timers the test ticks by hand. MoveWnd offsets, WobbleWnd's
 * timed shake, OnSmall, SetVersion, a name in the wrong case and OnClose are checked.
 */
#include "webbridge/window_moves.h"

#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "webbridge/page_commands.h"

namespace varkoth {
namespace {

using test::BridgeTest;

TEST_F(BridgeTest, MoveWndMovesByTheOffset) {
    // From (100, 50): a lone field moves nothing, and text that is not a number reads as 0.
    // Leading spaces, a plus sign and trailing letters are tolerated, "|" still makes one move by
    // zero, and an x offset too large for an int ends at 2147483647.
    struct Case {
        std::string argument;
        bool moves;
        Point to;
    } cases[] = {
        {"10|-5", true, {110, 45}}, {"10", false, {}},
        {"abc|7", true, {100, 57}}, {" +3px|x", true, {103, 50}},
        {"|", true, {100, 50}},     {"99999999999|0", true, {2147483647, 50}},
    };
    for (const Case& c : cases) {
        fake.window.position = {100, 50};
        fake.window.moves.clear();
        DispatchPageCommand(*launcher, "MoveWnd", c.argument);
        ASSERT_EQ(fake.window.moves.size(), c.moves ? 1u : 0u) << c.argument;
        if (c.moves) {
            EXPECT_EQ(fake.window.position.x, c.to.x) << c.argument;
            EXPECT_EQ(fake.window.position.y, c.to.y) << c.argument;
        }
    }
    fake.window.moves.clear();
    // A 200-character argument is refused before any move.
    DispatchPageCommand(*launcher, "MoveWnd", "1|" + std::string(198, '1'));
    EXPECT_TRUE(fake.window.moves.empty());
    EXPECT_TRUE(Journaled("Refused long argument of MoveWnd"));
}

TEST_F(BridgeTest, WobbleMakesFiftyMovesOnTheTimerAndStaysAtTheLast) {
    fake.window.position = {300, 200};
    DispatchPageCommand(*launcher, "WobbleWnd", "");
    ASSERT_EQ(fake.window.moves.size(), 1u);
    // The shake makes one move at once and one per tick until it drops its timer; every spot lies
    // within -20 to +19 of the starting corner.
    while (fake.ui.HasTimer(kWobbleTimerId))
        ASSERT_TRUE(fake.ui.Tick(kWobbleTimerId));
    ASSERT_EQ(fake.window.moves.size(), static_cast<std::size_t>(kWobbleMoves));
    bool varied = false;
    for (const Point& p : fake.window.moves) {
        EXPECT_GE(p.x, 280);
        EXPECT_LE(p.x, 319);
        EXPECT_GE(p.y, 180);
        EXPECT_LE(p.y, 219);
        varied = varied || p.x != fake.window.moves[0].x || p.y != fake.window.moves[0].y;
    }
    EXPECT_TRUE(varied);
    EXPECT_EQ(fake.window.position.x, fake.window.moves.back().x);
    EXPECT_EQ(fake.window.position.y, fake.window.moves.back().y);

    // A shake asked for during a shake starts over around the same corner.
    fake.window.moves.clear();
    // The first shake has made two moves when the second begins, and the second makes a full
    // kWobbleMoves; every spot stays around (0, 0) although the window has moved.
    fake.window.position = {0, 0};
    WobbleWnd(*launcher);
    fake.ui.Tick(kWobbleTimerId);
    WobbleWnd(*launcher);
    while (fake.ui.HasTimer(kWobbleTimerId))
        fake.ui.Tick(kWobbleTimerId);
    EXPECT_EQ(fake.window.moves.size(), static_cast<std::size_t>(kWobbleMoves + 2));
    for (const Point& p : fake.window.moves)
        EXPECT_TRUE(p.x >= -20 && p.x <= 19 && p.y >= -20 && p.y <= 19);
}

// Names are matched case-sensitively, and SetVersion is accepted without touching the version or
// the journal. OnClose journals before exiting, which the fake turns into test::ExitCalled.
TEST_F(BridgeTest, SmallCommandsAndUnknownNames) {
    DispatchPageCommand(*launcher, "OnSmall", "");
    EXPECT_EQ(fake.window.minimises, 1);

    std::string trail = ctx().journalTrail;
    EXPECT_TRUE(DispatchPageCommand(*launcher, "SetVersion", "9.9.9"));
    EXPECT_EQ(ctx().journalTrail.get(), trail);
    EXPECT_EQ(ctx().gameVersion.get(), "GAME");

    EXPECT_FALSE(DispatchPageCommand(*launcher, "startgame", "x"));
    EXPECT_FALSE(ctx().startRequested);

    EXPECT_THROW(DispatchPageCommand(*launcher, "OnClose", ""), test::ExitCalled);
    EXPECT_TRUE(Journaled("CLose OnClose"));
}

}  // namespace
}  // namespace varkoth
