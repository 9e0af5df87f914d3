/*
 * Keeps the five account lists in working copies while the sheet is open. Build adds to each page
 * a summary button row as row 0, and to three pages a pick row as row 1; Load sets both rows, so
 * they must already exist. Load copies the account's lists into the members and shows each in its
 * summary row and list box. The Edit methods run an item editor on a list through RunItemEditor
 * and replace the working copy only on OK. Save writes the copies and reads the three flags back
 * from the pick rows' text.
 */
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
#include "ui_AccountSheetFrm.h"

namespace ZORASRV {
namespace {

// Clears first, so that each call replaces the shown lines instead of adding to them.
void ShowLines(QListWidget* listBox, const std::vector<std::string>& lines) {
  listBox->clear();
  for (const std::string& line : lines) listBox->addItem(ShownQ(line));
}

std::vector<std::string> VdirLines(const std::vector<VdirConf>& vdirs) {
  std::vector<std::string> lines;
  // Each directory is shown in the same text form the virtual-directory editor composes and
  // parses.
  for (const VdirConf& vdir : vdirs) lines.push_back(VdirEntryText(vdir));
  return lines;
}

// The summary row shows only the virtual names, not the paths.
std::vector<std::string> VdirNames(const std::vector<VdirConf>& vdirs) {
  std::vector<std::string> names;
  for (const VdirConf& vdir : vdirs) names.push_back(vdir.virtualname);
  return names;
}

// The list texts of a summary row: in order, separated by ";  ".
std::string JoinListRow(const std::vector<std::string>& items) { return JoinItems(items, ";  "); }

}  // namespace

TAccountListPages::TAccountListPages(QWidget* owner, Ui::AccountSheetFrm& form, AllowedDirsSource allowedDirs)
    : owner_(owner), form_(form), allowedDirs_(std::move(allowedDirs)) {}

void TAccountListPages::Build() {
  form_.DirAccessListEditor->AddButtonRow(LangUtf8(kLangDirectoryRights_353), [this](int) { EditDirAccess(); });
  form_.IPAccessListEditor->AddButtonRow(LangUtf8(kLangRules_354), [this](int) { EditIpRules(); });
  form_.IPAccessListEditor->AddPickRow(LangUtf8(kLangWhenNoRuleMatches_355),
                                       {LangUtf8(kLangAllow), LangUtf8(kLangDeny)});
  // Default flags until Load sets the account's own: Allow for IP access and upload, Yes for
  // listing links as their targets.
  form_.IPAccessListEditor->SetValue(kFlagRow, LangUtf8(kLangAllow));
  form_.VdirListEditor->AddButtonRow(LangUtf8(kLangVirtualDirectories_356), [this](int) { EditVdirs(); });
  form_.VlinkListEditor->AddButtonRow(LangUtf8(kLangVirtualLinks_357), [this](int) { EditVlinks(); });
  form_.VlinkListEditor->AddPickRow(LangUtf8(kLangListLinksAsTheirTargets), {LangUtf8(kLangYes), LangUtf8(kLangNo)});
  form_.VlinkListEditor->SetValue(kFlagRow, LangUtf8(kLangYes));
  form_.UploadAccessListEditor->AddButtonRow(LangUtf8(kLangFileNamePatterns), [this](int) { EditUploadRules(); });
  form_.UploadAccessListEditor->AddPickRow(LangUtf8(kLangWhenNoPatternMatches),
                                           {LangUtf8(kLangAllow), LangUtf8(kLangDeny)});
  form_.UploadAccessListEditor->SetValue(kFlagRow, LangUtf8(kLangAllow));
  for (QListWidget* list : {form_.DirAccessListBox, form_.IPAccessListBox, form_.VdirListBox, form_.VlinkListBox,
                            form_.UploadAccessListBox}) {
    list->setBackgroundRole(QPalette::Button);
  }
}

void TAccountListPages::Load(const TGroupConf& account) {
  dirAccess_ = account.diraccess.items;
  form_.DirAccessListEditor->SetValue(kListRow, JoinListRow(dirAccess_));
  ShowLines(form_.DirAccessListBox, dirAccess_);

  ipRules_ = account.ipaccess.items;
  // IP rules are joined by a bare ";", unlike the ";  " of the other summary rows.
  form_.IPAccessListEditor->SetValue(kListRow, JoinItems(ipRules_, ";"));
  // The two flags run opposite ways: deny_nomatch true shows Deny here, while allow_nomatch true
  // shows Allow for uploads.
  form_.IPAccessListEditor->SetValue(kFlagRow, LangUtf8(account.ipaccess.deny_nomatch ? kLangDeny : kLangAllow));
  ShowLines(form_.IPAccessListBox, ipRules_);

  vdirs_ = account.virtualdir.items;
  form_.VdirListEditor->SetValue(kListRow, JoinListRow(VdirNames(vdirs_)));
  ShowLines(form_.VdirListBox, VdirLines(vdirs_));

  vlinks_ = account.virtuallink.items;
  form_.VlinkListEditor->SetValue(kListRow, JoinListRow(vlinks_));
  form_.VlinkListEditor->SetFlagValue(kFlagRow, account.virtuallink.resolvelinkfile);
  ShowLines(form_.VlinkListBox, vlinks_);

  uploadRules_ = account.uploadaccess.items;
  form_.UploadAccessListEditor->SetValue(kListRow, JoinListRow(uploadRules_));
  form_.UploadAccessListEditor->SetValue(kFlagRow,
                                         LangUtf8(account.uploadaccess.allow_nomatch ? kLangAllow : kLangDeny));
  ShowLines(form_.UploadAccessListBox, uploadRules_);
}

void TAccountListPages::Save(TGroupConf& account) const {
  account.diraccess.items = dirAccess_;
  account.ipaccess.items = ipRules_;
  // Each flag is true only when the row's text equals that language string exactly; any other
  // text, such as an empty row, saves false.
  account.ipaccess.deny_nomatch = form_.IPAccessListEditor->Value(kFlagRow) == LangUtf8(kLangDeny);
  account.virtualdir.items = vdirs_;
  account.virtuallink.items = vlinks_;
  account.virtuallink.resolvelinkfile = form_.VlinkListEditor->Value(kFlagRow) == LangUtf8(kLangYes);
  account.uploadaccess.items = uploadRules_;
  account.uploadaccess.allow_nomatch = form_.UploadAccessListEditor->Value(kFlagRow) == LangUtf8(kLangAllow);
}

// The editor starts from the list as it stands; a cancel leaves the list, list box and summary row
// untouched and returns false.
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
  RunItemEditor(editor, dirAccess_, form_.DirAccessListBox, form_.DirAccessListEditor);
}

void TAccountListPages::EditIpRules() {
  TOrderItemsForm editor(owner_);
  // The IP rules editor checks each line with ValidateIpRule; the upload editor below uses
  // ValidatePathRule.
  editor.Setup(LangUtf8(kLangIpAccessRules), LangUtf8(kLangOneRulePerLineChecked_217), TOrderItemsForm::ValidateIpRule);
  RunItemEditor(editor, ipRules_, form_.IPAccessListBox, form_.IPAccessListEditor);
}

void TAccountListPages::EditUploadRules() {
  TOrderItemsForm editor(owner_);
  editor.Setup(LangUtf8(kLangUploadAccessRules), LangUtf8(kLangOneRulePerLineChecked_221),
               TOrderItemsForm::ValidatePathRule);
  RunItemEditor(editor, uploadRules_, form_.UploadAccessListBox, form_.UploadAccessListEditor);
}

void TAccountListPages::GiveAllowedDirs(TItemListForm& editor) const {
  // Without a source the editor gets no allowed folders and no group mark.
  if (!allowedDirs_) return;
  // The source is asked anew at each opening, so the editor gets whatever it returns at that
  // moment.
  TAllowedDirs allowed = allowedDirs_();
  if (allowed.forGroup) editor.SetForGroup();
  editor.SetAllowedDirs(std::move(allowed.dirs), std::move(allowed.home));
}

void TAccountListPages::EditVlinks() {
  TVlinkItemsForm editor(owner_);
  GiveAllowedDirs(editor);
  RunItemEditor(editor, vlinks_, form_.VlinkListBox, form_.VlinkListEditor);
}

void TAccountListPages::EditVdirs() {
  TVdirItemsForm editor(owner_);
  GiveAllowedDirs(editor);
  // Virtual directories are edited as their text lines and parsed back afterwards.
  std::vector<std::string> lines = VdirLines(vdirs_);
  if (!RunItemEditor(editor, lines, form_.VdirListBox, form_.VdirListEditor)) return;
  // Lines of fewer than three fields stay in the list box but are no
  // virtual directories.
  vdirs_.clear();
  // Lines that do not parse are dropped from vdirs_, so Save never writes them.
  for (const std::string& line : lines)
    if (std::optional<VdirConf> vdir = ParseVdirEntry(line)) vdirs_.push_back(*vdir);
  // RunItemEditor wrote the full lines into the summary row; this puts back the names only, as
  // Load shows them.
  form_.VdirListEditor->SetValue(kListRow, JoinListRow(VdirNames(vdirs_)));
}

}  // namespace ZORASRV
