/*
 * Turns IDENTIFY words into text and picks out the serial and the model.
 */
#include "identity/identify_text.h"

namespace varkoth {

namespace {

bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::string IdentifyText(std::span<const std::uint8_t, kIdentifyBytes> data, int firstWord,
                         int lastWord) {
    std::string text;
    for (int word = firstWord; word <= lastWord; ++word) {
        // A word whose bytes are 0x42 then 0x41 comes out as "AB".
        text.push_back(static_cast<char>(data[2 * word + 1]));
        text.push_back(static_cast<char>(data[2 * word]));
    }
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && IsWhiteSpace(text.back()))
        text.pop_back();
    return text;
}

DriveTexts IdentifyDriveTexts(std::span<const std::uint8_t, kIdentifyBytes> data) {
    // Ten words give a 20-character serial and twenty words a 40-character model, before trimming.
    return {IdentifyText(data, 10, 19), IdentifyText(data, 27, 46)};
}

}  // namespace varkoth
