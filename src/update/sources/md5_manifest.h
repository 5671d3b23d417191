// The MD5 manifest of a version (md5.txt beside its packages on the resource
// server) and the two MD5 checks of the update run: the package's digest
// among the manifest's package digests, and the game files against its file
// list. A manifest that is missing or lacks its marker turns both off.
//
// Plain values and functions, safe from any thread; only ReadManifest
// touches the network and only the checks read files.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

struct Launcher;

// The two fields of the MD5 manifest the checks use; both empty when the
// manifest is missing or lacks its marker, which turns both checks off.
struct Manifest {
    std::string fileList;        // "name:md5-32,md5-64|..." (names use "\")
    std::string packageDigests;  // any text holding the packages' digests
};

// Fields 2 and 3 of a manifest answer when it contains "ttver#" + gameVersion.
Manifest ParseManifest(std::string_view answer, std::string_view gameVersion);
// Fetches the manifest at address (resource address + manifestPath) with a
// forced, raw text request and parses it. Blocks for the request.
Manifest ReadManifest(Launcher& launcher, const std::string& address, std::string_view gameVersion);

// Passes when digests is 30 characters or shorter, or when it contains the
// file's MD5 (compared in lower case).
bool CheckPackageMd5(const std::string& path, std::string_view digests);
// The same test on an MD5 already known (the download takes it as it writes
// the file, so the package is not read again).
bool PackageDigestsContain(std::string_view digests, std::string_view md5);
// Whether the package test reads anything at all: digests longer than 30
// characters.
bool PackageDigestsTested(std::string_view digests);

// Passes when the file list is 30 characters or shorter or has no "|";
// otherwise every entry "name:digest32,digest64" must match the MD5 of
// folder + name (the 64-bit digest when sysSuffix is not empty). Names from
// the manifest use "\" and are joined with "/"; a name that is absolute or
// climbs out of folder fails without anything being read.
bool CheckGameFiles(const std::string& folder, std::string_view fileList,
                    std::string_view sysSuffix);

}  // namespace varkoth
