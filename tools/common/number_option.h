// Reading numeric command-line options of the project's tools.
#pragma once

#include <cstdlib>

namespace varkoth::tools {

// The whole text is a decimal number within [low, high]: stores it in *out.
// Anything else (empty, trailing characters, out of range) leaves *out alone.
inline bool ParseNumber(const char* text, long long low, long long high, long long* out) {
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

}  // namespace varkoth::tools
