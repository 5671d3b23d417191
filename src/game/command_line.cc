/*
 * Builds the game's argument vector. SplitCommandLine turns the page's parameters text into
 * arguments in one left-to-right scan. GameArgv puts the runner in front only when the
 * executable's first two bytes are "MZ". Nothing here runs a shell or starts a process.
 */
#include "game/command_line.h"

#include <fstream>

namespace varkoth {

std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto blank = [&](std::size_t at) { return at < n && (text[at] == ' ' || text[at] == '\t'); };
    while (blank(i))
        ++i;
    while (i < n) {
        std::string arg;
        int quotes = 0;  // quotes seen since the last toggle; odd means inside quotes
        std::size_t backslashes = 0;
        while (i < n && !(blank(i) && quotes == 0)) {
            char c = text[i];
            if (c == '\\') {
                ++backslashes;
                arg += c;
                ++i;
                continue;
            }
            if (c == '"') {
                // Half the pending backslashes are dropped before the quote. For a\\\"b, the three
                // backslashes become two, and the odd count then turns the last one into a literal
                // quote, giving a\"b.
                arg.resize(arg.size() - backslashes / 2);
                if (backslashes % 2 == 1) {
                    arg.back() = '"';  // the odd backslash escapes the quote
                } else {
                    ++quotes;
                }
                backslashes = 0;
                ++i;
                // Quotes following this one: every third in a row is literal.
                while (i < n && text[i] == '"') {
                    if (++quotes == 3) {
                        arg += '"';
                        quotes = 0;
                    }
                    ++i;
                }
                // Two unescaped quotes mean the quoted part has closed, so quoting is off again. A
                // run of three, as in """, yields one literal quote with quoting off.
                if (quotes == 2)
                    quotes = 0;
                continue;
            }
            backslashes = 0;
            arg += c;
            ++i;
        }
        out.push_back(std::move(arg));
        while (blank(i))
            ++i;
    }
    return out;
}

bool IsWindowsExecutable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[2] = {};
    // A file that cannot be opened or has fewer than two bytes counts as not Windows, so GameArgv
    // starts it directly.
    return in.read(head, 2) && head[0] == 'M' && head[1] == 'Z';
}

std::vector<std::string> GameArgv(const std::string& runner, const std::string& exePath,
                                  const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (IsWindowsExecutable(exePath))
        argv.push_back(runner);
    argv.push_back(exePath);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace varkoth
