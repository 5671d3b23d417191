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
    for (char& c : out) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return out;
}

}  // namespace varkoth
