// The web service's answers ("status~message~...") and the account id taken
// from the account request.
#include "fuzz/fuzz_check.h"
#include "webbridge/account_entry.h"
#include "webbridge/service_answer.h"

// Checks the splitter's promises: neither the status nor the message keeps a '~' separator, and as
// both are cut from the text, their lengths together never exceed the input's size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = varkoth::fuzz::AsText(data, size);
    const varkoth::ServiceAnswer answer = varkoth::SplitServiceAnswer(text);
    FUZZ_EXPECT(answer.status.find('~') == std::string::npos);
    FUZZ_EXPECT(answer.message.find('~') == std::string::npos);
    FUZZ_EXPECT(answer.status.size() + answer.message.size() <= size);
    // An account id found in the text must hold neither '=' nor '&', so it stops where its value
    // does.
    if (const auto id = varkoth::FindAccountId(text)) {
        FUZZ_EXPECT(id->find('=') == std::string::npos);
        FUZZ_EXPECT(id->find('&') == std::string::npos);
    }
    return 0;
}
