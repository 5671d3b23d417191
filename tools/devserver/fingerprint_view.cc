/*
 * Turns the qedata and qeasc query fields of an account request into a FingerprintView. Both
 * fields go with the check constant to DecodeFingerprint, and each decode outcome becomes either
 * the decoded disk number, serial and model or a readable problem.
 */
#include "fingerprint_view.h"

#include "identity/fingerprint_codec.h"

namespace varkoth::devserver {

FingerprintView ViewFingerprint(const QueryFields& fields, const std::string& key) {
    FingerprintView view;
    const std::string* data = FindValue(fields, "qedata");
    const std::string* check = FindValue(fields, "qeasc");
    // With no qedata the view stays not present and not valid, and the problem stays empty.
    if (data == nullptr) {
        return view;
    }
    view.present = true;
    // qedata without qeasc counts as present but invalid.
    if (check == nullptr) {
        view.problem = "no qeasc";
        return view;
    }
    DecodedFingerprint decoded = DecodeFingerprint(*data, *check, key);
    switch (decoded.error) {
        case FingerprintDecodeError::kNone:
            view.valid = true;
            view.diskNumber = decoded.fields.number;
            view.serial = decoded.fields.serial;
            view.model = decoded.fields.model;
            break;
        case FingerprintDecodeError::kForeignCharacter:
            view.problem = "qedata holds a character the launcher never sends";
            break;
        case FingerprintDecodeError::kCheckMismatch:
            view.problem = "qeasc does not match (another check constant?)";
            break;
        case FingerprintDecodeError::kBadShape:
            view.problem = "qedata is not number|serial|model";
            break;
    }
    return view;
}

}  // namespace varkoth::devserver
