#include "archive/extract_package.h"

namespace varkoth {

// Placeholder until extraction lands.
int ExtractPackage(const std::string&, const std::string&) {
    return 9;
}

}  // namespace varkoth
