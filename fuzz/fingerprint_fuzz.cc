// The fingerprint suffix both ways: any three texts encode to a suffix that
// decodes again (to the cleaned texts, which encode to the same suffix), and
// any received pair of values decodes without harm.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_check.h"
#include "identity/fingerprint_codec.h"

namespace {

constexpr std::string_view kKey = "Vk7q2Rx9";

// The value of name in an "&name=value&..." suffix.
std::string Value(const std::string& suffix, const std::string& name) {
    const std::size_t at = suffix.find("&" + name + "=");
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + name.size() + 2;
    return suffix.substr(start, suffix.find('&', start) - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    varkoth::FingerprintFields fields;
    fields.number = input.ConsumeRandomLengthString(64);
    fields.serial = input.ConsumeRandomLengthString(128);
    fields.model = input.ConsumeRandomLengthString(128);
    const std::string suffix = varkoth::FingerprintSuffix(fields, kKey);
    const varkoth::DecodedFingerprint decoded =
        varkoth::DecodeFingerprint(Value(suffix, "qedata"), Value(suffix, "qeasc"), kKey);
    FUZZ_EXPECT(decoded.ok());
    FUZZ_EXPECT(varkoth::FingerprintSuffix(decoded.fields, kKey) == suffix);

    const std::string qedata = input.ConsumeRandomLengthString(256);
    const std::string qeasc = input.ConsumeRemainingBytesAsString();
    const varkoth::DecodedFingerprint received = varkoth::DecodeFingerprint(qedata, qeasc, kKey);
    if (received.ok())
        FUZZ_EXPECT(received.fields.number.find('|') == std::string::npos);
    return 0;
}
