/*
 * Creates, compares and orders configuration tree nodes: BoundNode links a new node and its object
 * both ways, CompareNodes ranks two nodes by kind and then by name, and SortBelow applies that
 * order at every level, renumbering each level's rows after sorting it.
 */
#include "admin/main/conf_tree_node.h"

#include <algorithm>

#include "admin/model/conf_data.h"

namespace ZORASRV {

int TConfTreeNode::Kind() const { return data ? data->GetType() : 0; }

std::unique_ptr<TConfTreeNode> BoundNode(TConfData& object, TConfTreeNode* parent, int image) {
  auto node = std::make_unique<TConfTreeNode>();
  node->text = object.GetName();
  node->imageIndex = image;
  node->data = &object;
  node->parent = parent;
  object.SetTreeNode(node.get());
  return node;
}

int CompareNodes(const TConfTreeNode& a, const TConfTreeNode& b) {
  const int kindA = a.Kind();
  const int kindB = b.Kind();
  // A larger kind sorts first: for kinds 3 and 1, kindB - kindA is -2, so the kind-3 node comes
  // before the kind-1 node.
  if (kindA != kindB) return kindB - kindA;
  const std::string nameA = a.data ? a.data->GetName() : a.text;
  const std::string nameB = b.data ? b.data->GetName() : b.text;
  // Byte-wise, as unsigned bytes; a prefix sorts first.
  const int order = nameA.compare(nameB);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void SortBelow(TConfTreeNode& node) {
  std::stable_sort(node.children.begin(), node.children.end(),
                   [](const auto& a, const auto& b) { return CompareNodes(*a, *b) < 0; });
  node.Renumber();
  for (auto& child : node.children) SortBelow(*child);
}

}  // namespace ZORASRV
