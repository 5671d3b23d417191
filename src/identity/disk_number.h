// The nine-digit disk number of the chosen drive: the serial's characters
// folded into a signed 64-bit number that wraps on overflow, kept below
// 100000000 and lifted by the model's vendor offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varkoth {

// A serial beginning with "WD-W" loses its first five characters; "-" is
// skipped; digits count 0-9, letters 10-35 (either case), anything else 0.
// The remainder keeps the sign of the folded number. Offsets: "IBM-" 3e8,
// "MAXTOR"/"Maxtor" 4e8, "WDC " 5e8, else 6e8. The low 32 bits, signed.
std::int32_t DiskNumber(std::string_view serial, std::string_view model);

// Its decimal text.
std::string DiskNumberText(std::string_view serial, std::string_view model);

}  // namespace varkoth
