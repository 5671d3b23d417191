#include "identity/fingerprint.h"

namespace varkoth {

// Placeholder until the fingerprint lands.
void StartFingerprintThread(Launcher&) {}

}  // namespace varkoth
