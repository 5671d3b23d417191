/*
 * Holds the acceptance rule for serials, the first-wins choice among offered drives, and the
 * clean-up of raw descriptor serials. DescriptorSerial tries a hexadecimal reading first and falls
 * back to the printable text; it then swaps characters in pairs and trims the blanks.
 */
#include "identity/drive_choice.h"

#include <optional>
#include <utility>

namespace varkoth {

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsPrintable(unsigned char c) {
    return c >= 0x20 && c <= 0x7e;
}

int HexValue(char c) {
    if (c == ' ')
        return 0;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two digits to a character; an odd last digit is dropped.
std::optional<std::string> DecodeHex(std::string_view raw) {
    std::string out;
    // Every character is checked before any pair is decoded, so one non-hex character anywhere
    // rejects the whole text.
    for (char c : raw)
        if (HexValue(c) < 0)
            return std::nullopt;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        auto c = static_cast<unsigned char>(HexValue(raw[i]) * 16 + HexValue(raw[i + 1]));
        if (c != 0 && !IsPrintable(c))
            return std::nullopt;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string PrintableAsIs(std::string_view raw) {
    for (char c : raw)
        if (!IsPrintable(static_cast<unsigned char>(c)))
            return {};
    return std::string(raw);
}

}  // namespace

bool SerialAccepted(std::string_view serial) {
    // A serial with leading blanks still passes when its twentieth character is a letter or digit;
    // an empty serial never passes.
    return (!serial.empty() && IsAsciiAlnum(serial[0])) ||
           (serial.size() >= 20 && IsAsciiAlnum(serial[19]));
}

bool ChosenDrive::Offer(const DriveTexts& drive) {
    // An accepted serial is never empty, so a non-empty stored serial shows that a drive has
    // already been chosen.
    if (!texts_.serial.empty() || !SerialAccepted(drive.serial))
        return false;
    texts_ = drive;
    return true;
}

std::string TrimBlanks(std::string_view text) {
    std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(begin, end - begin + 1));
}

std::string DescriptorSerial(std::string_view raw) {
    // Raw "1234" decodes to bytes 0x12 and 0x34, which are not printable, so the printable "1234"
    // is kept and the pair swap makes it "2143".
    std::string text = DecodeHex(raw).value_or(PrintableAsIs(raw));
    // Pairs of characters come swapped; an odd last character stays put.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        std::swap(text[i], text[i + 1]);
    text = text.substr(0, text.find('\0'));
    return TrimBlanks(text);
}

}  // namespace varkoth
