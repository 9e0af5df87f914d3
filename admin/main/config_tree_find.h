#pragma once

// TConfigTreeFind: the find field above the configuration tree, as file
// managers and mail programs have one. Each keystroke shows at once only
// the accounts the field's text finds (TConfigTreeFilter), with their
// groups opened; an empty field shows the whole tree again, with the
// groups opened that were open before the find, and the account chosen
// meanwhile still chosen and in view. Enter chooses the first account
// whose name holds the text and goes to the tree; Esc empties the field.
//
// The view shows the filter, not the tree: NodeOf and IndexOf translate
// between the view's rows and the tree's nodes.
//
// GUI thread only.

#include <QObject>
#include <QString>

#include <set>
#include <string>

#include "admin/main/config_tree_filter.h"

class QLineEdit;
class QTreeView;

namespace ZORASRV {

class TConfTreeNode;
class TConfigTreeModel;

class TConfigTreeFind : public QObject {
  Q_OBJECT

 public:
  // Puts the filter between |tree| and |view| and follows |field|.
  TConfigTreeFind(QLineEdit& field, QTreeView& view, TConfigTreeModel& tree, QObject* parent = nullptr);

  // The texts of the field, from the language table.
  void ApplyLanguage();
  // Puts the keyboard in the field, its text chosen.
  void Focus();

  TConfTreeNode* NodeOf(const QModelIndex& index) const { return filter_.NodeOf(index); }
  QModelIndex IndexOf(const TConfTreeNode* node) const { return filter_.IndexOf(node); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Find(const QString& text);
  // Opens every group shown while finding.
  void OpenWhileFinding();
  // Chooses the first account whose own name holds the text, in the
  // order shown.
  void ChooseFirstFound();

  QLineEdit& field_;
  QTreeView& view_;
  TConfigTreeModel& tree_;
  TConfigTreeFilter filter_;
  // The groups open when the find began, by name.
  std::set<std::string> openBefore_;
};

}  // namespace ZORASRV
