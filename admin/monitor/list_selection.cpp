/*
 * Clears a view's selection when its model is about to remove the row holding the current index,
 * instead of letting the view move the selection to a neighbour.
 */
#include "admin/monitor/list_selection.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace ZORASRV {

void ClearSelectionWhenSelectedRowGoes(QAbstractItemView* view, QAbstractItemModel* model) {
  QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, view,
                   [view](const QModelIndex& parent, int first, int last) {
                     QItemSelectionModel* selection = view->selectionModel();
                     if (selection == nullptr) return;
                     const QModelIndex current = selection->currentIndex();
                     // Only the current row counts, only under the same parent, and first..last is
                     // inclusive.
                     if (current.isValid() && current.parent() == parent && current.row() >= first &&
                         current.row() <= last) {
                       selection->clear();
                     }
                   });
}

}  // namespace ZORASRV
