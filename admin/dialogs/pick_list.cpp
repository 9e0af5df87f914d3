#include "admin/dialogs/pick_list.h"

#include <QAbstractItemView>
#include <QComboBox>

#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {

namespace {
constexpr int kPickListCharacters = 24;
}  // namespace

void KeepTypedText(QComboBox* combo) {
  // A fixed list has no completer to take away (Qt says so on stderr).
  if (combo->isEditable()) combo->setCompleter(nullptr);
  combo->setInsertPolicy(QComboBox::NoInsert);
}

void KeepPickListNarrow(QComboBox* combo) {
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(kPickListCharacters);
  combo->view()->setTextElideMode(Qt::ElideMiddle);
}

void AddPickNames(QComboBox* combo, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    combo->addItem(ShownQ(name), ToQ(name));
    combo->setItemData(combo->count() - 1, ShownQ(name), Qt::ToolTipRole);
  }
}

std::string PickedName(const QComboBox* combo, int index) {
  if (index < 0 || index >= combo->count()) return {};
  return FromQ(combo->itemData(index).toString());
}

}  // namespace ZORASRV
