/*
 * Joins a line edit, a tree view and a filter over the configuration tree into a live find. The
 * constructor places the filter between the tree and the view and sends each change of the field's
 * text to Find. Find refilters, expands everything shown while finding, and restores the
 * remembered open groups once the text is empty. Escape and Enter in the field are handled in
 * eventFilter.
 */
#include "admin/main/config_tree_find.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>

#include <functional>

#include "admin/base/lang_names.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/main/config_tree_model.h"
#include "admin/model/conf_data.h"

namespace ZORASRV {

TConfigTreeFind::TConfigTreeFind(QLineEdit& field, QTreeView& view, TConfigTreeModel& tree, QObject* parent)
    : QObject(parent), field_(field), view_(view), tree_(tree), filter_(tree) {
  view_.setModel(&filter_);
  // Rows of one height: the view lays out thousands of accounts without
  // measuring each.
  view_.setUniformRowHeights(true);
  field_.setClearButtonEnabled(true);
  field_.installEventFilter(this);
  connect(&field_, &QLineEdit::textChanged, this, &TConfigTreeFind::Find);
  // A tree read again, or an account added, while finding: what it shows
  // is opened too.
  connect(&filter_, &QAbstractItemModel::modelReset, this, &TConfigTreeFind::OpenWhileFinding);
  connect(&filter_, &QAbstractItemModel::rowsInserted, this, &TConfigTreeFind::OpenWhileFinding);
}

void TConfigTreeFind::ApplyLanguage() {
  field_.setPlaceholderText(Lang(kLangFindUserGroup));
  field_.setToolTip(Lang(kLangShowsOnlyUsersGroupsWhose));
  field_.setStatusTip(Lang(kLangShowsOnlyUsersGroupsWhose));
}

void TConfigTreeFind::Focus() {
  field_.setFocus(Qt::ShortcutFocusReason);
  field_.selectAll();
}

void TConfigTreeFind::Find(const QString& text) {
  // The open groups are recorded only on the first keystroke of a find, before the filter hides
  // anything; later keystrokes keep that first record.
  if (!filter_.Finding() && !text.isEmpty()) {
    openBefore_.clear();
    for (const auto& child : tree_.ServerNode()->children)
      if (child->Kind() == kGroupConfType && view_.isExpanded(IndexOf(child.get()))) openBefore_.insert(child->text);
  }
  // This must be read before SetFindText, which changes what Finding() reports.
  const bool ended = filter_.Finding() && text.isEmpty();
  filter_.SetFindText(text);
  if (!ended) return OpenWhileFinding();
  // Collapsing first undoes the find's expandAll; groups are then reopened by name, since their
  // nodes may have been rebuilt during the find.
  view_.collapseAll();
  view_.expand(IndexOf(tree_.ServerNode()));
  for (const std::string& name : openBefore_)
    if (TConfTreeNode* group = tree_.FindNode(kGroupConfType, name)) view_.expand(IndexOf(group));
  openBefore_.clear();
  // The account chosen while finding stays in view (its group opened).
  if (view_.currentIndex().isValid()) view_.scrollTo(view_.currentIndex());
}

void TConfigTreeFind::OpenWhileFinding() {
  if (filter_.Finding()) view_.expandAll();
}

void TConfigTreeFind::ChooseFirstFound() {
  std::function<QModelIndex(const QModelIndex&)> first = [&](const QModelIndex& parent) -> QModelIndex {
    for (int row = 0; row < filter_.rowCount(parent); ++row) {
      const QModelIndex index = filter_.index(row, 0, parent);
      const TConfTreeNode* node = NodeOf(index);
      // The server node is never chosen, and a group shown only for its matching users is passed
      // over in favour of those users, searched depth first.
      if (node && node != tree_.ServerNode() && filter_.Matches(node->text)) return index;
      if (QModelIndex below = first(index); below.isValid()) return below;
    }
    return {};
  };
  const QModelIndex found = first(QModelIndex());
  if (!found.isValid()) return;
  view_.setCurrentIndex(found);
  view_.scrollTo(found);
  view_.setFocus(Qt::OtherFocusReason);
}

bool TConfigTreeFind::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &field_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Escape on an empty field falls through to the default handling.
    if (key == Qt::Key_Escape && !field_.text().isEmpty()) {
      field_.clear();
      return true;
    }
    // Enter outside a find passes through unchanged.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && filter_.Finding()) {
      ChooseFirstFound();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ZORASRV
