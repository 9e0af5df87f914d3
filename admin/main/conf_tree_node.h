#pragma once

// TConfTreeNode: one node of the configuration tree: the server, a group or
// a user. The node and its configuration object point at each other
// (TConfData::TreeNode); neither owns the other: the tree model owns the
// nodes, and the objects' list owns the objects.

#include <memory>
#include <string>
#include <vector>

namespace ZORASRV {

class TConfData;

// Image indexes of the tree's nodes.
inline constexpr int kServerImage = 0;
inline constexpr int kUserImage = 1;
inline constexpr int kGroupImage = 2;

class TConfTreeNode {
 public:
  std::string text;
  int imageIndex = kServerImage;
  TConfData* data = nullptr;
  TConfTreeNode* parent = nullptr;
  std::vector<std::unique_ptr<TConfTreeNode>> children;

  // The node's position among its parent's children (0 for a top node).
  int Row() const {
    if (!parent) return 0;
    for (size_t i = 0; i < parent->children.size(); ++i)
      if (parent->children[i].get() == this) return static_cast<int>(i);
    return 0;
  }
  // The kind of the node's object, 0 without one.
  int Kind() const;
};

}  // namespace ZORASRV
