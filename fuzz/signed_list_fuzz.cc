// The signed package list's parts that read fetched or configured text: the
// key setting and the list itself, on any bytes. Keys are 32 bytes each; a
// list that parses holds a version and sha256sum lines only, and the text
// composed from it parses back to the same list.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>

#include "fuzz/fuzz_check.h"
#include "update/sources/signed_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string setting = input.ConsumeRandomLengthString(256);
    const std::string text = input.ConsumeRemainingBytesAsString();

    if (const auto keys = varkoth::ParseListKeys(setting)) {
        FUZZ_EXPECT(!keys->empty() || setting.find_first_not_of(" \t\r\n") == std::string::npos);
        for (const std::string& key : *keys)
            FUZZ_EXPECT(key.size() == 32);
    }

    const auto list = varkoth::ParsePackageList(text);
    if (!list)
        return 0;
    FUZZ_EXPECT(text.find('\r') == std::string::npos);
    FUZZ_EXPECT(!list->version.empty() && list->version.find('\n') == std::string::npos);
    for (const auto& [name, digest] : list->sha256) {
        FUZZ_EXPECT(!name.empty() && name.find('\n') == std::string::npos);
        FUZZ_EXPECT(digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                    }));
    }
    const auto again =
        varkoth::ParsePackageList(varkoth::ComposePackageList(list->version, list->sha256));
    FUZZ_EXPECT(again && again->version == list->version && again->sha256 == list->sha256);
    return 0;
}
