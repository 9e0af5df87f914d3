#pragma once

// TConfigTreeFilter: the configuration tree as the find shows it. With a
// text to find, a user or a group shows when its name holds the text
// (letter case aside), a user also when its group's name does, and a group
// also when one of its users shows; the server node always shows. Without
// one, everything shows. Drags, drops and label edits pass through to the
// tree (TConfigTreeModel), which keeps its own order.
//
// GUI thread only.

#include <QSortFilterProxyModel>
#include <QString>

#include <string>

namespace ZORASRV {

class TConfTreeNode;
class TConfigTreeModel;

class TConfigTreeFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit TConfigTreeFilter(TConfigTreeModel& tree, QObject* parent = nullptr);

  // Shows what |text| finds (everything when empty), in one change of the
  // rows shown.
  void SetFindText(const QString& text);
  bool Finding() const { return !text_.isEmpty(); }
  // Whether |name| holds the text to find (every name does while there is
  // none).
  bool Matches(const std::string& name) const;

  // The tree's node of a row here; a node's row here, invalid while the
  // find hides it.
  TConfTreeNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TConfTreeNode* node) const;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  TConfigTreeModel& tree_;
  QString text_;
  // The text when it is all ASCII, else empty.
  std::string asciiText_;
};

}  // namespace ZORASRV
