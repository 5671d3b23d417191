// A 7z package whose header declares one entry of any size over a few bytes
// of (undecodable) LZMA2 data: what a package that unpacks to more than a
// disk holds looks like before it is unpacked, made in microseconds.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <string>

namespace varkoth::test {

namespace seven_zip_detail {

inline std::uint32_t Crc32(const std::string& data) {
    return lzma_crc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0);
}

inline void Little(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// 7z's variable-length number: 0xFF and eight bytes holds any value.
inline void Number(std::string& out, std::uint64_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
        return;
    }
    out.push_back(static_cast<char>(0xFF));
    Little(out, value, 8);
}

}  // namespace seven_zip_detail

inline std::string SevenZipDeclaring(std::uint64_t unpackSize,
                                     const std::string& name = "big.bin") {
    using namespace seven_zip_detail;
    const std::string packed(16, '\0');
    std::string header;
    header += '\x01';   // Header
    header += '\x04';   // MainStreamsInfo
    header += '\x06';   // PackInfo
    Number(header, 0);  // pack position
    Number(header, 1);  // one pack stream
    header += '\x09';   // Size
    Number(header, packed.size());
    header += '\x00';   // End
    header += '\x07';   // UnPackInfo
    header += '\x0B';   // Folder
    Number(header, 1);  // one folder
    header += '\x00';   // not external
    Number(header, 1);  // one coder
    header += '\x21';   // 1-byte id, has properties
    header += '\x21';   // LZMA2
    Number(header, 1);  // properties size
    header += '\x18';   // dictionary
    header += '\x0C';   // CodersUnPackSize
    Number(header, unpackSize);
    header += '\x00';   // End
    header += '\x08';   // SubStreamsInfo: one stream a folder
    header += '\x00';   // End
    header += '\x00';   // End of MainStreamsInfo
    header += '\x05';   // FilesInfo
    Number(header, 1);  // one file
    header += '\x11';   // Name
    std::string names;
    names += '\x00';  // not external
    for (char c : name) {
        names += c;
        names += '\x00';
    }
    names += std::string(2, '\0');
    Number(header, names.size());
    header += names;
    header += '\x00';  // End of FilesInfo
    header += '\x00';  // End of Header

    std::string start;
    Little(start, packed.size(), 8);  // next header offset
    Little(start, header.size(), 8);  // next header size
    Little(start, Crc32(header), 4);
    std::string out = "7z\xBC\xAF\x27\x1C";
    out += '\x00';
    out += '\x04';
    Little(out, Crc32(start), 4);
    return out + start + packed + header;
}

}  // namespace varkoth::test
