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
  // The node's position among its parent's children (0 for a top node),
  // kept by whoever changes the children (Renumber): the views ask for
  // it for every node they lay out, and a group of a large site has
  // thousands of siblings.
  int row = 0;

  int Row() const { return row; }
  // The kind of the node's object, 0 without one.
  int Kind() const;
  // Numbers the children from |from| on by their positions.
  void Renumber(size_t from = 0) {
    for (size_t i = from; i < children.size(); ++i) children[i]->row = static_cast<int>(i);
  }
};

// A node below |parent| showing |object| (labelled with its name) with the
// image |image|, bound to it both ways; its row is the caller's to set.
std::unique_ptr<TConfTreeNode> BoundNode(TConfData& object, TConfTreeNode* parent, int image);

// -1 < 0 < 1 as the designed ConfigTreeCompare: kinds first (users before
// groups), then names byte-wise.
int CompareNodes(const TConfTreeNode& a, const TConfTreeNode& b);
// Sorts the children of |node| and of every node below it by CompareNodes,
// and numbers them.
void SortBelow(TConfTreeNode& node);

}  // namespace ZORASRV
