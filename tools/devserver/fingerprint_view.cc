#include "fingerprint_view.h"

namespace varkoth::devserver {

FingerprintView ViewFingerprint(const QueryFields& fields, const std::string& key) {
    FingerprintView view;
    const std::string* data = FindValue(fields, "qedata");
    const std::string* check = FindValue(fields, "qeasc");
    if (data == nullptr) {
        return view;
    }
    view.present = true;
    if (check == nullptr) {
        view.problem = "no qeasc";
        return view;
    }
    // Decoding comes with the launcher's fingerprint codec.
    (void)key;
    view.problem = "decoder not available";
    return view;
}

}  // namespace varkoth::devserver
