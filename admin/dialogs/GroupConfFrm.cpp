#include "admin/dialogs/GroupConfFrm.h"

#include <QTreeWidget>

#include <array>

#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/model/group_conf.h"
#include "ui_GroupConfFrm.h"

namespace ZORASRV {
namespace {

struct PageText {
  size_t node;
  size_t hint;
};
constexpr std::array<PageText, TGroupConfForm::kPageCount> kPages = {{
    {326, 377}, {327, 378}, {328, 379}, {329, 380}, {331, 382},
}};

}  // namespace

TGroupConfForm::TGroupConfForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::GroupConfFrm>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ApplyLangFont(this);
  setWindowTitle(Lang(387));
  ui_->ButtonOK->setText(Lang(3));
  ui_->ButtonCancel->setText(Lang(4));
  QFont title = ui_->ConfTitleText->font();
  title.setBold(true);
  ui_->ConfTitleText->setFont(title);
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

  pages_ = std::make_unique<TAccountListPages>(
      this,
      TAccountListPages::TWidgets{ui_->DirAccessListEditor, ui_->DirAccessListBox, ui_->IPAccessListEditor,
                                  ui_->IPAccessListBox, ui_->VdirListEditor, ui_->VdirListBox,
                                  ui_->VlinkListEditor, ui_->VlinkListBox, ui_->UploadAccessListEditor,
                                  ui_->UploadAccessListBox},
      nullptr);
  pages_->Build();
  for (const PageText& page : kPages) ui_->ConfTree->addTopLevelItem(new QTreeWidgetItem({Lang(page.node)}));
  connect(ui_->ConfTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnTreeChanged(item); });
  ShowPage(kDirAccessPage);
  setMinimumSize(QSize(500, 300).expandedTo(minimumSizeHint()));
  resize(QSize(640, 420).expandedTo(minimumSize()));
}

TGroupConfForm::~TGroupConfForm() = default;

void TGroupConfForm::LoadFromGroup(const TGroupConf& group) {
  groupName_ = group.name;
  OnTreeChanged(ui_->ConfTree->currentItem());
  pages_->Load(group);
}

bool TGroupConfForm::Run() { return RunModal(*this) == QDialog::Accepted; }

void TGroupConfForm::SaveToGroup(TGroupConf& group) { pages_->Save(group); }

void TGroupConfForm::ShowPage(int page) { ui_->ConfTree->setCurrentItem(ui_->ConfTree->topLevelItem(page)); }

void TGroupConfForm::OnTreeChanged(QTreeWidgetItem* item) {
  const int page = ui_->ConfTree->indexOfTopLevelItem(item);
  if (page < 0) return;
  ui_->Pages->setCurrentIndex(page);
  ui_->ConfTitleText->setText(Lang(kPages[page].node));
  setWindowTitle(Lang(387) + " ( " + ToQ(groupName_) + " ) -> " + Lang(kPages[page].node));
  ui_->HintText->setText(Lang(kPages[page].hint));
}

}  // namespace ZORASRV
