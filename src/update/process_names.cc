#include "update/process_names.h"

namespace varkoth {

// Placeholders until the update run lands.
void KillProcessesByName(Processes&, const std::string&) {}
int FindProcessId(Processes&, const std::string&) {
    return 0;
}

}  // namespace varkoth
