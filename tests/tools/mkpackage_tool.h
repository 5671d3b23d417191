// The packaging tool of this build run as the tests' operator would: its
// exit code, and what it said on standard error (its output goes nowhere).
#pragma once

#include <glib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace varkoth::test {

inline int RunMkPackage(std::vector<std::string> args, std::string* errors) {
    args.insert(args.begin(), std::string(VARKOTH_BIN_DIR) + "/varkoth-mkpackage");
    std::vector<gchar*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    gchar* err = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                      nullptr, &err, &status, nullptr))
        return -1;
    *errors = err != nullptr ? err : "";
    g_free(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace varkoth::test
