/*
 * Maps extraction result codes to the diagnostic text the update run journals; IsExtractResult
 * accepts codes 0, 1 and 3 to 9.
 */
#include "archive/extract_result.h"

namespace varkoth {

namespace {

// The number written after the output failures (3 to 5).
constexpr int kOutputFailureNumber = 11;

// Code 9 and any unknown code give null, so FailureText writes no "ERROR: <text>" line for them.
const char* CodeText(int code) {
    switch (code) {
        case kExtractCannotOpenInput:
            return "can not open input file";
        case kExtractCannotCreateOutput:
            return "can not open output file";
        case kExtractCannotWrite:
            return "can not write output file";
        case kExtractCannotClose:
            return "can not close output file";
        case kExtractUnsupported:
            return "decoder doesn't support this archive";
        case kExtractNoMemory:
            return "can not allocate memory";
        case kExtractCrcError:
            return "CRC error";
        default:
            return nullptr;
    }
}

}  // namespace

bool IsExtractResult(int code) {
    return code == kExtractOk ||
           (code >= kExtractCannotOpenInput && code <= kExtractOtherError && code != 2);
}

// For code 4 with detail "disk full": "\nERROR: can not write output file\n", "\nERROR #11\n",
// then "disk full\n"; number is read only for code 9.
std::string FailureText(int code, int number, std::string_view detail) {
    if (code == kExtractOk)
        return {};
    std::string text;
    if (const char* what = CodeText(code))
        text += std::string("\nERROR: ") + what + "\n";
    if (code >= kExtractCannotCreateOutput && code <= kExtractCannotClose)
        text += "\nERROR #" + std::to_string(kOutputFailureNumber) + "\n";
    if (code == kExtractOtherError)
        text += "\nERROR #" + std::to_string(number) + "\n";
    if (!detail.empty())
        text += std::string(detail) + "\n";
    return text;
}

}  // namespace varkoth
