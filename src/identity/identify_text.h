// The text fields of ATA IDENTIFY data: 256 little-endian 16-bit words as the
// drive returns them, each word holding two characters, high byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "identity/drive_choice.h"

namespace varkoth {

inline constexpr std::size_t kIdentifyBytes = 512;

// Words first..last (inclusive) as text; trailing white space is cut off and
// a NUL character ends the text. Leading blanks stay: the acceptance rule
// looks at the first and the twentieth character.
std::string IdentifyText(std::span<const std::uint8_t, kIdentifyBytes> data, int firstWord,
                         int lastWord);

// Serial (words 10 to 19) and model (words 27 to 46).
DriveTexts IdentifyDriveTexts(std::span<const std::uint8_t, kIdentifyBytes> data);

}  // namespace varkoth
