/*
 * Copies the text and overwrites each control byte in place, so the length stays the same.
 */
#include "core/printable.h"

namespace varkoth {

std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (IsControlByte(c))
            c = '?';
    return out;
}

}  // namespace varkoth
