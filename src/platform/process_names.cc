/*
 * Matches process table entries by comm or by argv0Name against a name, taking one listing per
 * call. Killing compares ignoring ASCII case and goes on after any failed kill; the lookup
 * compares byte for byte and returns the first match.
 */
#include "platform/process_names.h"

#include <algorithm>

namespace varkoth {

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    // ranges::equal also requires equal lengths, so "App" and "app2" never match.
    return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace

void KillProcessesByName(Processes& processes, const std::string& name) {
    for (const ProcessEntry& e : processes.List()) {
        if (SameIgnoringCase(e.comm, name) || SameIgnoringCase(e.argv0Name, name))
            processes.Kill(e.pid);
    }
}

int FindProcessId(Processes& processes, const std::string& name) {
    for (const ProcessEntry& e : processes.List()) {
        if (e.comm == name || e.argv0Name == name)
            return e.pid;
    }
    return 0;
}

}  // namespace varkoth
