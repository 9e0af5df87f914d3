#include "admin/dialogs/pick_list.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>

#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {

namespace {
constexpr int kPickListCharacters = 24;
// The widest entry the open list shows whole: the list is as wide as its
// widest entry, and a name of 300 characters took the screen's width.
constexpr int kPickListMostCharacters = 48;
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
  const QFontMetrics metrics = combo->fontMetrics();
  const int most = metrics.averageCharWidth() * kPickListMostCharacters;
  for (const std::string& name : names) {
    combo->addItem(metrics.elidedText(ShownQ(name), Qt::ElideMiddle, most), ToQ(name));
    combo->setItemData(combo->count() - 1, ShownQ(name), Qt::ToolTipRole);
  }
}

std::string PickedName(const QComboBox* combo, int index) {
  if (index < 0 || index >= combo->count()) return {};
  return FromQ(combo->itemData(index).toString());
}

}  // namespace ZORASRV
