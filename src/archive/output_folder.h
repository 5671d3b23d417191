// The folder an extraction writes into, and the only way entries reach the
// disk: every path is walked one element at a time from the folder itself,
// links on the way are never followed, and a file appears under its name
// only once it is complete. One per thread: each further thread of an
// extraction works on a Sibling, whose held files its first adopts.
//
// Depth costs memory and time in proportion, in every mode: the folders met
// are a table of nodes (folder_nodes.h), held files and made folders name a
// node, and the folder used last stays open, so the next one is reached in
// as many steps as lie between them (up through "..", each step checked
// against the folder the table means, or down from the root, whichever is
// shorter), never by walking from the root each time. At most a few
// descriptors are open at once, whatever the depth.
//
// The folder is handed over open, so the unpacker never resolves the
// caller's path itself: it works below a descriptor its parent opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/folder_nodes.h"
#include "platform/owned_fd.h"

namespace varkoth {

// True for the temporary names entries are written under until complete
// (".vkpart-<pid>-<n>"): what a killed extraction leaves behind.
bool IsPartialEntryName(std::string_view name);

// The elements of an entry name ("\" counts as "/"; empty and "." elements
// dropped), or nothing when the name is absolute or has a ".." element.
std::optional<std::vector<std::string>> EntryPathElements(std::string_view name);

// The folder at path (links in it followed: the path is the caller's), made
// with its parents when missing, opened for use as an output folder. The
// folders it had to make are added to made, outer first. Empty on failure.
OwnedFd OpenOrMakeFolder(const std::string& path, std::vector<std::string>* made = nullptr);

// Bytes the unprivileged may still write on the open folder's file system;
// no bound (UINT64_MAX) when it cannot be told.
std::uint64_t FreeBytes(int folder);

class OutputFolder {
  public:
    enum class Status { kOk, kFailed, kThroughLink };

    // root is the open output folder; an empty one stands for a folder that
    // could not be made, and every entry then fails.
    explicit OutputFolder(OwnedFd root) : root_(std::move(root)) {}

    // Makes the folders of path's first count elements, outer first (existing
    // ones stay), and opens the innermost.
    Status OpenFolder(const std::vector<std::string>& path, std::size_t count, int& folder);

    // A new, empty file for the entry named name in folder, not yet visible
    // under its name; order is the entry's place in the package (held files
    // are put in place in that order, so of two entries of one name the
    // later wins). A file of that name is replaced once the new one is put in
    // place, read-only or not. kFailed when the name holds a folder or the
    // file cannot be made.
    Status CreateFile(int folder, const std::string& name, std::uint64_t order = 0);
    int file() const { return file_.get(); }
    // Applies mode, closes and puts the file in place of name. false when
    // closing failed (*closeFailed set) or the file could not be put in place.
    // While files are held, the file stays under its partial name instead.
    bool CommitFile(unsigned mode, bool& closeFailed);
    // Drops the file being written.
    void AbandonFile();

    // From now on complete files stay under their partial names until
    // PlaceHeld puts them in place (in the entries' order) or
    // DropHeld removes them: so nothing of a package shows until it is
    // judged whole. A process killed meanwhile leaves only partial names.
    void HoldFiles() { holding_ = true; }
    bool holding() const { return holding_; }
    // The same folder, for another thread (holding when this one is).
    OutputFolder Sibling() const;
    // Takes over other's held files and the folders made for them, so that
    // PlaceHeld and DropHeld here act on both.
    void Adopt(OutputFolder& other);
    // True when no held file's name holds a folder (a later entry of the
    // package may have made one there), so that PlaceHeld can be expected to
    // put every file in place; asked of every output before any is placed.
    bool CanPlaceHeld();
    // false when a file could not be put in place (the others still are);
    // such a file is removed, so no partial name outlives the unpacking.
    bool PlaceHeld();
    // Removes the held files and the folders made for them.
    void DropHeld();

  private:
    struct Held {
        std::size_t folder = 0;  // its node
        std::string partialName;
        std::string name;
        std::uint64_t order = 0;
    };
    // Opens the folder of node, from the folder used last, and keeps it open
    // as such; missing folders on the way are made when make is set.
    Status Enter(std::size_t node, bool make, int& folder);
    // Runs act on the folder of each held file, in order.
    bool ForEachHeld(bool (*act)(int folder, const Held& file));

    OwnedFd root_;
    FolderNodes folders_;
    std::size_t cachedNode_ = 0;  // the folder held open in cached_ (0: none)
    OwnedFd cached_;
    int fileFolder_ = -1;
    std::string fileName_;
    std::string tempName_;
    std::size_t fileNode_ = 0;  // the folder of the file being written
    std::uint64_t fileOrder_ = 0;
    OwnedFd file_;

    bool holding_ = false;
    std::vector<Held> held_;
    std::vector<std::size_t> madeFolders_;  // while holding
};

}  // namespace varkoth
