/*
 * Builds and reads the fingerprint query suffix. Composing cleans the fields, substitutes
 * characters, reorders them and takes an MD5 check of the scrambled text. Decoding undoes the
 * reordering, maps the characters back, compares the check in equal time and splits the three
 * fields. On both sides the check covers the scrambled text before reordering, so both sides need
 * the same key.
 */
#include "identity/fingerprint_codec.h"

#include <numeric>
#include <optional>

#include "platform/md5.h"

namespace varkoth {

namespace {

// The substitution: kPlain[i] becomes kScrambled[i]. Both hold the same 67
// characters; changing either breaks every web service that reads the suffix.
constexpr std::string_view kPlain =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._~|";
constexpr std::string_view kScrambled =
    "fuRh02adk3bIye-iVO469n1J7QwU_FAvLcXWpKZ8BzExTs~mHGNq5lt.MDCogSPrY|j";
static_assert(kPlain.size() == kScrambled.size());

// The mapping fails as a whole when any character is missing from from, so a partly mapped text is
// never returned.
std::optional<std::string> MapCharacters(std::string_view text, std::string_view from,
                                         std::string_view to) {
    std::string out(text);
    for (char& c : out) {
        std::size_t at = from.find(c);
        if (at == std::string_view::npos)
            return std::nullopt;
        c = to[at];
    }
    return out;
}

// Blanks go; anything outside the alphabet (and "|") becomes "~".
std::string CleanText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ')
            continue;
        // Every character kept is in kPlain, and so are the "|" separators, so
        // ScrambleFingerprint's fallback only meets text from outside FingerprintData.
        out.push_back(c != '|' && kPlain.find(c) != std::string_view::npos ? c : '~');
    }
    return out;
}

// Where position i of a text of length n goes.
class Reordering {
  public:
    explicit Reordering(std::size_t n) : n_(n), offset_(n / 3) {
        // A step that shares no factor with n makes i*step mod n reach every position once. For n
        // = 14: 7 and 8 share factors with 14 and 9 does not, so step is 9 and offset is 4, and
        // position 1 goes to 13. The loop is skipped when n is 0 or 1.
        while (n_ > 1 && std::gcd(step_, n_) != 1)
            ++step_;
    }
    std::size_t operator()(std::size_t i) const { return (i * step_ + offset_) % n_; }

  private:
    std::size_t n_;
    std::size_t offset_;
    std::size_t step_ = 7;
};

std::string RestoreOrder(std::string_view transported) {
    Reordering target(transported.size());
    std::string out(transported.size(), '\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = transported[target(i)];
    return out;
}

// Equal-time comparison, so the check reveals nothing by its timing.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // The differences are ORed over every byte with no early exit; only a difference in length
    // returns early.
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::string FingerprintData(const FingerprintFields& fields) {
    return CleanText(fields.number) + "|" + CleanText(fields.serial) + "|" +
           CleanText(fields.model);
}

std::string ScrambleFingerprint(std::string_view data) {
    return MapCharacters(data, kPlain, kScrambled).value_or(std::string());
}

std::string ReorderFingerprint(std::string_view scrambled) {
    Reordering target(scrambled.size());
    std::string out(scrambled.size(), '\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[target(i)] = scrambled[i];
    return out;
}

std::string FingerprintCheck(std::string_view scrambled, std::string_view key) {
    return Md5Hex(std::string(scrambled) + std::string(key));
}

std::string FingerprintSuffix(const FingerprintFields& fields, std::string_view key) {
    std::string scrambled = ScrambleFingerprint(FingerprintData(fields));
    return "&qev=2&qedata=" + ReorderFingerprint(scrambled) +
           "&qeasc=" + FingerprintCheck(scrambled, key);
}

DecodedFingerprint DecodeFingerprint(std::string_view qedata, std::string_view qeasc,
                                     std::string_view key) {
    DecodedFingerprint result;
    std::string scrambled = RestoreOrder(qedata);
    std::optional<std::string> data = MapCharacters(scrambled, kScrambled, kPlain);
    if (!data) {
        result.error = FingerprintDecodeError::kForeignCharacter;
        return result;
    }
    // The check is recomputed over the restored but still scrambled text, as FingerprintSuffix
    // computed it.
    if (!SameText(FingerprintCheck(scrambled, key), qeasc)) {
        result.error = FingerprintDecodeError::kCheckMismatch;
        return result;
    }
    std::size_t first = data->find('|');
    std::size_t second = first == std::string::npos ? first : data->find('|', first + 1);
    // Exactly two separators are required: with fewer, second stays npos, and a third one is found
    // after second.
    if (second == std::string::npos || data->find('|', second + 1) != std::string::npos) {
        result.error = FingerprintDecodeError::kBadShape;
        return result;
    }
    result.fields = {data->substr(0, first), data->substr(first + 1, second - first - 1),
                     data->substr(second + 1)};
    return result;
}

}  // namespace varkoth
