/*
 * Keeps a folder tree as a flat vector of nodes plus a hash map from (parent, name) to node, so
 * each path element costs one lookup. Of walks a path from the root, reusing the start it shares
 * with a nearby node; Common and Down climb parent links guided by depth; Deepest orders nodes for
 * child-before-parent removal; Merge copies another table in node order, which works because a
 * parent's number is always smaller.
 */
#include "archive/folder_nodes.h"

#include <algorithm>
#include <cstring>

namespace varkoth {

namespace {

// Marks no next sibling or no child left to visit in Deepest.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

// Node 0 is the root: parent 0, depth 0, empty name.
FolderNodes::FolderNodes() : nodes_(1) {}

std::string FolderNodes::Key(std::size_t parent, std::string_view name) {
    // The parent's fixed-width raw bytes come first, so equal names under different parents never
    // share a key.
    std::string key(sizeof parent, '\0');
    std::memcpy(key.data(), &parent, sizeof parent);
    key += name;
    return key;
}

std::size_t FolderNodes::Child(std::size_t parent, std::string_view name) {
    std::string key = Key(parent, name);
    if (const auto found = children_.find(key); found != children_.end())
        return found->second;
    // The node is added before the map entry; if the insert throws, it is removed again.
    nodes_.push_back({parent, nodes_[parent].depth + 1, std::string(name), 0, 0});
    try {
        children_.emplace(std::move(key), nodes_.size() - 1);
    } catch (...) {
        nodes_.pop_back();  // the table stays whole for whoever catches this
        throw;
    }
    return nodes_.size() - 1;
}

std::size_t FolderNodes::Of(const std::vector<std::string>& path, std::size_t count,
                            std::size_t near) {
    // With near at a/b/c and path a/b/d, the nodes of a and b are reused and only d is looked up.
    const std::vector<std::size_t> shared = Down(0, near);
    std::size_t node = 0;
    std::size_t i = 0;
    for (; i < shared.size() && i < count && nodes_[shared[i]].name == path[i]; ++i)
        node = shared[i];
    for (; i < count; ++i)
        node = Child(node, path[i]);
    return node;
}

std::size_t FolderNodes::Common(std::size_t a, std::size_t b) const {
    while (depth(a) > depth(b))
        a = parent(a);
    while (depth(b) > depth(a))
        b = parent(b);
    while (a != b) {
        a = parent(a);
        b = parent(b);
    }
    return a;
}

std::vector<std::size_t> FolderNodes::Down(std::size_t below, std::size_t node) const {
    std::vector<std::size_t> way;
    way.reserve(depth(node) - std::min(depth(below), depth(node)));
    // Stops at the root at the latest, so the walk ends even when below lies elsewhere.
    for (; node != below && node != 0; node = parent(node))
        way.push_back(node);
    std::reverse(way.begin(), way.end());
    return way;
}

void FolderNodes::Identify(std::size_t node, dev_t device, ino_t inode) {
    nodes_[node].device = device;
    nodes_[node].inode = inode;
}

bool FolderNodes::Is(std::size_t node, dev_t device, ino_t inode) const {
    // A node never identified (inode 0) matches no folder.
    return nodes_[node].inode != 0 && nodes_[node].device == device && nodes_[node].inode == inode;
}

std::vector<std::size_t> FolderNodes::Deepest(const std::vector<std::size_t>& nodes) const {
    std::vector<char> wanted(nodes_.size(), 0);
    for (std::size_t node : nodes)
        wanted[node] = 1;
    // Each node's children as a list (first child, next sibling), walked
    // depth first with a stack of the nodes on the way down.
    std::vector<std::size_t> next(nodes_.size(), kNone);
    std::vector<std::size_t> unvisited(nodes_.size(), kNone);  // a node's next child to visit
    // Walking from the highest number down puts each parent's children in ascending order, each
    // pushed to the front.
    for (std::size_t node = nodes_.size(); node-- > 1;) {
        next[node] = unvisited[parent(node)];
        unvisited[parent(node)] = node;
    }
    std::vector<std::size_t> order;
    std::vector<std::size_t> way = {0};
    while (!way.empty()) {
        const std::size_t node = way.back();
        if (const std::size_t child = unvisited[node]; child != kNone) {
            unvisited[node] = next[child];
            way.push_back(child);
            continue;
        }
        // A node is taken only once all its children are done, which gives the child-before-parent
        // order.
        way.pop_back();
        if (wanted[node] != 0) {
            order.push_back(node);
            // Cleared so that a node given twice appears once.
            wanted[node] = 0;
        }
    }
    return order;
}

std::vector<std::size_t> FolderNodes::Merge(const FolderNodes& other) {
    // here[0] is 0, so other's root maps to this root; a parent's smaller number means its mapping
    // is ready first.
    std::vector<std::size_t> here(other.nodes_.size(), 0);
    for (std::size_t node = 1; node < other.nodes_.size(); ++node) {
        const Node& theirs = other.nodes_[node];
        here[node] = Child(here[theirs.parent], theirs.name);
        // An identity already known here is kept.
        if (nodes_[here[node]].inode == 0)
            Identify(here[node], theirs.device, theirs.inode);
    }
    return here;
}

}  // namespace varkoth
