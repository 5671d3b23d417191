#include "webbridge/command_argument.h"

namespace varkoth {

bool AcceptArgument(Launcher& launcher, const std::string& command, const std::string& argument,
                    std::size_t limit) {
    if (argument.size() <= limit)
        return true;
    launcher.WriteJournal("Refused long argument of " + command);
    return false;
}

std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (IsControlByte(c))
            c = '?';
    return out;
}

}  // namespace varkoth
