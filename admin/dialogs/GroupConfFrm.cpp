#include "admin/dialogs/GroupConfFrm.h"

#include <QTreeWidget>

#include <array>

#include "admin/base/lang_names.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/model/group_conf.h"
#include "ui_GroupConfFrm.h"

namespace ZORASRV {
namespace {

constexpr std::array<TSheetPage, TGroupConfForm::kPageCount> kPages = {{
    {kLangDirectoryRights_326, kLangRightsDirectoriesEachWithIts},
    {kLangIpAccess_327, kLangWhichClientAddressesThisAccount},
    {kLangVirtualDirectories_328, kLangFoldersShownInsideAccountS},
    {kLangVirtualLinks_329, kLangLinksAccountSDirectoriesThat},
    {kLangUploadAccess, kLangWhichFileNamesAccountMay},
}};

}  // namespace

TGroupConfForm::TGroupConfForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::GroupConfFrm>()) {
  ui_->setupUi(this);

  pages_ = std::make_unique<TAccountListPages>(
      this,
      TAccountListPages::TWidgets{ui_->DirAccessListEditor, ui_->DirAccessListBox, ui_->IPAccessListEditor,
                                  ui_->IPAccessListBox, ui_->VdirListEditor, ui_->VdirListBox,
                                  ui_->VlinkListEditor, ui_->VlinkListBox, ui_->UploadAccessListEditor,
                                  ui_->UploadAccessListBox},
      nullptr);
  pages_->Build();
  Frame().SetUp();
  Frame().ShowChosen(groupName_);
  connect(ui_->ConfTree, &QTreeWidget::currentItemChanged, this, [this] { Frame().ShowChosen(groupName_); });
  setMinimumSize(QSize(500, 300).expandedTo(minimumSizeHint()));
  resize(QSize(640, 420).expandedTo(minimumSize()));
}

TGroupConfForm::~TGroupConfForm() = default;

void TGroupConfForm::LoadFromGroup(const TGroupConf& group) {
  groupName_ = group.name;
  Frame().ShowChosen(groupName_);
  pages_->Load(group);
}

bool TGroupConfForm::Run() { return RunModal(*this) == QDialog::Accepted; }

void TGroupConfForm::SaveToGroup(TGroupConf& group) { pages_->Save(group); }

void TGroupConfForm::ShowPage(int page) { ui_->ConfTree->setCurrentItem(ui_->ConfTree->topLevelItem(page)); }

TSheetFrame TGroupConfForm::Frame() const {
  return {const_cast<TGroupConfForm*>(this),
          kLangGroupSettings_387,
          kPages,
          ui_->ConfTree,
          ui_->Pages,
          ui_->ConfTitleText,
          ui_->HintText,
          ui_->ButtonOK,
          ui_->ButtonCancel};
}

}  // namespace ZORASRV
