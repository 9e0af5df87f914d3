#include "admin/dialogs/UserConfFrm.h"

#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <array>

#include "admin/base/lang_names.h"
#include "admin/base/number_text.h"
#include "admin/base/path_util.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/TimeSelectFrm.h"
#include "admin/dialogs/UserAuthDlg.h"
#include "admin/dialogs/allowed_dirs.h"
#include "admin/dialogs/auth_choice.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/folder_browser.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/message_file_row.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/new_account_check.h"
#include "admin/dialogs/path_rows.h"
#include "admin/dialogs/property_grid.h"
#include "admin/model/user_conf.h"
#include "ui_UserConfFrm.h"

namespace ZORASRV {
namespace {

using TPick = TPropertyGrid::TPick;

constexpr uint32_t kNoCap = 4294967295u;
// The largest values that keep the stored value within 32 bits: the speed
// times 1024, the time-out times 60.
constexpr uint32_t kMaxSpeedKB = 4194303;
constexpr uint32_t kMaxSessionMinutes = 71582788;
// Credit and quota are 64-bit counts of bytes (or files).
constexpr uint64_t kMaxCredit = UINT64_MAX;
constexpr uint64_t kMaxQuotaMB = UINT64_MAX >> 20;
constexpr char kPasswordMask[] = "********";

constexpr std::array<TSheetPage, TUserConfForm::kPageCount> kPages = {{
    {kLangGeneral_325, kLangWhetherAccountMayLogIts},
    {kLangDirectoryRights_326, kLangRightsDirectoriesEachWithIts},
    {kLangIpAccess_327, kLangWhichClientAddressesThisAccount},
    {kLangVirtualDirectories_328, kLangFoldersShownInsideAccountS},
    {kLangVirtualLinks_329, kLangLinksAccountSDirectoriesThat},
    {kLangIdleTime, kLangHowLongAccountMayIdle},
    {kLangUploadAccess, kLangWhichFileNamesAccountMay},
    {kLangRatio, kLangDownloadsEarnedByUploadsRatio},
    {kLangDiskQuota, kLangHowMuchAccountMayStore},
    {kLangAccountExpiry, kLangMomentFromWhichAccountCan},
}};

struct CountMethod {
  size_t text;
  const char* keyword;
};
constexpr std::array<CountMethod, 4> kCountMethods = {{
    {kLangBytesPerSession, "bytes_persession"},
    {kLangFilesPerSession, "files_persession"},
    {kLangBytesOverAllSessions, "bytes_allsession"},
    {kLangFilesOverAllSessions, "files_allsession"},
}};

std::string SslLoginText(const std::string& keyword) {
  if (keyword == "both") return LangUtf8(kLangPlainSecured);
  if (keyword == "regular") return LangUtf8(kLangPlainOnly);
  return LangUtf8(kLangSecuredOnly);
}

std::string SslLoginKeyword(const std::string& text) {
  if (text == LangUtf8(kLangPlainSecured)) return "both";
  if (text == LangUtf8(kLangPlainOnly)) return "regular";
  return "ssl";
}

}  // namespace

std::string CountMethodToText(const std::string& keyword) {
  for (const CountMethod& method : kCountMethods)
    if (keyword == method.keyword) return LangUtf8(method.text);
  return LangUtf8(kLangFilesOverAllSessions);
}

std::string TextToCountMethod(const std::string& text) {
  for (const CountMethod& method : kCountMethods)
    if (text == LangUtf8(method.text)) return method.keyword;
  return "files_allsession";
}

TUserConfForm::TUserConfForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::UserConfFrm>()) {
  ui_->setupUi(this);

  InitGeneralPage();
  pages_ = std::make_unique<TAccountListPages>(
      this,
      TAccountListPages::TWidgets{ui_->DirAccessListEditor, ui_->DirAccessListBox, ui_->IPAccessListEditor,
                                  ui_->IPAccessListBox, ui_->VdirListEditor, ui_->VdirListBox,
                                  ui_->VlinkListEditor, ui_->VlinkListBox, ui_->UploadAccessListEditor,
                                  ui_->UploadAccessListBox},
      [this] {
        return TAccountListPages::TAllowedDirs{AllowedDirsOf(pages_->DirAccess(), HomeDirForMacro()),
                                               HomeDirForMacro()};
      });
  pages_->Build();
  InitSmallPages();
  Frame().SetUp();
  Frame().ShowChosen(userName_);
  connect(ui_->ConfTree, &QTreeWidget::currentItemChanged, this, [this] { Frame().ShowChosen(userName_); });
  setMinimumSize(QSize(500, 350).expandedTo(minimumSizeHint()));
  resize(QSize(720, 520).expandedTo(minimumSize()));
}

TUserConfForm::~TUserConfForm() = default;

void TUserConfForm::InitGeneralPage() {
  TPropertyGrid* g = ui_->GeneralListEditor;
  g->AddFlagRow(LangUtf8(kLangEnabled));
  g->AddPickRow(LangUtf8(kLangLoginExplicitSslServer),
                {LangUtf8(kLangSecuredOnly), LangUtf8(kLangPlainOnly), LangUtf8(kLangPlainSecured)});
  g->AddButtonRow(LangUtf8(kLangPassword_339), [this](int) { EditPassword(); });
  g->AddFlagRow(LangUtf8(kLangMayChangePassword));
  g->AddButtonRow(LangUtf8(kLangHomeDirectory_341), [this](int) { EditHomeDir(); }, true);
  g->AddNumberRow(LangUtf8(kLangDownloadSpeedLimitKbS), 10, kMaxSpeedKB);
  g->AddNumberRow(LangUtf8(kLangUploadSpeedLimitKbS), 10, kMaxSpeedKB);
  g->AddNumberRow(LangUtf8(kLangLongestCommandLine), 8, kNoCap);
  g->AddNumberRow(LangUtf8(kLangMaximumConnections_345), 10, kNoCap);
  g->AddNumberRow(LangUtf8(kLangMaximumConnectionsPerAddress_346), 10, kNoCap);
  g->AddNumberRow(LangUtf8(kLangLargestUploadMb), 10, kNoCap);
  g->AddNumberRow(LangUtf8(kLangSessionTimeLimitMinutes), 10, kMaxSessionMinutes);
  g->AddFlagRow(LangUtf8(kLangHideHiddenFiles));
  g->AddFlagRow(LangUtf8(kLangDeleteIncompleteUploads));
  g->AddButtonRow(LangUtf8(kLangWelcomeFile_352), [this](int) { EditWelcomeFile(); }, true);
  // A home folder that does not exist is said when it is typed; the
  // administrator may keep it (the folder may be made later).
  // A control or invisible character in a path is refused with a word, as
  // the engine would refuse it: it is never saved changed.
  g->SetValidator(kHomeDirRow, [this](std::string& value) -> std::optional<std::string> {
    value = TrimBlanks(value);
    if (HasHiddenCharacter(value)) return InvalidPathErrorText();
    if (ConfirmHomeFolder(this, value)) return std::nullopt;
    return std::string();
  });
  g->SetValidator(kWelcomeRow, WelcomeRowValidator(this));
  KeepNamesAsTyped({qobject_cast<QLineEdit*>(g->Editor(kHomeDirRow)), qobject_cast<QLineEdit*>(g->Editor(kWelcomeRow))});
  g->SetValue(kPasswordRow, kPasswordMask);
}

void TUserConfForm::InitSmallPages() {
  TPropertyGrid* idle = ui_->IdleListEditor;
  idle->AddNumberRow(LangUtf8(kLangIdleTimeLimitSeconds), 10, kNoCap);
  idle->AddFlagRow(LangUtf8(kLangOnlyTransfersCountAsActivity));
  idle->AddFlagRow(LangUtf8(kLangDirectoryChangesDoNotCount));
  idle->AddTextRow(LangUtf8(kLangCommandsThatDoNotCount));

  TPropertyGrid* ratio = ui_->RatioListEditor;
  ratio->AddFlagRow(LangUtf8(kLangEnabled));
  std::vector<std::string> methods;
  for (const CountMethod& method : kCountMethods) methods.push_back(LangUtf8(method.text));
  ratio->AddPickRow(LangUtf8(kLangCount), methods);
  ratio->SetValue(kCountMethodRow, LangUtf8(kLangFilesPerSession));
  ratio->AddNumberRow(LangUtf8(kLangDownloadPartRatio), 2, 99);
  ratio->AddNumberRow(LangUtf8(kLangUploadPartRatio), 2, 99);
  // Twenty digits: the credit is a 64-bit count.
  ratio->AddNumberRow(LangUtf8(kLangCurrentCredit), 20, kMaxCredit);

  TPropertyGrid* quota = ui_->DiskQuotaListEditor;
  quota->AddFlagRow(LangUtf8(kLangEnabled));
  // Megabytes with the decimals they need: 0.98 MB in use is not 0.
  for (size_t caption : {kLangQuotaMb, kLangUsedMb})
    quota->SetValidator(quota->AddTextRow(LangUtf8(caption), 10), DecimalValidator(kMaxQuotaMB));

  TPropertyGrid* expiry = ui_->AutoDeleteListEditor;
  expiry->AddFlagRow(LangUtf8(kLangEnabled));
  expiry->AddButtonRow(LangUtf8(kLangExpiresAt), [this](int) { EditExpiry(); });
  expiry->SetValidator(kAutoDeleteEnableRow, [this](std::string& value) -> std::optional<std::string> {
    if (value != LangUtf8(kLangYes)) return std::nullopt;
    return ExpiryRefusal();
  });
}

std::optional<std::string> TUserConfForm::ExpiryRefusal() const {
  const std::string moment = ui_->AutoDeleteListEditor->Value(kAutoDeleteTimeRow);
  if (IsReadableMoment(moment)) return std::nullopt;
  std::string word = LangUtf8(kLangExpiryMomentTimeCannotRead);
  ReplaceAll(word, "$(TIME)", ShownQ(moment).toStdString());
  return word;
}

void TUserConfForm::accept() {
  TPropertyGrid* expiry = ui_->AutoDeleteListEditor;
  if (expiry->FlagValue(kAutoDeleteEnableRow)) {
    if (std::optional<std::string> refusal = ExpiryRefusal()) {
      ShowPage(kAutoDeletePage);
      ShowMessageBox(this, LangUtf8(kLangError), *refusal, TBoxIcon::kError);
      expiry->Button(kAutoDeleteTimeRow)->setFocus();
      return;
    }
  }
  QDialog::accept();
}

void TUserConfForm::ShowDisplayValue(TPropertyGrid* grid, int row, std::optional<TDisplayValue>& kept,
                                     const TDisplayValue& value) {
  kept = value;
  grid->SetValue(row, value.Shown());
}

void TUserConfForm::LoadFromUser(const TUserConf& user) {
  userName_ = user.name;
  Frame().ShowChosen(userName_);

  TPropertyGrid* g = ui_->GeneralListEditor;
  g->SetFlagValue(kEnableRow, user.enable);
  g->SetValue(kSslLoginRow, SslLoginText(user.explicit_ssl_logintype));
  oldPassword_ = password_ = user.password;
  g->SetValue(kPasswordRow, kPasswordMask);
  g->SetFlagValue(kChangePasswordRow, user.changepassword);
  g->SetValue(kHomeDirRow, FromLongPath(user.homedir));
  ShowDisplayValue(g, kDownloadSpeedRow, downloadSpeed_, TDisplayValue::FromText(user.maxdownloadspeed, 1024));
  ShowDisplayValue(g, kUploadSpeedRow, uploadSpeed_, TDisplayValue::FromText(user.maxuploadspeed, 1024));
  g->SetValue(kCmdLengthRow, user.maxftpcmdlength);
  g->SetValue(kMaxConnsRow, user.maxconnections);
  g->SetValue(kMaxConnsPerIpRow, user.maxconns_perip);
  ShowDisplayValue(g, kUploadSizeRow, uploadSize_, TDisplayValue(user.maxuploadfilesize, 1 << 20));
  ShowDisplayValue(g, kSessionTimeoutRow, sessionTimeout_, TDisplayValue::FromText(user.sessiontimeout, 60));
  g->SetFlagValue(kHideHiddenRow, user.hidehiddenfile);
  g->SetFlagValue(kDelPartialRow, user.delpartialfile);
  g->SetValue(kWelcomeRow, FromLongPath(user.welcomefile));

  pages_->Load(user);

  TPropertyGrid* idle = ui_->IdleListEditor;
  idle->SetValue(kIdleTimeoutRow, user.idle.timeout);
  idle->SetFlagValue(kNoFileTransferRow, user.idle.nofiletransfer);
  idle->SetFlagValue(kNoChangeDirRow, user.idle.nochangedir);
  idle->SetValue(kIdleCommandRow, user.idle.idlecommand);

  TPropertyGrid* ratio = ui_->RatioListEditor;
  ratio->SetFlagValue(kRatioEnableRow, user.ratio.enable);
  ratio->SetValue(kCountMethodRow, CountMethodToText(user.ratio.countmethod));
  ratio->SetValue(kDownloadRatioRow, user.ratio.downloadratio);
  ratio->SetValue(kUploadRatioRow, user.ratio.uploadratio);
  ShowDisplayValue(ratio, kCreditRow, credit_, TDisplayValue(user.currentcredit, 1));

  TPropertyGrid* quota = ui_->DiskQuotaListEditor;
  quota->SetFlagValue(kQuotaEnableRow, user.diskquota_enable);
  ShowDisplayValue(quota, kMaxQuotaRow, maxQuota_, TDisplayValue::WithDecimals(user.maxquota, 1 << 20));
  ShowDisplayValue(quota, kCurrentQuotaRow, currentQuota_, TDisplayValue::WithDecimals(user.currentquota, 1 << 20));

  TPropertyGrid* expiry = ui_->AutoDeleteListEditor;
  expiry->SetFlagValue(kAutoDeleteEnableRow, user.autodelete.enable);
  expiry->SetValue(kAutoDeleteTimeRow, user.autodelete.autodeletetime);
}

bool TUserConfForm::Run() { return RunModal(*this) == QDialog::Accepted; }

void TUserConfForm::SaveToUser(TUserConf& user) {
  TPropertyGrid* g = ui_->GeneralListEditor;
  user.enable = g->FlagValue(kEnableRow);
  user.explicit_ssl_logintype = SslLoginKeyword(g->Value(kSslLoginRow));
  user.password = StoredPasswordOnSave(oldPassword_, password_);
  user.changepassword = g->FlagValue(kChangePasswordRow);
  user.homedir = ToLongPath(g->Value(kHomeDirRow));
  if (downloadSpeed_) user.maxdownloadspeed = downloadSpeed_->StoredText(g->Value(kDownloadSpeedRow));
  if (uploadSpeed_) user.maxuploadspeed = uploadSpeed_->StoredText(g->Value(kUploadSpeedRow));
  user.maxftpcmdlength = g->Value(kCmdLengthRow);
  user.maxconnections = g->Value(kMaxConnsRow);
  user.maxconns_perip = g->Value(kMaxConnsPerIpRow);
  if (uploadSize_) user.maxuploadfilesize = uploadSize_->Stored(g->Value(kUploadSizeRow));
  if (sessionTimeout_) user.sessiontimeout = sessionTimeout_->StoredText(g->Value(kSessionTimeoutRow));
  user.hidehiddenfile = g->FlagValue(kHideHiddenRow);
  user.delpartialfile = g->FlagValue(kDelPartialRow);
  user.welcomefile = g->Value(kWelcomeRow);

  pages_->Save(user);

  TPropertyGrid* idle = ui_->IdleListEditor;
  user.idle.timeout = idle->Value(kIdleTimeoutRow);
  user.idle.nofiletransfer = idle->FlagValue(kNoFileTransferRow);
  user.idle.nochangedir = idle->FlagValue(kNoChangeDirRow);
  user.idle.idlecommand = idle->Value(kIdleCommandRow);

  TPropertyGrid* ratio = ui_->RatioListEditor;
  user.ratio.enable = ratio->FlagValue(kRatioEnableRow);
  user.ratio.countmethod = TextToCountMethod(ratio->Value(kCountMethodRow));
  user.ratio.downloadratio = ratio->Value(kDownloadRatioRow);
  user.ratio.uploadratio = ratio->Value(kUploadRatioRow);
  user.currentcredit = credit_ ? credit_->Stored(ratio->Value(kCreditRow)) : ParseUInt64(ratio->Value(kCreditRow));

  TPropertyGrid* quota = ui_->DiskQuotaListEditor;
  user.diskquota_enable = quota->FlagValue(kQuotaEnableRow);
  if (maxQuota_) user.maxquota = maxQuota_->Stored(quota->Value(kMaxQuotaRow));
  if (currentQuota_) user.currentquota = currentQuota_->Stored(quota->Value(kCurrentQuotaRow));

  TPropertyGrid* expiry = ui_->AutoDeleteListEditor;
  user.autodelete.enable = expiry->FlagValue(kAutoDeleteEnableRow);
  user.autodelete.autodeletetime = expiry->Value(kAutoDeleteTimeRow);
}

std::string TUserConfForm::GetHomeDir() const { return ui_->GeneralListEditor->Value(kHomeDirRow); }

std::string TUserConfForm::HomeDirForMacro() const {
  std::string home = GetHomeDir();
  while (!home.empty() && home.back() == '/') home.pop_back();
  return FromLongPath(home);
}

void TUserConfForm::ShowPage(int page) { ui_->ConfTree->setCurrentItem(ui_->ConfTree->topLevelItem(page)); }

TPropertyGrid* TUserConfForm::Grid(int page) const {
  switch (page) {
    case kGeneralPage: return ui_->GeneralListEditor;
    case kDirAccessPage: return ui_->DirAccessListEditor;
    case kIpAccessPage: return ui_->IPAccessListEditor;
    case kVdirPage: return ui_->VdirListEditor;
    case kVlinkPage: return ui_->VlinkListEditor;
    case kIdlePage: return ui_->IdleListEditor;
    case kUploadPage: return ui_->UploadAccessListEditor;
    case kRatioPage: return ui_->RatioListEditor;
    case kDiskQuotaPage: return ui_->DiskQuotaListEditor;
    case kAutoDeletePage: return ui_->AutoDeleteListEditor;
    default: return nullptr;
  }
}

TSheetFrame TUserConfForm::Frame() const {
  return {const_cast<TUserConfForm*>(this),
          kLangUserSettings_324,
          kPages,
          ui_->ConfTree,
          ui_->Pages,
          ui_->ConfTitleText,
          ui_->HintText,
          ui_->ButtonOK,
          ui_->ButtonCancel};
}

void TUserConfForm::EditPassword() {
  TUserAuthDialog dialog(this);
  dialog.SetPassword(password_);
  if (RunModal(dialog) == QDialog::Accepted) password_ = dialog.Password();
}

void TUserConfForm::EditHomeDir() {
  const std::string folder = BrowseForFolder(this);
  if (!folder.empty()) ui_->GeneralListEditor->SetValue(kHomeDirRow, folder);
}

void TUserConfForm::EditWelcomeFile() {
  TPropertyGrid* g = ui_->GeneralListEditor;
  const std::string caption = LangUtf8(kLangWelcomeFile_352) + " ( " + userName_ + " )";
  if (std::optional<std::string> value = EditMessageFileRow(this, caption, g->Value(kWelcomeRow)))
    g->SetValue(kWelcomeRow, *value);
}

void TUserConfForm::EditExpiry() {
  TPropertyGrid* expiry = ui_->AutoDeleteListEditor;
  TTimeSelectForm picker(this);
  picker.SetMoment(expiry->Value(kAutoDeleteTimeRow));
  if (RunModal(picker) == QDialog::Accepted)
    expiry->SetValue(kAutoDeleteTimeRow, picker.DateText() + "T" + picker.TimeText());
}

}  // namespace ZORASRV
