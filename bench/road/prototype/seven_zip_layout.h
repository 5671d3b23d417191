// Where a 7z archive keeps what a reader needs before the data: the 32-byte
// start header at offset 0 names the end header's place and size; an end
// header that is itself packed (kEncodedHeader, as 7-Zip writes by default)
// names the packed stream it comes from, which sits just before it. Together
// they are the archive's tail, which a reader must have before it can unpack
// the first entry. Pure functions over bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace varkoth::prototype {

constexpr std::uint64_t kStartHeaderSize = 32;

struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

inline std::uint64_t LittleEndian(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The end header's range, from the start header; nothing when the bytes are
// no 7z start header or the range lies outside fileSize.
inline std::optional<ByteRange> EndHeaderRange(std::string_view start, std::uint64_t fileSize) {
    static constexpr char kSignature[] = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C'};
    if (start.size() < kStartHeaderSize || start.substr(0, 6) != std::string_view(kSignature, 6))
        return std::nullopt;
    const std::uint64_t offset = LittleEndian(start, 12, 8);
    const std::uint64_t size = LittleEndian(start, 20, 8);
    if (offset > fileSize || size > fileSize || kStartHeaderSize + offset > fileSize - size)
        return std::nullopt;
    return ByteRange{kStartHeaderSize + offset, kStartHeaderSize + offset + size};
}

// A 7z NUMBER at pos (the count of leading 1 bits of the first byte is the
// count of bytes that follow, little-endian); advances pos.
inline std::optional<std::uint64_t> SevenZipNumber(std::string_view bytes, std::size_t& pos) {
    if (pos >= bytes.size())
        return std::nullopt;
    const unsigned first = static_cast<unsigned char>(bytes[pos++]);
    std::uint64_t value = 0;
    unsigned mask = 0x80;
    for (int i = 0; i < 8; ++i, mask >>= 1) {
        if ((first & mask) == 0)
            return value | static_cast<std::uint64_t>(first & (mask - 1)) << (8 * i);
        if (pos >= bytes.size())
            return std::nullopt;
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[pos++])) << (8 * i);
    }
    return value;
}

// The range of the archive a reader needs before the first entry: the end
// header and, when it is packed, its packed stream. Nothing when the end
// header cannot be read so.
inline std::optional<ByteRange> TailRange(std::string_view endHeader, ByteRange headerRange,
                                          std::uint64_t fileSize) {
    constexpr char kEncodedHeader = 0x17, kPackInfo = 0x06, kSize = 0x09;
    if (endHeader.empty() || endHeader[0] != kEncodedHeader)
        return headerRange;  // a plain header holds everything itself
    std::size_t pos = 1;
    if (endHeader.size() < 2 || endHeader[pos++] != kPackInfo)
        return std::nullopt;
    const auto packPos = SevenZipNumber(endHeader, pos);
    const auto streams = SevenZipNumber(endHeader, pos);
    if (!packPos || !streams || *streams > 64 || pos >= endHeader.size() ||
        endHeader[pos++] != kSize)
        return std::nullopt;
    std::uint64_t packed = 0;
    for (std::uint64_t i = 0; i < *streams; ++i) {
        const auto size = SevenZipNumber(endHeader, pos);
        if (!size || *size > fileSize)
            return std::nullopt;
        packed += *size;
    }
    const std::uint64_t begin = kStartHeaderSize + *packPos;
    if (*packPos > fileSize || begin + packed > headerRange.begin)
        return std::nullopt;
    return ByteRange{begin, headerRange.end};
}

}  // namespace varkoth::prototype
