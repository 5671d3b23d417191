/*
 * The limit is inclusive: a 1999-byte argument passes the default check and a 2000-byte one is
 * refused.
 */
#include "webbridge/command_argument.h"

namespace varkoth {

bool AcceptArgument(Launcher& launcher, const std::string& command, const std::string& argument,
                    std::size_t limit) {
    if (argument.size() <= limit)
        return true;
    launcher.WriteJournal("Refused long argument of " + command);
    return false;
}

}  // namespace varkoth
