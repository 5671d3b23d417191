/*
 * Tests ShapeRuns, which turns a pixel view into runs of pixels that are not the key colour, row
 * by row. Row and RunsOfRow build one-row RGB views from 0xRRGGBB values. The cases cover the
 * colour tolerance, where runs start and end, views with several rows, padding and a fourth
 * channel, and malformed views. A run is {first column, column past the last, row}.
 */
#include "window/window_shape.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace varkoth {
namespace {

// One row of RGB pixels from 0xRRGGBB values.
std::vector<std::uint8_t> Row(std::initializer_list<std::uint32_t> colours) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t c : colours) {
        // Bytes go in red, green, blue order, the value's high byte first.
        bytes.push_back(static_cast<std::uint8_t>(c >> 16));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    return bytes;
}

std::vector<RowRun> RunsOfRow(const std::vector<std::uint8_t>& row) {
    int width = static_cast<int>(row.size() / 3);
    // The view is data, width, height, bytes per row and bytes per pixel; here a row is exactly
    // the pixels' bytes.
    return ShapeRuns({row.data(), width, 1, row.size(), 3});
}

TEST(WindowShape, KeyColourWithinToleranceIsOutside) {
    // Red and blue must be 255 (255 + 16 is capped); green 0 to 16.
    struct Case {
        std::uint32_t colour;
        bool outside;
    } cases[] = {{0xFF00FF, true},  {0xFF10FF, true},  {0xFF11FF, false},
                 {0xFE00FF, false}, {0xFF00FE, false}, {0x000000, false}};
    for (const Case& c : cases) {
        auto runs = RunsOfRow(Row({c.colour}));
        EXPECT_EQ(runs.empty(), c.outside) << std::hex << c.colour;
    }
}

TEST(WindowShape, MaximalRunsPerRowLeftToRight) {
    const std::uint32_t k = 0xFF00FF, a = 0x102030;
    // Runs end one past their last column: the first two pixels give {0, 2, 0}, the lone a at
    // index 4 gives {4, 5, 0}, and the three at the end give {6, 9, 0}.
    auto runs = RunsOfRow(Row({a, a, k, k, a, k, a, a, a}));
    EXPECT_EQ(runs, (std::vector<RowRun>{{0, 2, 0}, {4, 5, 0}, {6, 9, 0}}));
    EXPECT_TRUE(RunsOfRow(Row({k, k, k})).empty());
}

TEST(WindowShape, RowsTopToBottomWithStrideAndAlpha) {
    // Two rows of RGBA with 4 padding bytes per row; alpha is ignored.
    const std::uint8_t K[] = {255, 0, 255, 0}, A[] = {1, 2, 3, 255};
    std::vector<std::uint8_t> pixels;
    const std::vector<std::vector<const std::uint8_t*>> rows{{K, A, A}, {A, K, K}};
    for (const auto& row : rows) {
        for (const std::uint8_t* p : row)
            pixels.insert(pixels.end(), p, p + 4);
        // The padding bytes are not the key colour; the stride of 16 keeps them from being read as
        // pixels.
        pixels.insert(pixels.end(), 4, 0xEE);
    }
    // Rows are 3 pixels of 4 bytes plus 4 padding bytes, so 16 per row; K has alpha 0 and A alpha
    // 255, yet only the colour decides, giving {1, 3, 0} and {0, 1, 1}.
    auto runs = ShapeRuns({pixels.data(), 3, 2, 16, 4});
    EXPECT_EQ(runs, (std::vector<RowRun>{{1, 3, 0}, {0, 1, 1}}));
}

TEST(WindowShape, MalformedViewGivesNoRuns) {
    std::vector<std::uint8_t> row = Row({0x101010, 0x101010});
    EXPECT_TRUE(ShapeRuns({nullptr, 2, 1, 6, 3}).empty());
    EXPECT_TRUE(ShapeRuns({row.data(), 2, 1, 5, 3}).empty());  // stride shorter than a row
    // A zero width is malformed too, even with a valid buffer.
    EXPECT_TRUE(ShapeRuns({row.data(), 0, 1, 6, 3}).empty());
}

}  // namespace
}  // namespace varkoth
