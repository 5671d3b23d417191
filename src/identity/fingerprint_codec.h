// The fingerprint suffix of the account requests, both ways: the launcher
// composes it, the operator's web service (and the stand-in server) decodes
// it. Pure functions, safe from any thread.
//
// Data = number "|" serial "|" model. Serial and model lose their blanks, and
// every character that could change what a query does ("|" included) becomes
// "~", so the scrambled text holds only letters, digits, "-", ".", "_", "~"
// and "|": it travels in an address without escaping. The substitution maps
// that alphabet onto itself; the reordering moves position i to
// (i * step + n / 3) mod n, step being the first number from 7 up that shares
// no factor with the length n. Check = MD5 hex of the scrambled text followed
// by the check constant.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

struct FingerprintFields {
    std::string number;
    std::string serial;
    std::string model;
};

// "number|serial|model" with the texts cleaned as described above.
std::string FingerprintData(const FingerprintFields& fields);

std::string ScrambleFingerprint(std::string_view data);
std::string ReorderFingerprint(std::string_view scrambled);
std::string FingerprintCheck(std::string_view scrambled, std::string_view key);

// "&qev=2&qedata=" + transported + "&qeasc=" + check.
std::string FingerprintSuffix(const FingerprintFields& fields, std::string_view key);

enum class FingerprintDecodeError {
    kNone,
    kForeignCharacter,  // a character the substitution never produces
    kCheckMismatch,     // wrong check value (or another check constant)
    kBadShape,          // not three fields separated by "|"
};

struct DecodedFingerprint {
    FingerprintDecodeError error = FingerprintDecodeError::kNone;
    FingerprintFields fields;  // set when error is kNone
    bool ok() const { return error == FingerprintDecodeError::kNone; }
};

// The values of "qedata" and "qeasc" as received.
DecodedFingerprint DecodeFingerprint(std::string_view qedata, std::string_view qeasc,
                                     std::string_view key);

}  // namespace varkoth
