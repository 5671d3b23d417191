// The disk probes of the machine fingerprint on Linux. Each probe walks its
// disks in order and offers every answering drive to the ChosenDrive; the
// first accepted drive wins. A disk that cannot be opened or does not answer
// is passed over silently. The device and sysfs folders are parameters so
// tests can give a fake tree.
#pragma once

#include <string>
#include <vector>

#include "identity/drive_choice.h"

namespace varkoth {

struct DiskRoots {
    std::string dev = "/dev";
    std::string sys = "/sys";
};

// ATA IDENTIFY DEVICE through SG_IO (ATA PASS-THROUGH 16) on <dev>/sda to
// <dev>/sdp. Answers only where the process may send raw commands (root or
// CAP_SYS_RAWIO); the texts come from the IDENTIFY data.
void ProbeAtaIdentify(const DiskRoots& roots, ChosenDrive& chosen);

// Without rights: the first 16 disks of <sys>/block (see SysfsDisks). The
// model is device/model; the serial is device/serial (NVMe), serial (virtio)
// or the unit serial page device/vpd_pg80 (SCSI and SATA), cleaned as the
// storage descriptor's serial always was (DescriptorSerial).
void ProbeSysfs(const DiskRoots& roots, ChosenDrive& chosen);

// The names below <sys>/block that can be disks (no loop, RAM, mapper, RAID,
// optical, floppy or network block devices), shorter names first, then in
// name order: sda, sdb, vda, sdaa, nvme0n1.
std::vector<std::string> SysfsDisks(const std::string& sysRoot);

}  // namespace varkoth
