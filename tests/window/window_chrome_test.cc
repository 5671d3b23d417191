/*
 * Tests the window chrome's hit-testing, placement and menu-label helpers against fixed pixel
 * coordinates. Drag areas are checked with half-open bounds and click areas with closed bounds,
 * each edge probed by a pair of points one pixel apart. A scan of the whole window checks that the
 * two kinds of area never share a pixel. CentreOn is checked on a work area at the origin and on
 * one offset from it, and MnemonicLabel on menu texts.
 */
#include "window/window_chrome.h"

#include <gtest/gtest.h>

namespace varkoth {
namespace {

// Each pair of cases straddles one edge: 946,89 drags but 947,89 and 946,90 do not, so the right
// and bottom edges are excluded while column and row 1 are inside.
TEST(WindowChrome, DragAreasHaveExclusiveBounds) {
    struct Case {
        int x, y;
        bool drags;
    } cases[] = {
        {946, 89, true},  {947, 89, false},  {946, 90, false}, {1, 1, true},      {0, 50, false},
        {50, 0, false},   {100, 600, true},  {289, 669, true}, {290, 600, false}, {289, 670, false},
        {520, 141, true}, {519, 141, false}, {788, 141, true}, {789, 100, false}, {600, 142, false},
        {700, 1, true},   {1000, 50, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InDragArea(c.x, c.y), c.drags) << c.x << "," << c.y;
}

// Here both edges belong to the area: Link1 takes 313 and 404 across and 100 and 131 down, while
// 312, 405, 99 and 132 give None.
TEST(WindowChrome, ClickAreasHaveInclusiveBounds) {
    struct Case {
        int x, y;
        ChromeClick click;
    } cases[] = {
        {313, 100, ChromeClick::Link1},    {312, 100, ChromeClick::None},
        {313, 132, ChromeClick::None},     {404, 131, ChromeClick::Link1},
        {405, 131, ChromeClick::None},     {313, 99, ChromeClick::None},
        {426, 100, ChromeClick::Link2},    {518, 131, ChromeClick::Link2},
        {519, 120, ChromeClick::None},     {791, 100, ChromeClick::Link3},
        {884, 131, ChromeClick::Link3},    {790, 120, ChromeClick::None},
        {903, 100, ChromeClick::Link4},    {997, 131, ChromeClick::Link4},
        {998, 120, ChromeClick::None},     {1060, 100, ChromeClick::Cache},
        {1080, 131, ChromeClick::Cache},   {1081, 131, ChromeClick::None},
        {950, 36, ChromeClick::Close},     {988, 73, ChromeClick::Close},
        {989, 36, ChromeClick::None},      {950, 35, ChromeClick::None},
        {950, 74, ChromeClick::None},      {949, 50, ChromeClick::None},
        {1001, 36, ChromeClick::Minimise}, {1039, 73, ChromeClick::Minimise},
        {1000, 50, ChromeClick::None},     {1040, 50, ChromeClick::None},
        {1001, 35, ChromeClick::None},     {1039, 74, ChromeClick::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClickAt(c.x, c.y), c.click) << c.x << "," << c.y;
}

// Checking every pixel catches an overlap anywhere, not only at the listed edges; ASSERT stops at
// the first overlapping pixel instead of reporting thousands.
TEST(WindowChrome, ClickAreasNeverOverlapDragAreas) {
    for (int y = 0; y < kWindowHeight; ++y)
        for (int x = 0; x < kWindowWidth; ++x) {
            if (ClickAt(x, y) != ChromeClick::None) {
                ASSERT_FALSE(InDragArea(x, y)) << x << "," << y;
            }
        }
}

TEST(WindowChrome, CentresOnTheWorkArea) {
    Point p = CentreOn({0, 0, 1280, 1024}, kWindowWidth, kWindowHeight);
    EXPECT_EQ(p.x, 90);
    EXPECT_EQ(p.y, 177);
    // This work area starts at x 1920 and y 30, so a result that ignored the area's origin would
    // fail here while passing the first case.
    p = CentreOn({1920, 30, 1600, 870}, kWindowWidth, kWindowHeight);
    EXPECT_EQ(p.x, 2170);
    EXPECT_EQ(p.y, 130);
}

TEST(WindowChrome, MenuTextsBecomeGtkMnemonics) {
    EXPECT_EQ(MnemonicLabel(kAboutItemText), "关于Varkoth(_A)...");
    // A doubled "&&" becomes one literal "&" and a literal "_" is doubled, since GTK reads a
    // single underscore as the mnemonic marker; text with neither passes unchanged.
    EXPECT_EQ(MnemonicLabel("a && b_c"), "a & b__c");
    EXPECT_EQ(MnemonicLabel("plain"), "plain");
}

}  // namespace
}  // namespace varkoth
