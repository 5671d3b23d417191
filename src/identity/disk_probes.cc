/*
 * Reads the serial and model of up to sixteen disks in two ways and hands each result to a
 * ChosenDrive: the first way sends ATA IDENTIFY DEVICE through the SCSI generic ioctl, the second
 * reads sysfs attribute files. ChosenDrive::Offer makes the choice, so an earlier probe and an
 * earlier disk win. Every open, read or ioctl failure becomes an empty optional, and that disk is
 * passed over.
 */
#include "identity/disk_probes.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "identity/identify_text.h"

namespace varkoth {

namespace {

constexpr int kMaxDisks = 16;
constexpr std::size_t kMaxSysfsText = 4096;

std::optional<std::array<std::uint8_t, kIdentifyBytes>> AtaIdentify(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a device that is not ready; a failed open skips
    // the disk.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::array<std::uint8_t, kIdentifyBytes> data{};
    // ATA PASS-THROUGH (16): PIO data-in, one 512-byte block from the device,
    // command IDENTIFY DEVICE (0xEC).
    unsigned char cdb[16] = {0x85, 4 << 1, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xec, 0};
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.dxfer_len = static_cast<unsigned int>(data.size());
    io.dxferp = data.data();
    // SG_IO timeouts are in milliseconds, so this gives a silent drive ten seconds.
    io.timeout = 10000;
    // The ioctl must succeed and the driver, transport and device status must all report OK;
    // otherwise the disk is skipped.
    bool answered = ::ioctl(fd, SG_IO, &io) == 0 && (io.info & SG_INFO_OK_MASK) == SG_INFO_OK;
    ::close(fd);
    if (!answered)
        return std::nullopt;
    return data;
}

std::optional<std::string> ReadSysfsText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(kMaxSysfsText, '\0');
    // At most 4096 bytes are read, and gcount shrinks the buffer to what arrived; binary mode
    // keeps NUL bytes as they are.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The unit serial number page: a 4-byte header whose bytes 2 and 3 hold the
// length of the serial that follows.
std::optional<std::string> UnitSerialPage(const std::filesystem::path& path) {
    std::optional<std::string> page = ReadSysfsText(path);
    // Byte 1 must be the page code 0x80; a shorter file or another page yields nothing.
    if (!page || page->size() < 4 || static_cast<unsigned char>((*page)[1]) != 0x80)
        return std::nullopt;
    std::size_t length =
        static_cast<unsigned char>((*page)[2]) * 256u + static_cast<unsigned char>((*page)[3]);
    // A header of 00 80 00 08 gives length 8; substr stops at the end of the text, so a larger
    // length returns only the shorter rest.
    return page->substr(4, length);
}

bool CanBeDisk(std::string_view name) {
    // These are prefix tests, so "sr" also drops sr0 and "md" drops any name that starts with
    // those two letters.
    for (std::string_view skip : {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"})
        if (name.starts_with(skip))
            return false;
    return !name.empty() && name[0] != '.';
}

}  // namespace

void ProbeAtaIdentify(const DiskRoots& roots, ChosenDrive& chosen) {
    for (int drive = 0; drive < kMaxDisks; ++drive) {
        std::string path = roots.dev + "/sd" + static_cast<char>('a' + drive);
        if (auto data = AtaIdentify(path))
            chosen.Offer(IdentifyDriveTexts(*data));
    }
}

std::vector<std::string> SysfsDisks(const std::string& sysRoot) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sysRoot + "/block", ec)) {
        std::string name = entry.path().filename().string();
        if (CanBeDisk(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Length decides first, so sdz sorts before sdaa; plain name order would put sdaa first.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    if (names.size() > kMaxDisks)
        names.resize(kMaxDisks);
    return names;
}

void ProbeSysfs(const DiskRoots& roots, ChosenDrive& chosen) {
    for (const std::string& name : SysfsDisks(roots.sys)) {
        std::filesystem::path disk = std::filesystem::path(roots.sys) / "block" / name;
        std::optional<std::string> model = ReadSysfsText(disk / "device" / "model");
        std::optional<std::string> serial = ReadSysfsText(disk / "device" / "serial");
        if (!serial)
            serial = ReadSysfsText(disk / "serial");
        if (!serial)
            serial = UnitSerialPage(disk / "device" / "vpd_pg80");
        // A drive with a model but no serial still reaches Offer, which refuses its empty serial.
        if (!model && !serial)
            continue;
        std::string modelText = model.value_or(std::string());
        // The model is cut at its first NUL and trimmed; the serial goes through the descriptor
        // clean-up.
        chosen.Offer({DescriptorSerial(serial.value_or(std::string())),
                      TrimBlanks(modelText.substr(0, modelText.find('\0')))});
    }
}

}  // namespace varkoth
