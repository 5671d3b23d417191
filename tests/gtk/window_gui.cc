// The launcher's window under a real window manager: shape, picture (also
// on a desktop scaled by 2), place, title and icon, the drag and click areas
// at their edges, the keys, the window menu with the About box, and the
// system close.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <string>

#include "launcher_fixture.h"
#include "window/window_chrome.h"

namespace varkoth::test {
namespace {

constexpr const char* kPlainPage =
    "<body style='margin:0;background:#22aa66'>"
    "<a target='_blank' href='http://news.example.test/a?b=1'"
    " style='display:block;width:200px;height:100px'>news</a>"
    "<script>document.addEventListener('keydown',function(e){report('key:'+e.key);});"
    "window.onload=function(){report('loaded');};</script></body>";

struct Picture {
    explicit Picture(const char* file) : pixbuf(gdk_pixbuf_new_from_file(file, nullptr)) {}
    ~Picture() {
        if (pixbuf != nullptr)
            g_object_unref(pixbuf);
    }
    Pixel At(int x, int y) const {
        const guint8* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                          x * gdk_pixbuf_get_n_channels(pixbuf);
        return {p[0], p[1], p[2]};
    }
    GdkPixbuf* pixbuf;
};

// The shape rule: within the key colour plus the tolerance is outside.
bool Outside(const Pixel& p) {
    return p.r == 255 && p.g <= 16 && p.b == 255;
}

TEST(Pictures, ShapeLeavesTopAndBottomRowsOutsideAndHoldsEveryClickAreaAndTheView) {
    Picture shape(VARKOTH_DATA_DIR "/shape.png"), background(VARKOTH_DATA_DIR "/background.png");
    ASSERT_NE(shape.pixbuf, nullptr);
    ASSERT_NE(background.pixbuf, nullptr);
    for (GdkPixbuf* picture : {shape.pixbuf, background.pixbuf}) {
        ASSERT_EQ(gdk_pixbuf_get_width(picture), 1100);
        ASSERT_EQ(gdk_pixbuf_get_height(picture), 670);
    }
    auto inView = [](int px, int py) {
        return px >= kViewRect.x && px < kViewRect.x + kViewRect.width && py >= kViewRect.y &&
               py < kViewRect.y + kViewRect.height;
    };
    int cut = 0;  // outside pixels below the top row and above the bottom one
    for (int y = 0; y < 670; ++y) {
        for (int x = 0; x < 1100; ++x) {
            bool outside = Outside(shape.At(x, y));
            if (y == 0 || y == 669) {
                ASSERT_TRUE(outside) << x << "," << y;
            } else {
                cut += outside ? 1 : 0;
            }
            ASSERT_FALSE(Outside(background.At(x, y))) << x << "," << y;
            // A click area or the page cut away by the shape could not be used.
            if (ClickAt(x, y) != ChromeClick::None || inView(x, y)) {
                ASSERT_FALSE(outside) << x << "," << y;
            }
        }
    }
    EXPECT_GT(cut, 0) << "the outline is the bare rectangle";
}

TEST_F(LauncherTest, ShapedCentredWindowWithPictureTitleAndIconClosedByTheWindowManager) {
    ASSERT_NO_FATAL_FAILURE(Start(kPlainPage));
    EXPECT_EQ(x.Size(window), (ScreenPoint{1100, 670}));
    EXPECT_EQ(x.Origin(window), (ScreenPoint{90, 177}));  // centred on the 1280 x 1024 screen
    EXPECT_TRUE(x.HasIcon(window));

    // The page shows in the view's rectangle once the engine has drawn it.
    const Pixel pageColour{0x22, 0xaa, 0x66};
    ASSERT_TRUE(WaitUntil([&] {
        ScreenPoint p = At(296 + 375, 153 + 204);
        return x.Pixels(p.x, p.y, 1)[0] == pageColour;
    })) << "the page never appeared in the view";
    ScreenPoint o = At(0, 0);

    // Outside the shape the black root shows, inside it the background
    // picture: the top and bottom rows, the outline's corners, the banner's
    // tail and the crest's peak.
    Picture shape(VARKOTH_DATA_DIR "/shape.png"), background(VARKOTH_DATA_DIR "/background.png");
    const Pixel root{0, 0, 0};
    for (int y : {0, 1, 4, 12, 16, 36, 100, 300, 600, 640, 656, 664, 668, 669}) {
        std::vector<Pixel> row = x.Pixels(o.x, o.y + y, 1100);
        for (int i = 0; i < 1100; ++i) {
            if (y >= 153 && y <= 560 && i >= 296 && i <= 1045)
                continue;  // the page
            ASSERT_EQ(row[i], Outside(shape.At(i, y)) ? root : background.At(i, y))
                << i << "," << y;
        }
    }
    x.RequestClose(window);
    EXPECT_EQ(launcher->WaitForExit(), 0);
    EXPECT_NE(launcher->Journal().find("-CLose SC_CLOSE\n"), std::string::npos)
        << launcher->Journal();
}

// On a desktop scaled by 2 the skin is painted pixel for pixel from the
// picture rendered at twice the size, as sharp as the vector art, not the
// 1100 x 670 picture blown up; the outline is still the shape picture's.
TEST_F(LauncherTest, AtScaleTwoTheSkinIsPaintedFromTheDoubleSizePicture) {
    site.SetPage(kPlatformPath, kPlainPage);
    ASSERT_NO_FATAL_FAILURE(Launch(site.host(), {{"GDK_SCALE", "2"}}));
    ASSERT_TRUE(site.WaitForReport("loaded")) << launcher->Diagnostics();
    ASSERT_EQ(x.Size(window), (ScreenPoint{2200, 1340}));
    Picture sharp(VARKOTH_DATA_DIR "/background@2x.png"), shape(VARKOTH_DATA_DIR "/shape.png");
    ASSERT_NE(sharp.pixbuf, nullptr);

    // The screen of run_windowed.sh (1280 x 1024) shows a part of the window.
    constexpr ScreenPoint kScreen{1280, 1024};
    const Pixel root{0, 0, 0};
    int compared = 0;
    std::string differs;
    auto matches = [&] {
        const ScreenPoint o = x.Origin(window);
        const int x0 = std::max(0, o.x), x1 = std::min(kScreen.x, o.x + 2200);
        compared = 0;
        for (int sy = std::max(0, o.y); sy < std::min(kScreen.y, o.y + 1340); ++sy) {
            const int wy = (sy - o.y) / 2;  // in the window's own pixels
            std::vector<Pixel> row = x.Pixels(x0, sy, x1 - x0);
            for (int sx = x0; sx < x1; ++sx) {
                const int wx = (sx - o.x) / 2;
                if (wx >= kViewRect.x && wx < kViewRect.x + kViewRect.width && wy >= kViewRect.y &&
                    wy < kViewRect.y + kViewRect.height)
                    continue;  // the page
                const Pixel want = Outside(shape.At(wx, wy)) ? root : sharp.At(sx - o.x, sy - o.y);
                if (row[sx - x0] != want) {
                    differs = std::to_string(sx - o.x) + "," + std::to_string(sy - o.y);
                    return false;
                }
                ++compared;
            }
        }
        return true;
    };
    EXPECT_TRUE(WaitUntil(matches)) << "first difference at " << differs << " of the window";
    EXPECT_GT(compared, 200000) << "too little of the window is on the screen";
}

TEST_F(LauncherTest, ClickAreasActOnlyInsideTheirBoundsAndKeysReachThePageButEsc) {
    ASSERT_NO_FATAL_FAILURE(Start(kPlainPage));
    for (ScreenPoint outside :
         {At(989, 36), At(950, 35), At(988, 74), At(1081, 131), At(312, 100), At(313, 132)})
        Click(outside);
    Click(At(313, 100));  // link page 1
    PressKeys(window, "Escape Return");
    ASSERT_TRUE(site.WaitForReport("key:Enter"));
    EXPECT_FALSE(site.HasReport("key:Escape"));
    EXPECT_TRUE(launcher->Running());
    ASSERT_TRUE(WaitUntil([&] { return !launcher->BrowserAddresses().empty(); }))
        << "link page 1 never reached the browser";
    std::vector<std::string> opened = launcher->BrowserAddresses();
    ASSERT_EQ(opened.size(), 1u) << opened[0] << " / " << opened.back();
    EXPECT_EQ(opened[0].rfind(site.origin() + "/weiduan/link.aspx?kinds=1&", 0), 0u) << opened[0];

    Click(At(296 + 50, 153 + 50));  // a link of the page that wants a new window
    ASSERT_TRUE(WaitUntil([&] { return launcher->BrowserAddresses().size() == 2; }));
    EXPECT_EQ(launcher->BrowserAddresses()[1], "http://news.example.test/a?b=1");

    Click(At(988, 73));
    EXPECT_EQ(launcher->WaitForExit(), 0);
    EXPECT_NE(launcher->Journal().find("-CLose botton\n"), std::string::npos)
        << launcher->Journal();
}

TEST_F(LauncherTest, MinimiseAreaBesideTheCloseButtonIconifiesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Start(kPlainPage));
    for (ScreenPoint outside : {At(1000, 50), At(1040, 50), At(1020, 35), At(1020, 74)})
        Click(outside);
    EXPECT_FALSE(x.IsIconic(window));
    Click(At(1039, 73));
    EXPECT_TRUE(WaitUntil([&] { return x.IsIconic(window); })) << "the window was not minimised";
    EXPECT_TRUE(launcher->Running());
    x.RequestClose(window);
    EXPECT_EQ(launcher->WaitForExit(), 0);
}

TEST_F(LauncherTest, DragAreasHandTheMoveToTheWindowManager) {
    ASSERT_NO_FATAL_FAILURE(Start(kPlainPage));
    ScreenPoint start = x.Origin(window);
    Drag(At(946, 89), At(946 + 60, 89 + 40));  // top band, last pixel inside
    ASSERT_TRUE(WaitUntil([&] {
        return x.Origin(window) == ScreenPoint{start.x + 60, start.y + 40};
    })) << "the top band did not move the window";
    Drag(At(947, 89), At(947 + 50, 89 + 50));    // one pixel outside: nothing
    Drag(At(100, 600), At(100 - 30, 600 - 20));  // left band
    ASSERT_TRUE(WaitUntil([&] {
        return x.Origin(window) == ScreenPoint{start.x + 30, start.y + 20};
    })) << "moved to "
        << x.Origin(window).x << "," << x.Origin(window).y;
}

TEST_F(LauncherTest, WindowMenuOpensTheAboutBoxAndCloses) {
    ASSERT_NO_FATAL_FAILURE(Start(kPlainPage));
    Click(At(100, 300), 3);
    ASSERT_TRUE(x.WaitForPopUpMenu());
    TypeKeys("a");
    ::Window about = x.WaitForWindow(launcher->pid(), "关于Varkoth", true);
    ASSERT_NE(about, 0u) << "no About box";
    PressKeys(about, "Return");
    ASSERT_TRUE(x.WaitUntilGone(launcher->pid(), about));
    EXPECT_TRUE(launcher->Running());

    Click(At(600, 50), 3);  // the middle top block
    ASSERT_TRUE(x.WaitForPopUpMenu());
    TypeKeys("c");
    EXPECT_EQ(launcher->WaitForExit(), 0);
    EXPECT_NE(launcher->Journal().find("-CLose SC_CLOSE\n"), std::string::npos)
        << launcher->Journal();
}

}  // namespace
}  // namespace varkoth::test
