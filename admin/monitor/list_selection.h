#pragma once

// The selection of the monitor's lists when rows go: a view in single
// selection selects the neighbour of a selected row that is removed, a
// row the user never chose (and its details would then be shown). Here a
// removed selected row leaves no selection.

class QAbstractItemModel;
class QAbstractItemView;

namespace ZORASRV {

// Call before |view| is given |model|: the handler must run before the
// view's own.
void ClearSelectionWhenSelectedRowGoes(QAbstractItemView* view, QAbstractItemModel* model);

}  // namespace ZORASRV
