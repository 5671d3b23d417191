// The result codes of an extraction, as the update run journals them, and the
// diagnostic texts that go with them. Plain values; any thread.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

enum ExtractResult : int {
    kExtractOk = 0,
    kExtractCannotOpenInput = 1,
    kExtractCannotCreateOutput = 3,
    kExtractCannotWrite = 4,  // a write failed, or the output would not fit
    kExtractCannotClose = 5,
    kExtractUnsupported = 6,  // method, filter or encryption the decoder lacks
    kExtractNoMemory = 7,
    kExtractCrcError = 8,
    kExtractOtherError = 9,  // damaged, cut short, not 7z, an unsafe entry path,
                             // or an unpacker that ended without a result
};

// True for the codes above.
bool IsExtractResult(int code);

// The diagnostic text of a failure: "\nERROR: <text>\n" for codes 1 and 3 to
// 8, followed by "\nERROR #11\n" for codes 3 to 5; "\nERROR #<number>\n" for
// code 9; then the detail on a line of its own when there is one. Empty for
// code 0.
std::string FailureText(int code, int number, std::string_view detail);

}  // namespace varkoth
