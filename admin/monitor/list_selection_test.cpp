/*
 * Checks that the guard empties the selection when the selected row is removed and keeps it when
 * other rows are removed or inserted. A fixture built without the guard shows the bare view's
 * behaviour for contrast.
 */
#include "admin/monitor/list_selection.h"

#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

namespace ZORASRV {
namespace {

// Five rows "0".."4" in a single-selection view, row |selected| selected.
struct Fixture {
  explicit Fixture(int selected, bool guarded = true) {
    for (int i = 0; i < 5; ++i) model.appendRow(new QStandardItem(QString::number(i)));
    // Connected before setModel so this handler runs ahead of the view's own rowsAboutToBeRemoved
    // connection.
    if (guarded) ClearSelectionWhenSelectedRowGoes(&view, &model);
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.selectionModel()->setCurrentIndex(model.index(selected, 0), QItemSelectionModel::ClearAndSelect);
  }
  QString Selected() const {
    const QModelIndexList rows = view.selectionModel()->selectedRows();
    return rows.isEmpty() ? QString("none") : rows.first().data().toString();
  }
  QStandardItemModel model;
  QTreeView view;
};

TEST(ListSelectionTest, ARemovedSelectedRowLeavesNoSelection) {
  Fixture unguarded(1, false);
  // Rows 0 and 1 go, taking the selected row 1; the bare view then selects the row whose text is
  // "2".
  unguarded.model.removeRows(0, 2);
  ASSERT_EQ(unguarded.Selected(), "2");  // what a bare view does: the neighbour

  Fixture trimmed(1);
  trimmed.model.removeRows(0, 2);
  EXPECT_EQ(trimmed.Selected(), "none");
  EXPECT_FALSE(trimmed.view.currentIndex().isValid());
}

TEST(ListSelectionTest, OtherRowsGoingKeepTheSelection) {
  Fixture fixture(3);
  fixture.model.removeRows(0, 2);
  EXPECT_EQ(fixture.Selected(), "3");
  // An insertion above the selected row shifts it without touching the selection.
  fixture.model.insertRow(0, new QStandardItem("new"));
  EXPECT_EQ(fixture.Selected(), "3");
}

}  // namespace
}  // namespace ZORASRV
