// The message record exchanged with the hall's message library, both ways:
// the message type and the payload length as little-endian signed 32-bit
// numbers, then the payload. A record is 8 + length bytes; a payload holds at
// most 65536 bytes. Header-only: the substitute message library and the hall
// simulator build the same records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace varkoth {

inline constexpr std::size_t kHallHeaderBytes = 8;
inline constexpr std::size_t kMaxHallPayload = 65536;

struct HallRecordHeader {
    std::int32_t type = 0;
    std::int32_t length = 0;
};

inline void PutLittleEndian32(std::int32_t value, unsigned char* out) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

inline std::int32_t GetLittleEndian32(const unsigned char* in) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// The record of one message; nullopt when the payload is too long. The
// record is sized for its payload, so nothing is ever written past it.
inline std::optional<std::vector<unsigned char>> MakeHallRecord(std::int32_t type,
                                                                const void* payload,
                                                                std::size_t length) {
    if (length > kMaxHallPayload)
        return std::nullopt;
    std::vector<unsigned char> record(kHallHeaderBytes + length);
    PutLittleEndian32(type, record.data());
    PutLittleEndian32(static_cast<std::int32_t>(length), record.data() + 4);
    if (length != 0)
        std::memcpy(record.data() + kHallHeaderBytes, payload, length);
    return record;
}

// The header of a record of at least kHallHeaderBytes bytes.
inline HallRecordHeader ReadHallRecordHeader(const void* record) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    return {GetLittleEndian32(bytes), GetLittleEndian32(bytes + 4)};
}

// A record of `size` bytes whose header announces exactly its payload.
inline bool HallRecordIsWhole(const void* record, std::size_t size) {
    if (record == nullptr || size < kHallHeaderBytes || size > kHallHeaderBytes + kMaxHallPayload)
        return false;
    HallRecordHeader header = ReadHallRecordHeader(record);
    return header.length >= 0 && static_cast<std::size_t>(header.length) == size - kHallHeaderBytes;
}

}  // namespace varkoth
