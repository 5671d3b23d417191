#include "webbridge/progress.h"

namespace varkoth {

// Placeholders until the page bridge lands.
void Progress(Launcher&, const std::string&, int, int) {}
void ProgressMessage(Launcher&, int) {}

}  // namespace varkoth
