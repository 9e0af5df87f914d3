/*
 * Asks for a new group's name and, optionally, an existing group to copy settings from.
 * SetGroupNames supplies the existing groups before Run. showEvent refills the copy list from them
 * each time the dialog is shown. ButtonOKClick checks the name against the same list, then stores
 * the name and copy source in result_ before accepting.
 */
#include "admin/dialogs/NewGroupFrm.h"

#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/new_account_check.h"
#include "admin/dialogs/pick_list.h"
#include "admin/dialogs/typed_text.h"
#include "ui_NewGroupFrm.h"

namespace ZORASRV {

TNewGroupForm::TNewGroupForm(QWidget* owner)
    : TBaseDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::NewGroupFrm>()) {
  ui_->setupUi(this);
  KeepPickListNarrow(ui_->CopySettingComboBox);
  SetUpDialog(ui_->ButtonOK, ui_->ButtonCancel);
  KeepFieldsOnOneLine(this);
  KeepNamesAsTyped({ui_->NameEdit});
  setWindowTitle(Lang(kLangNewGroup_190));
  ui_->NameLabel->setText(Lang(kLangGroupName));
  ui_->CopySettingLabel->setText(Lang(kLangCopySettings_192));
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &TNewGroupForm::ButtonOKClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TNewGroupForm::~TNewGroupForm() = default;

void TNewGroupForm::showEvent(QShowEvent* event) {
  // The groups in the opener's order: the tree's order, not sorted.
  ui_->CopySettingComboBox->clear();
  // Index 0 is the entry for no group, and it is selected by default below.
  ui_->CopySettingComboBox->addItem(Lang(kLangNoGroup));
  AddPickNames(ui_->CopySettingComboBox, groupNames_);
  ui_->CopySettingComboBox->setCurrentIndex(0);
  QDialog::showEvent(event);
}

void TNewGroupForm::ButtonOKClick() {
  const std::string name = TakeTrimmed(ui_->NameEdit);
  // A nonzero value names the refusal text to show; the dialog stays open with nothing stored.
  if (size_t refusal = CheckNewGroupName(name, groupNames_)) {
    ShowRefusal(this, refusal);
    return;
  }
  const int copy = ui_->CopySettingComboBox->currentIndex();
  result_.name = name;
  // The copy source is read from the pick at the moment OK is pressed.
  result_.copyFrom = PickedName(ui_->CopySettingComboBox, copy);
  accept();
}

}  // namespace ZORASRV
