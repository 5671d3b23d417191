// Turning the page's start parameters into an argument vector for the game.
//
// The game is a Windows program: its parameters text is split into arguments
// the way Windows' CommandLineToArgvW splits the part of a command line after
// the program name, so the game sees the same arguments under the runner as it
// would on Windows. No shell ever sees the text. Plain functions, any thread.
#pragma once

#include <string>
#include <vector>

namespace varkoth {

// Blanks and tabs outside quotes separate arguments. A backslash is literal
// unless a run of them ends at a '"': 2n backslashes then '"' give n
// backslashes and toggle quoting, 2n+1 give n backslashes and a literal '"'.
// Inside quotes, three quotes in a row (counting the one that opened) yield
// one literal '"'. An empty or blank text gives no argument; "" gives one
// empty argument.
std::vector<std::string> SplitCommandLine(const std::string& text);

// True when the file starts with the bytes "MZ" (a Windows executable).
bool IsWindowsExecutable(const std::string& path);

// The vector that starts the executable with these arguments: through the
// runner ([runner, exe, args...]) for a Windows executable, directly
// ([exe, args...]) for anything else (a native build, a script).
std::vector<std::string> GameArgv(const std::string& runner, const std::string& exePath,
                                  const std::vector<std::string>& args);

}  // namespace varkoth
