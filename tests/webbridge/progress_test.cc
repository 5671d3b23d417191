/*
 * Checks progress reporting to the page. Progress always sends its text to progressvalue1. In mode
 * 1 it also moves updateActive and journals milestones; in mode 0 it does neither. ProgressMessage
 * sends fixed texts for 1 and 100 and marks each milestone in the launcher's page state the first
 * time. Each journal line reaches the trail as "<HHMMSS>-<text>|", with the time taken from the
 * fake clock.
 */
#include "session/progress.h"

#include <gtest/gtest.h>

#include "bridge_fixture.h"

namespace varkoth {
namespace {

using test::BridgeTest;

// In mode 1, a percent between 0 and 100 sets updateActive, 0 leaves it false, and 100 clears it
// with "pro over". Only 21, 40, 60 and 80 journal "pro N", so 22 and 50 add nothing. Mode 0
// changes neither the flag nor the journal.
TEST_F(BridgeTest, ProgressMilestones) {
    struct Case {
        const char* text;
        int percent, mode;
        bool activeBefore, activeAfter;
        const char* line;  // journaled, or nullptr
    } cases[] = {
        {"0.010000", 1, 1, false, true, nullptr},      {"0.000000", 0, 1, false, false, nullptr},
        {"0.210000", 21, 1, false, true, "pro 21"},    {"0.220000", 22, 1, false, true, nullptr},
        {"0.400000", 40, 1, false, true, "pro 40"},    {"0.500000", 50, 1, false, true, nullptr},
        {"0.600000", 60, 1, false, true, "pro 60"},    {"0.800000", 80, 1, false, true, "pro 80"},
        {"1.000000", 100, 1, true, false, "pro over"}, {"1", 100, 0, true, true, nullptr},
        {"0.2", 20, 0, false, false, nullptr},
    };
    for (const Case& c : cases) {
        ctx().updateActive = c.activeBefore;
        fake.page.calls.clear();
        // A copy of the trail from before the call. The substring past its length is exactly what
        // this call journaled.
        std::string trail = ctx().journalTrail;
        Progress(*launcher, c.text, c.percent, c.mode);
        EXPECT_EQ(fake.page.ScriptArgs("progressvalue1"), std::vector<std::string>{c.text});
        EXPECT_EQ(ctx().updateActive, c.activeAfter) << c.text;
        std::string added = ctx().journalTrail.get().substr(trail.size());
        if (c.line)
            EXPECT_EQ(added, "093015-" + std::string(c.line) + "|");
        else
            EXPECT_EQ(added, "") << c.text;
    }
}

// Progress never sets the sent flags. Repeated ProgressMessage calls still send their text to the
// page each time, so the page gets all five texts while each flag is only set once.
TEST_F(BridgeTest, ProgressReportsAreMarkedOnce) {
    EXPECT_FALSE(launcher->page.progressStartSent);
    Progress(*launcher, "1", 100, 0);
    Progress(*launcher, "0.01", 1, 0);
    EXPECT_FALSE(launcher->page.progressStartSent);
    EXPECT_FALSE(launcher->page.progressEndSent);
    ProgressMessage(*launcher, 1);
    ProgressMessage(*launcher, 1);
    EXPECT_TRUE(launcher->page.progressStartSent);
    ProgressMessage(*launcher, 100);
    EXPECT_TRUE(launcher->page.progressEndSent);
    EXPECT_EQ(fake.page.ScriptArgs("progressvalue1"),
              (std::vector<std::string>{"1", "0.01", "0.010000", "0.010000", "1.000000"}));
}

}  // namespace
}  // namespace varkoth
