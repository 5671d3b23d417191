/*
 * An address reaches the browser only after IsWebAddress accepts it; a refused one is journaled in
 * printable form.
 */
#include "webbridge/open_address.h"

#include "webbridge/command_argument.h"

namespace varkoth {

void OpenAddress(Launcher& launcher, const std::string& address) {
    if (!IsWebAddress(address)) {
        launcher.WriteJournal("Refused address " + Printable(address));
        return;
    }
    launcher.platform.shell.OpenUri(address);
}

}  // namespace varkoth
