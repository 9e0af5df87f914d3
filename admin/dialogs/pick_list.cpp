#include "admin/dialogs/pick_list.h"

#include <QAbstractItemView>
#include <QComboBox>

#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {

namespace {
constexpr int kPickListCharacters = 24;
}  // namespace

void KeepPickListNarrow(QComboBox* combo) {
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(kPickListCharacters);
  combo->view()->setTextElideMode(Qt::ElideMiddle);
}

void AddPickNames(QComboBox* combo, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    combo->addItem(ToQ(name));
    combo->setItemData(combo->count() - 1, ToQ(name), Qt::ToolTipRole);
  }
}

}  // namespace ZORASRV
