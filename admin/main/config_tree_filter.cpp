#include "admin/main/config_tree_filter.h"

#include <algorithm>
#include <cctype>

#include "admin/main/config_tree_model.h"
#include "admin/model/conf_data.h"

namespace ZORASRV {

TConfigTreeFilter::TConfigTreeFilter(TConfigTreeModel& tree, QObject* parent)
    : QSortFilterProxyModel(parent), tree_(tree) {
  // A group whose users match shows with them, whatever its own name.
  // Rows are never sorted here: the tree keeps its own order.
  setRecursiveFilteringEnabled(true);
  setSourceModel(&tree);
}

void TConfigTreeFilter::SetFindText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  const std::string utf8 = text.toStdString();
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](unsigned char c) { return c < 0x80; });
  asciiText_ = ascii ? utf8 : std::string();
  // One layout change for the whole tree: at thousands of accounts, rows
  // taken out and put back range by range would cost each view a pass per
  // range.
  invalidate();
}

bool TConfigTreeFilter::Matches(const std::string& name) const {
  if (text_.isEmpty()) return true;
  // Names and texts in ASCII, nearly all of them, are compared as they
  // are held: a keystroke asks every account of a site.
  const auto ascii = [](unsigned char c) { return c < 0x80; };
  if (!asciiText_.empty() && std::all_of(name.begin(), name.end(), ascii)) {
    const auto same = [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(name.begin(), name.end(), asciiText_.begin(), asciiText_.end(), same) != name.end();
  }
  return QString::fromStdString(name).contains(text_, Qt::CaseInsensitive);
}

TConfTreeNode* TConfigTreeFilter::NodeOf(const QModelIndex& index) const {
  return tree_.NodeOf(mapToSource(index));
}

QModelIndex TConfigTreeFilter::IndexOf(const TConfTreeNode* node) const {
  return mapFromSource(tree_.IndexOf(node));
}

bool TConfigTreeFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const TConfTreeNode* parent = tree_.NodeOf(sourceParent);
  if (!parent || text_.isEmpty()) return true;
  if (sourceRow < 0 || sourceRow >= static_cast<int>(parent->children.size())) return false;
  const TConfTreeNode& node = *parent->children[static_cast<size_t>(sourceRow)];
  if (Matches(node.text)) return true;
  return node.Kind() == kUserConfType && parent->Kind() == kGroupConfType && Matches(parent->text);
}

}  // namespace ZORASRV
