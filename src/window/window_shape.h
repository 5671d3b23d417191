// The window's outline from its shape picture: every pixel whose colour lies
// within the key colour plus the tolerance (per channel, capped at 255) is
// outside the window; every maximal run of other pixels in a row is one
// rectangle of height 1, rows from top to bottom, runs from left to right.
// Pure computation over a pixel buffer; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varkoth {

struct RowRun {
    int x0 = 0;  // first pixel inside
    int x1 = 0;  // one past the last pixel inside
    int y = 0;
    bool operator==(const RowRun&) const = default;
};

// 8-bit channels in the order red, green, blue (a fourth channel, when
// channels is 4, is ignored). rowStride is the distance between rows in bytes.
struct PixelView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t rowStride = 0;
    int channels = 3;
};

inline constexpr std::uint32_t kShapeKeyColour = 0xFF00FF;
inline constexpr std::uint32_t kShapeTolerance = 0x101010;

// Colours are 0xRRGGBB. An empty or malformed view gives no runs.
std::vector<RowRun> ShapeRuns(const PixelView& picture, std::uint32_t key = kShapeKeyColour,
                              std::uint32_t tolerance = kShapeTolerance);

}  // namespace varkoth
