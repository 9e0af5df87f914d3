#include "admin/dialogs/account_list_pages.h"

#include "admin/base/lang_names.h"

#include <QListWidget>

#include "admin/dialogs/DirAccessItemsFrm.h"
#include "admin/dialogs/OrderItemsFrm.h"
#include "admin/dialogs/VdirItemsFrm.h"
#include "admin/dialogs/VlinkItemsFrm.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/property_grid.h"
#include "admin/dialogs/server_conf_texts.h"
#include "admin/dialogs/vdir_entry.h"
#include "admin/model/group_conf.h"

namespace ZORASRV {
namespace {

void ShowLines(QListWidget* listBox, const std::vector<std::string>& lines) {
  listBox->clear();
  for (const std::string& line : lines) listBox->addItem(ShownQ(line));
}

std::vector<std::string> VdirLines(const std::vector<VdirConf>& vdirs) {
  std::vector<std::string> lines;
  for (const VdirConf& vdir : vdirs) lines.push_back(VdirEntryText(vdir));
  return lines;
}

std::vector<std::string> VdirNames(const std::vector<VdirConf>& vdirs) {
  std::vector<std::string> names;
  for (const VdirConf& vdir : vdirs) names.push_back(vdir.virtualname);
  return names;
}

// The list texts of a summary row: in order, separated by ";  ".
std::string JoinListRow(const std::vector<std::string>& items) { return JoinItems(items, ";  "); }

}  // namespace

TAccountListPages::TAccountListPages(QWidget* owner, const TWidgets& widgets, AllowedDirsSource allowedDirs)
    : owner_(owner), w_(widgets), allowedDirs_(std::move(allowedDirs)) {}

void TAccountListPages::Build() {
  w_.dirAccessGrid->AddButtonRow(LangUtf8(kLangDirectoryRights_353), [this](int) { EditDirAccess(); });
  w_.ipAccessGrid->AddButtonRow(LangUtf8(kLangRules_354), [this](int) { EditIpRules(); });
  w_.ipAccessGrid->AddPickRow(LangUtf8(kLangWhenNoRuleMatches_355), {LangUtf8(kLangAllow), LangUtf8(kLangDeny)});
  w_.ipAccessGrid->SetValue(kFlagRow, LangUtf8(kLangAllow));
  w_.vdirGrid->AddButtonRow(LangUtf8(kLangVirtualDirectories_356), [this](int) { EditVdirs(); });
  w_.vlinkGrid->AddButtonRow(LangUtf8(kLangVirtualLinks_357), [this](int) { EditVlinks(); });
  w_.vlinkGrid->AddPickRow(LangUtf8(kLangListLinksAsTheirTargets), {LangUtf8(kLangYes), LangUtf8(kLangNo)});
  w_.vlinkGrid->SetValue(kFlagRow, LangUtf8(kLangYes));
  w_.uploadGrid->AddButtonRow(LangUtf8(kLangFileNamePatterns), [this](int) { EditUploadRules(); });
  w_.uploadGrid->AddPickRow(LangUtf8(kLangWhenNoPatternMatches), {LangUtf8(kLangAllow), LangUtf8(kLangDeny)});
  w_.uploadGrid->SetValue(kFlagRow, LangUtf8(kLangAllow));
  for (QListWidget* list : {w_.dirAccessList, w_.ipAccessList, w_.vdirList, w_.vlinkList, w_.uploadList}) {
    list->setBackgroundRole(QPalette::Button);
  }
}

void TAccountListPages::Load(const TGroupConf& account) {
  dirAccess_ = account.diraccess.items;
  w_.dirAccessGrid->SetValue(kListRow, JoinListRow(dirAccess_));
  ShowLines(w_.dirAccessList, dirAccess_);

  ipRules_ = account.ipaccess.items;
  w_.ipAccessGrid->SetValue(kListRow, JoinItems(ipRules_, ";"));
  w_.ipAccessGrid->SetValue(kFlagRow, LangUtf8(account.ipaccess.deny_nomatch ? kLangDeny : kLangAllow));
  ShowLines(w_.ipAccessList, ipRules_);

  vdirs_ = account.virtualdir.items;
  w_.vdirGrid->SetValue(kListRow, JoinListRow(VdirNames(vdirs_)));
  ShowLines(w_.vdirList, VdirLines(vdirs_));

  vlinks_ = account.virtuallink.items;
  w_.vlinkGrid->SetValue(kListRow, JoinListRow(vlinks_));
  w_.vlinkGrid->SetFlagValue(kFlagRow, account.virtuallink.resolvelinkfile);
  ShowLines(w_.vlinkList, vlinks_);

  uploadRules_ = account.uploadaccess.items;
  w_.uploadGrid->SetValue(kListRow, JoinListRow(uploadRules_));
  w_.uploadGrid->SetValue(kFlagRow, LangUtf8(account.uploadaccess.allow_nomatch ? kLangAllow : kLangDeny));
  ShowLines(w_.uploadList, uploadRules_);
}

void TAccountListPages::Save(TGroupConf& account) const {
  account.diraccess.items = dirAccess_;
  account.ipaccess.items = ipRules_;
  account.ipaccess.deny_nomatch = w_.ipAccessGrid->Value(kFlagRow) == LangUtf8(kLangDeny);
  account.virtualdir.items = vdirs_;
  account.virtuallink.items = vlinks_;
  account.virtuallink.resolvelinkfile = w_.vlinkGrid->Value(kFlagRow) == LangUtf8(kLangYes);
  account.uploadaccess.items = uploadRules_;
  account.uploadaccess.allow_nomatch = w_.uploadGrid->Value(kFlagRow) == LangUtf8(kLangAllow);
}

template <typename Editor>
bool TAccountListPages::RunItemEditor(Editor& editor, std::vector<std::string>& list, QListWidget* listBox,
                                      TPropertyGrid* grid) {
  editor.SetItems(list);
  if (RunModal(editor) != QDialog::Accepted) return false;
  list = editor.Items();
  ShowLines(listBox, list);
  grid->SetValue(kListRow, JoinListRow(list));
  return true;
}

void TAccountListPages::EditDirAccess() {
  TDirAccessItemsForm editor(owner_);
  RunItemEditor(editor, dirAccess_, w_.dirAccessList, w_.dirAccessGrid);
}

void TAccountListPages::EditIpRules() {
  TOrderItemsForm editor(owner_);
  editor.Setup(LangUtf8(kLangIpAccessRules), LangUtf8(kLangOneRulePerLineChecked_217), TOrderItemsForm::ValidateIpRule);
  RunItemEditor(editor, ipRules_, w_.ipAccessList, w_.ipAccessGrid);
}

void TAccountListPages::EditUploadRules() {
  TOrderItemsForm editor(owner_);
  editor.Setup(LangUtf8(kLangUploadAccessRules), LangUtf8(kLangOneRulePerLineChecked_221),
               TOrderItemsForm::ValidatePathRule);
  RunItemEditor(editor, uploadRules_, w_.uploadList, w_.uploadGrid);
}

void TAccountListPages::GiveAllowedDirs(TItemListForm& editor) const {
  if (!allowedDirs_) return;
  TAllowedDirs allowed = allowedDirs_();
  editor.SetAllowedDirs(std::move(allowed.dirs), std::move(allowed.home));
}

void TAccountListPages::EditVlinks() {
  TVlinkItemsForm editor(owner_);
  GiveAllowedDirs(editor);
  RunItemEditor(editor, vlinks_, w_.vlinkList, w_.vlinkGrid);
}

void TAccountListPages::EditVdirs() {
  TVdirItemsForm editor(owner_);
  GiveAllowedDirs(editor);
  std::vector<std::string> lines = VdirLines(vdirs_);
  if (!RunItemEditor(editor, lines, w_.vdirList, w_.vdirGrid)) return;
  // Lines of fewer than three fields stay in the list box but are no
  // virtual directories.
  vdirs_.clear();
  for (const std::string& line : lines)
    if (std::optional<VdirConf> vdir = ParseVdirEntry(line)) vdirs_.push_back(*vdir);
  w_.vdirGrid->SetValue(kListRow, JoinListRow(VdirNames(vdirs_)));
}

}  // namespace ZORASRV
