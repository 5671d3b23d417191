// The folders an output folder has met below its root, as a table of nodes,
// each named by its parent and its own name: what it holds grows with the
// number of folders, never with their depth times their number, so a package
// of one file 5,000 folders deep costs no more than one of 5,000 folders side
// by side. Memory only: opening the folders is OutputFolder's.
//
// Node 0 is the root; a node's parent always has a smaller number. One
// thread; a table for another thread is a table of its own (Merge joins two).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varkoth {

class FolderNodes {
  public:
    FolderNodes();

    // The child of parent named name, added when it is not in the table.
    std::size_t Child(std::size_t parent, std::string_view name);
    // The node of the path of path's first count elements, added as needed.
    // near (a node whose path shares a long start with it: the folder used
    // last) saves looking up the elements they share.
    std::size_t Of(const std::vector<std::string>& path, std::size_t count, std::size_t near = 0);

    std::size_t parent(std::size_t node) const { return nodes_[node].parent; }
    const std::string& name(std::size_t node) const { return nodes_[node].name; }
    std::size_t depth(std::size_t node) const { return nodes_[node].depth; }
    // The deepest node both a and b lie below (or are).
    std::size_t Common(std::size_t a, std::size_t b) const;
    // The nodes from below (excluded) down to node (included), outer first;
    // below must be an ancestor of node.
    std::vector<std::size_t> Down(std::size_t below, std::size_t node) const;

    // The file-system identity a node's folder had when it was last opened
    // (device 0, inode 0: never), which tells whether a step up through ".."
    // reached the folder the table means.
    void Identify(std::size_t node, dev_t device, ino_t inode);
    bool Is(std::size_t node, dev_t device, ino_t inode) const;

    // The given nodes ordered so that every node comes after the nodes below
    // it and each subtree's nodes come together: removing folders in this
    // order never removes a parent before its child, and walks each part of
    // the tree once.
    std::vector<std::size_t> Deepest(const std::vector<std::size_t>& nodes) const;

    // Adds other's nodes to this table; returns, for each node of other, its
    // number here.
    std::vector<std::size_t> Merge(const FolderNodes& other);

  private:
    struct Node {
        std::size_t parent = 0;
        std::size_t depth = 0;
        std::string name;
        dev_t device = 0;
        ino_t inode = 0;
    };
    static std::string Key(std::size_t parent, std::string_view name);

    std::vector<Node> nodes_;
    std::unordered_map<std::string, std::size_t> children_;  // Key(parent, name) -> node
};

}  // namespace varkoth
