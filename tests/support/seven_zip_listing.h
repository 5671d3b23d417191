// What 7zz's own technical listing ("7zz l -slt") says of a package: each
// file that holds data with the solid block (7z folder) it lies in, in the
// listing's order. The tests' reference for the layout the launcher reads.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace varkoth::test {

inline std::vector<std::pair<std::string, std::uint64_t>> BlocksSeenBy7zz(
    const std::string& package) {
    const std::string text = RunCommand({"7zz", "l", "-slt", package}).output;
    const auto start = text.find("----------");
    std::istringstream lines(start == std::string::npos ? std::string() : text.substr(start));
    std::vector<std::pair<std::string, std::uint64_t>> blocks;
    std::string line, path;
    while (std::getline(lines, line)) {
        if (line.rfind("Path = ", 0) == 0)
            path = line.substr(7);
        if (line.rfind("Block = ", 0) == 0 && line.size() > 8)
            blocks.emplace_back(path, std::stoull(line.substr(8)));
    }
    return blocks;
}

}  // namespace varkoth::test
