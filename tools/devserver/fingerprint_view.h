// What the operator sees of the machine fingerprint that account requests
// carry ("&qev=2&qedata=...&qeasc=..."): the disk number, serial and model
// after undoing the launcher's scrambling, and whether the check value holds.
#pragma once

#include <string>

#include "query_text.h"

namespace varkoth::devserver {

struct FingerprintView {
    bool present = false;  // the request carried qedata
    bool valid = false;    // decoded and the check value matched
    std::string diskNumber;
    std::string serial;
    std::string model;
    std::string problem;  // why it is not valid
};

FingerprintView ViewFingerprint(const QueryFields& fields, const std::string& key);

}  // namespace varkoth::devserver
