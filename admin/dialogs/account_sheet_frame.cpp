/*
 * Sets up and drives the frame the account sheets share. SetUp styles the window, wires OK and
 * Cancel to accept and reject, adds one tree node per page and selects the first. ShowChosen shows
 * the stack page at the tree's current index, so nodes and stack pages must share one order.
 */
#include "admin/dialogs/account_sheet_frame.h"

#include "admin/base/lang_names.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include "admin/dialogs/dialog_keys.h"
#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {

void TSheetFrame::SetUp() const {
  sheet->setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ApplyLangFont(sheet);
  sheet->setWindowTitle(Lang(caption));
  ok->setText(Lang(kLangOk));
  cancel->setText(Lang(kLangCancel));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  QObject::connect(ok, &QPushButton::clicked, sheet, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
  KeepEnterInDialog(sheet, ok);
  for (const TSheetPage& page : pages) tree->addTopLevelItem(new QTreeWidgetItem({Lang(page.node)}));
  tree->setCurrentItem(tree->topLevelItem(0));
}

void TSheetFrame::ShowChosen(const std::string& name) const {
  const int page = tree->indexOfTopLevelItem(tree->currentItem());
  // With no current item the index is -1 and nothing changes.
  if (page < 0 || page >= static_cast<int>(pages.size())) return;
  stack->setCurrentIndex(page);
  title->setText(Lang(pages[page].node));
  // With caption text "User", name "ftp1" and node "General", the title reads "User ( ftp1 ) ->
  // General".
  sheet->setWindowTitle(Lang(caption) + " ( " + ShownQ(name) + " ) -> " + Lang(pages[page].node));
  hint->setText(Lang(pages[page].hint));
}

}  // namespace ZORASRV
