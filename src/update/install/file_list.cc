/*
 * Parses, reads and composes the operator's file list. ReadFileList checks the file's size, reads
 * it whole and hands the text to ParseFileList. ParseFileList checks the text as a whole, takes
 * the version line, then passes each following line to ParseLine, which splits digest, size and
 * name and checks each through Sha256FromHex, Decimal and IsListedName. ComposeFileList writes the
 * same format back, with no checks of its own.
 */
#include "update/install/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/digest.h"
#include "platform/owned_fd.h"

namespace varkoth {

namespace {

constexpr std::string_view kVersionPrefix = "version ";
constexpr std::size_t kHexDigits = 64;

}  // namespace

// Each pair of hex digits gives one byte, high digit first, so "ab" gives 171. Upper-case digits
// are rejected.
std::optional<Sha256> Sha256FromHex(std::string_view hex) {
    if (hex.size() != kHexDigits)
        return std::nullopt;
    Sha256 bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        for (char c : hex.substr(2 * i, 2)) {
            if (c >= '0' && c <= '9')
                value = value * 16 + static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value = value * 16 + static_cast<unsigned>(c - 'a' + 10);
            else
                return std::nullopt;
        }
        bytes[i] = static_cast<unsigned char>(value);
    }
    return bytes;
}

namespace {

// A decimal number without sign or leading zeros, the whole of text.
std::optional<std::uint64_t> Decimal(std::string_view text) {
    // "0" is accepted, "07" is not. from_chars reports an error for values above UINT64_MAX.
    std::uint64_t value = 0;
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// One file line; why when it is not one.
std::optional<ListedFile> ParseLine(std::string_view line, std::string& why) {
    // For a line "<64 hex> 12 a.txt", the digest fills positions 0 to 63, a space stands at 64,
    // the size at 65 and 66, and sizeEnd is 67, so the name starts at 68.
    const std::size_t sizeEnd = line.find(' ', kHexDigits + 1);
    if (line.size() <= kHexDigits || line[kHexDigits] != ' ' || sizeEnd == std::string_view::npos) {
        why = "not \"<sha256> <size> <name>\"";
        return std::nullopt;
    }
    const auto digest = Sha256FromHex(line.substr(0, kHexDigits));
    const auto size = Decimal(line.substr(kHexDigits + 1, sizeEnd - kHexDigits - 1));
    const std::string_view name = line.substr(sizeEnd + 1);
    if (!digest)
        why = "the digest is not 64 lower-case hex digits";
    else if (!size)
        why = "the size is not a decimal number";
    else if (!IsListedName(name))
        why = "the name may not stand in a list";
    // why is empty on entry, because any text set in it ends the whole parse. Only the first
    // failing part is reported.
    if (!why.empty())
        return std::nullopt;
    return ListedFile{std::string(name), *size, *digest};
}

}  // namespace

std::string FileListName(std::string_view gameCode, std::string_view sysSuffix) {
    return std::string(gameCode) + std::string(sysSuffix) + "_files.txt";
}

bool IsListedName(std::string_view name) {
    if (name.empty() || name.size() > kMaxListedName || name.front() == '/')
        return false;
    // Bytes of 0x80 and above pass, so UTF-8 names are allowed.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\')
            return false;
    // The bound includes name.size(), so a trailing "/" yields an empty last element and is
    // rejected, as are "a//b" and "./a".
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view element = name.substr(start, end - start);
        if (element.empty() || element == "." || element == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<FileList> ParseFileList(std::string_view text, std::string* failure) {
    std::string why;
    std::size_t number = 0;
    auto fail = [&](std::string reason) -> std::optional<FileList> {
        if (failure != nullptr)
            *failure = "line " + std::to_string(number) + ": " + std::move(reason);
        return std::nullopt;
    };
    if (text.size() > kFileListLimit)
        return fail("the list is over " + std::to_string(kFileListLimit) + " bytes");
    if (text.find('\r') != std::string_view::npos)
        return fail("a CR in the list");
    if (!text.empty() && text.back() != '\n')
        return fail("the last line has no LF");
    FileList list;
    // The text was checked to end in LF, so find never returns npos here.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (number == 1) {
            if (!line.starts_with(kVersionPrefix) || line.size() == kVersionPrefix.size())
                return fail("not \"version <game version>\"");
            list.version = line.substr(kVersionPrefix.size());
            continue;
        }
        auto file = ParseLine(line, why);
        if (!file)
            return fail(why);
        // Names must rise strictly, which rules out duplicates. In byte order "B" comes before
        // "a".
        if (!list.files.empty() && file->name <= list.files.back().name)
            return fail("the names are not in byte order, each once");
        // The sum saturates: each addition is cut to what remains below UINT64_MAX.
        list.totalBytes += std::min(file->size, UINT64_MAX - list.totalBytes);
        list.files.push_back(std::move(*file));
    }
    // Only an empty text gets here with no lines.
    if (number == 0)
        return fail("no version line");
    return list;
}

std::optional<FileList> ReadFileList(const std::string& path, std::string* failure) {
    auto fail = [&](const std::string& reason) -> std::optional<FileList> {
        if (failure != nullptr)
            *failure = reason;
        return std::nullopt;
    };
    const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("cannot read " + path);
    // The size is judged from fstat before any memory is allocated.
    if (static_cast<std::uint64_t>(st.st_size) > kFileListLimit)
        return fail(path + " is over " + std::to_string(kFileListLimit) + " bytes");
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero read means the file ended early, for example because it shrank after fstat, and
        // counts as a failure.
        if (n <= 0)
            return fail("cannot read " + path);
        got += static_cast<std::size_t>(n);
    }
    return ParseFileList(text, failure);
}

std::string ComposeFileList(std::string_view version, const std::vector<ListedFile>& files) {
    std::string text = std::string(kVersionPrefix) + std::string(version) + "\n";
    for (const ListedFile& file : files) {
        text += HexText({reinterpret_cast<const char*>(file.sha256.data()), file.sha256.size()});
        text += " " + std::to_string(file.size) + " " + file.name + "\n";
    }
    return text;
}

}  // namespace varkoth
