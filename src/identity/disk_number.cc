/*
 * Folds a drive serial into a decimal number and adds a vendor offset chosen from the model text;
 * DiskNumberText only formats the result.
 */
#include "identity/disk_number.h"

namespace varkoth {

namespace {

std::uint64_t CharacterValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint64_t>(c - '0');
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint64_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'z')
        return static_cast<std::uint64_t>(c - 'a' + 10);
    return 0;
}

// The tests run in this order, so a model that holds two vendor parts gets the offset of the first
// one found.
std::int64_t VendorOffset(std::string_view model) {
    auto has = [&](std::string_view part) { return model.find(part) != std::string_view::npos; };
    if (has("IBM-"))
        return 300000000;
    if (has("MAXTOR") || has("Maxtor"))
        return 400000000;
    if (has("WDC "))
        return 500000000;
    return 600000000;
}

}  // namespace

// Serial "AB-1" with a model containing "WDC ": the fold gives 10, then 10*10+11=111, skips the
// dash, then 1111; 1111 % 100000000 + 500000000 = 500001111.
std::int32_t DiskNumber(std::string_view serial, std::string_view model) {
    if (serial.starts_with("WD-W"))
        serial.remove_prefix(serial.size() < 5 ? serial.size() : 5);
    // Unsigned arithmetic wraps like the signed 64-bit number it stands for.
    std::uint64_t folded = 0;
    for (char c : serial) {
        if (c == '-')
            continue;
        folded = folded * 10 + CharacterValue(c);
    }
    std::int64_t number = static_cast<std::int64_t>(folded) % 100000000 + VendorOffset(model);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

std::string DiskNumberText(std::string_view serial, std::string_view model) {
    return std::to_string(DiskNumber(serial, model));
}

}  // namespace varkoth
