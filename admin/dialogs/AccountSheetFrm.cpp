/*
 * Builds the sheet every account dialog shares: the designed form, its list pages, a tree with one
 * node per TPage, and the caption. The tree and the page stack stay in step by index. ShowChosen
 * takes the current node's index, shows the page at that index, and rewrites the title, caption
 * and hint from the matching TPage. It runs again whenever the chosen node, the account name or
 * the set of pages changes.
 */
#include "admin/dialogs/AccountSheetFrm.h"

#include <QTreeWidget>

#include "admin/dialogs/dialog_keys.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/property_grid.h"
#include "ui_AccountSheetFrm.h"

namespace ZORASRV {

TAccountSheet::TAccountSheet(QWidget* owner, const char* name, size_t caption, std::span<const TPage> pages,
                             TAccountListPages::AllowedDirsSource allowedDirs)
    : TBaseDialog(owner), ui_(std::make_unique<Ui::AccountSheetFrm>()), caption_(caption), treePages_(pages) {
  // Named before the form is set up, which names it otherwise.
  setObjectName(name);
  ui_->setupUi(this);
  // The list pages take the form's widgets, so they are made only after setupUi.
  pages_ = std::make_unique<TAccountListPages>(this, *ui_, std::move(allowedDirs));
  pages_->Build();

  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  SetUpDialog(ui_->ButtonOK, ui_->ButtonCancel);
  setWindowTitle(Lang(caption_));
  QFont bold = ui_->ConfTitleText->font();
  bold.setBold(true);
  ui_->ConfTitleText->setFont(bold);
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  KeepEnterInDialog(this, ui_->ButtonOK);
  // Node 0 is chosen before the change signal is connected, so ShowChosen is called by hand once
  // to fill the title and hint.
  for (const TPage& page : treePages_) ui_->ConfTree->addTopLevelItem(new QTreeWidgetItem({Lang(page.node)}));
  ui_->ConfTree->setCurrentItem(ui_->ConfTree->topLevelItem(0));
  ShowChosen();
  connect(ui_->ConfTree, &QTreeWidget::currentItemChanged, this, [this] { ShowChosen(); });
}

TAccountSheet::~TAccountSheet() = default;

TPropertyGrid* TAccountSheet::AddGridPage(int index, const char* name) {
  auto* grid = new TPropertyGrid(ui_->Pages);
  grid->setObjectName(name);
  ui_->Pages->insertWidget(index, grid);
  // Inserting a page moves the later pages' indexes, so the shown page is set again to match the
  // chosen node.
  ShowChosen();
  return grid;
}

void TAccountSheet::ShowAccountName(const std::string& name) {
  name_ = name;
  ShowChosen();
}

void TAccountSheet::ShowPage(int page) { ui_->ConfTree->setCurrentItem(ui_->ConfTree->topLevelItem(page)); }

void TAccountSheet::ShowChosen() {
  const int page = ui_->ConfTree->indexOfTopLevelItem(ui_->ConfTree->currentItem());
  // Skips the update when no node is current (index -1) or when the node lies beyond the TPage
  // span.
  if (page < 0 || page >= static_cast<int>(treePages_.size())) return;
  ui_->Pages->setCurrentIndex(page);
  ui_->ConfTitleText->setText(Lang(treePages_[page].node));
  setWindowTitle(Lang(caption_) + " ( " + ShownQ(name_) + " ) -> " + Lang(treePages_[page].node));
  ui_->HintText->setText(Lang(treePages_[page].hint));
}

}  // namespace ZORASRV
