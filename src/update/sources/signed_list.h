// The signed SHA-256 list of a version's packages, which lets a launcher
// configured with the operator's public key refuse any package that the
// operator did not sign, whichever mirror served it.
//
// In each version folder of the resource server, beside md5.txt:
//   sha256.txt      UTF-8, LF lines: "version <game version>", then one line
//                   per package in sha256sum form: 64 lower-case hex digits,
//                   two blanks, the package's file name ("ZVRM_64.7z").
//   sha256.txt.sig  the standard base64 of the 64-byte Ed25519 signature over
//                   the exact bytes of sha256.txt, then an optional LF.
// A public key is the standard base64 of the raw 32-byte Ed25519 key; the
// setting may hold several, separated by ',', so a key can be changed.
//
// Plain functions over values, safe from any thread; only FetchSignedList
// touches the network (update worker only).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varkoth {

struct Launcher;

inline constexpr std::size_t kPackageListLimit = 64 * 1024;
inline constexpr std::size_t kSignatureFileLimit = 1024;
inline constexpr char kSignatureSuffix[] = ".sig";

// The raw public keys of the setting; an empty list when the setting is
// empty (packages are not signed). Blanks and line ends around an entry and
// empty entries are ignored; nothing at all when an entry is not the base64 of 32 bytes or
// no entry is left, so a mistyped setting refuses packages instead of
// letting unsigned ones through.
std::optional<std::vector<std::string>> ParseListKeys(std::string_view setting);

struct PackageList {
    std::string version;
    std::map<std::string, std::string> sha256;  // package file name -> 64 hex digits
};

// The list's content; nothing when it breaks the format (a CR anywhere, a
// first line other than "version <v>", an entry line not of the sha256sum
// form, an empty line before the end, a name listed twice).
std::optional<PackageList> ParsePackageList(std::string_view text);
// The list text for a version's packages (name -> sha256 in hex), in the
// format above, entries in name order.
std::string ComposePackageList(std::string_view version,
                               const std::map<std::string, std::string>& sha256);

// What the signed list says about one package: its expected SHA-256, or why
// it says nothing (a short English phrase for the journal).
struct ListVerdict {
    std::string sha256;   // 64 lower-case hex digits when failure is empty
    std::string failure;  // "bad signature", "bad list", "list for version <v>",
                          // "not listed <name>"; also "no list", "no signature"
    static ListVerdict Listed(std::string sha256) { return {std::move(sha256), {}}; }
    static ListVerdict Failed(std::string failure) { return {{}, std::move(failure)}; }
    bool ok() const { return failure.empty(); }
};

// Judges fetched bytes: the signature must verify over list with one of keys,
// the list must be well formed, name gameVersion and list packageName.
ListVerdict JudgeSignedList(std::string_view list, std::string_view signatureText,
                            const std::vector<std::string>& keys, std::string_view gameVersion,
                            std::string_view packageName);

// The list and its signature as one address served them, so that one
// fetch can be judged for more than one package; either is missing when it
// could not be fetched (the signature is not asked for without the list).
struct SignedListFiles {
    std::optional<std::string> list;
    std::optional<std::string> signature;
};

// Fetches listAddress and listAddress + ".sig" from the resource server.
SignedListFiles FetchSignedList(Launcher& launcher, const std::string& listAddress);
// JudgeSignedList over fetched files; "no list" or "no signature" when
// either is missing.
ListVerdict JudgeSignedList(const SignedListFiles& files, const std::vector<std::string>& keys,
                            std::string_view gameVersion, std::string_view packageName);

}  // namespace varkoth
