// The measured process's own figures from /proc/self/status. Header only.
#pragma once

#include <fstream>
#include <string>

namespace varkoth::bench {

// A "Name:   123 kB" field of /proc/self/status in KiB, or -1.
inline long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

}  // namespace varkoth::bench
