// The packaging tool of this build run as the tests' operator would: its
// exit code, and what it said on standard error (its output goes nowhere).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace varkoth::test {

inline int RunMkPackage(std::vector<std::string> args, std::string* errors) {
    args.insert(args.begin(), std::string(VARKOTH_BIN_DIR) + "/varkoth-mkpackage");
    CommandResult result = RunCommand(args, CommandStream::kErrors);
    *errors = std::move(result.output);
    return result.exitCode;
}

}  // namespace varkoth::test
