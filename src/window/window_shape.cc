/*
 * Turns a shape picture into per-row runs of window pixels. The key byte and the tolerance byte of
 * each channel give an inclusive range. A pixel is outside the window only when its first three
 * channels all fall in their ranges. Each row is scanned once, alternating between skipping
 * outside pixels and collecting one run of inside pixels.
 */
#include "window/window_shape.h"

#include <algorithm>

namespace varkoth {

namespace {

struct ChannelRange {
    int low = 0;
    int high = 0;
    bool Holds(int v) const { return v >= low && v <= high; }
};

ChannelRange RangeOf(std::uint32_t key, std::uint32_t tolerance, int shift) {
    int low = static_cast<int>((key >> shift) & 0xFF);
    // With the default key 0xFF00FF and tolerance 0x101010, red is 255..255 (capped), green 0..16
    // and blue 255..255.
    int high = std::min(255, low + static_cast<int>((tolerance >> shift) & 0xFF));
    return {low, high};
}

}  // namespace

std::vector<RowRun> ShapeRuns(const PixelView& picture, std::uint32_t key,
                              std::uint32_t tolerance) {
    std::vector<RowRun> runs;
    // A malformed view returns before any byte is read. A stride shorter than width times channels
    // would make rows overlap.
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0 ||
        picture.channels < 3 ||
        picture.rowStride < static_cast<std::size_t>(picture.width) * picture.channels)
        return runs;
    const ChannelRange red = RangeOf(key, tolerance, 16);
    const ChannelRange green = RangeOf(key, tolerance, 8);
    const ChannelRange blue = RangeOf(key, tolerance, 0);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.pixels + static_cast<std::size_t>(y) * picture.rowStride;
        int x = 0;
        while (x < picture.width) {
            auto outside = [&](int px) {
                const std::uint8_t* p = row + static_cast<std::size_t>(px) * picture.channels;
                return red.Holds(p[0]) && green.Holds(p[1]) && blue.Holds(p[2]);
            };
            while (x < picture.width && outside(x))
                ++x;
            int start = x;
            while (x < picture.width && !outside(x))
                ++x;
            // A row that ends in outside pixels leaves start equal to x after the last skip, so no
            // empty run is pushed.
            if (x > start)
                runs.push_back({start, x, y});
        }
    }
    return runs;
}

}  // namespace varkoth
