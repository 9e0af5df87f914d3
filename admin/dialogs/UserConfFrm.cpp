/*
 * Builds the user account sheet. Five of its pages are property grids built here, and each of
 * their rows is bound to a `TUserConf` field through `rows_`. The list pages are loaded and saved
 * through `ListPages()`. `LoadFromUser` fills every row, and `SaveToUser` writes them back. Rows
 * shown in other units keep the `TDisplayValue` made at load, so saving converts back at the same
 * scale. Row buttons open the password, folder, welcome-file and date pickers, and `accept` will
 * not close while expiry is on with an unreadable moment.
 */
#include "admin/dialogs/UserConfFrm.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QToolButton>

#include <array>
#include <functional>
#include <type_traits>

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
#include "ui_AccountSheetFrm.h"

namespace ZORASRV {
namespace {

using TPick = TPropertyGrid::TPick;

// The largest unsigned 32-bit value, used as the cap of the plain count rows.
constexpr uint32_t kNoCap = 4294967295u;
// The largest values that keep the stored value within 32 bits: the speed
// times 1024, the time-out times 60.
constexpr uint32_t kMaxSpeedKB = 4194303;
// Worked numbers: 4194303 × 1024 = 4294966272 fits, while 4194304 × 1024 is 2^32. Likewise
// 71582788 × 60 = 4294967280 fits, while 71582789 × 60 = 4294967340 does not.
constexpr uint32_t kMaxSessionMinutes = 71582788;
// Credit and quota are 64-bit counts of bytes (or files).
constexpr uint64_t kMaxCredit = UINT64_MAX;
// Megabytes whose value times 2^20 still fits in 64 bits.
constexpr uint64_t kMaxQuotaMB = UINT64_MAX >> 20;
// Shown in the password row in place of any stored value.
constexpr char kPasswordMask[] = "********";

// One title text and one description text per page, `kPageCount` pages in all.
constexpr std::array<TAccountSheet::TPage, TUserConfForm::kPageCount> kPages = {{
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

// Pairs the language text shown in the pick row with the keyword kept in the configuration.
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

// Any keyword other than "both" and "regular", the empty one included, shows as secured only. The
// reverse maps any other text to "ssl", so an unknown keyword is saved back as "ssl".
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

// An unknown keyword shows as files over all sessions, and an unknown text maps back to
// "files_allsession", so both fallbacks name the same method.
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

// The callback gives the list pages the allowed directories computed when it is called, from the
// directory-rights page and the home row's value at that moment. The sheet is at least 500×350, or
// its size hint if that is larger, and opens at 720×520 unless the minimum is larger.
TUserConfForm::TUserConfForm(QWidget* owner)
    : TAccountSheet(owner, "UserConfFrm", kLangUserSettings_324, kPages,
                    [this] {
                      return TAccountListPages::TAllowedDirs{AllowedDirsOf(ListPages().DirAccess(), HomeDirForMacro()),
                                                             HomeDirForMacro()};
                    }),
      general_(AddGridPage(kGeneralPage, "GeneralListEditor")),
      idle_(AddGridPage(kIdlePage, "IdleListEditor")),
      ratio_(AddGridPage(kRatioPage, "RatioListEditor")),
      quota_(AddGridPage(kDiskQuotaPage, "DiskQuotaListEditor")),
      expiry_(AddGridPage(kAutoDeletePage, "AutoDeleteListEditor")) {
  InitGeneralPage();
  InitIdlePage();
  InitRatioPage();
  InitQuotaPage();
  InitExpiryPage();
  setMinimumSize(QSize(500, 350).expandedTo(minimumSizeHint()));
  resize(QSize(720, 520).expandedTo(minimumSize()));
}

// On load, `make` builds a display value from the field, and the row shows its `Shown()` text.
// `kept` is a form member, so save can convert the row back at the same scale. A sheet never
// loaded leaves the field untouched.
template <typename Field, typename Make>
void TUserConfForm::BindShownNumber(TPropertyGrid* grid, int added, std::optional<TDisplayValue>& kept, Field field,
                                    Make make) {
  rows_.Bind(
      grid, added,
      [&kept, field, make](TPropertyGrid& g, int row, const TUserConf& user) {
        kept = make(std::invoke(field, user));
        g.SetValue(row, kept->Shown());
      },
      [&kept, field](const TPropertyGrid& g, int row, TUserConf& user) {
        if (!kept) return;
        // `std::invoke` accepts both a member pointer and an accessor lambda. String fields take
        // `StoredText`, and numeric fields take `Stored`, chosen at compile time.
        if constexpr (std::is_same_v<std::decay_t<decltype(std::invoke(field, user))>, std::string>) {
          std::invoke(field, user) = kept->StoredText(g.Value(row));
        } else {
          std::invoke(field, user) = kept->Stored(g.Value(row));
        }
      });
}

void TUserConfForm::InitGeneralPage() {
  TPropertyGrid* g = general_;
  rows_.Flag(g, RowAt(kEnableRow, g->AddFlagRow(LangUtf8(kLangEnabled))), &TUserConf::enable);
  rows_.Mapped(g,
               RowAt(kSslLoginRow, g->AddPickRow(LangUtf8(kLangLoginExplicitSslServer),
                                                 {LangUtf8(kLangSecuredOnly), LangUtf8(kLangPlainOnly),
                                                  LangUtf8(kLangPlainSecured)})),
               &TUserConf::explicit_ssl_logintype, SslLoginText, SslLoginKeyword);
  // The row never shows the password. The stored value read is written
  // back as read (a digest survives untouched) unless the password dialog
  // made a new one, which is a stored value too.
  rows_.Bind(
      g, RowAt(kPasswordRow, g->AddButtonRow(LangUtf8(kLangPassword_339), [this](int) { EditPassword(); })),
      [this](TPropertyGrid& grid, int row, const TUserConf& user) {
        // The stored value is kept aside; the row only ever holds the mask.
        password_ = user.password;
        grid.SetValue(row, kPasswordMask);
      },
      [this](const TPropertyGrid&, int, TUserConf& user) { user.password = password_; });
  rows_.Flag(g, RowAt(kChangePasswordRow, g->AddFlagRow(LangUtf8(kLangMayChangePassword))), &TUserConf::changepassword);
  // Shown through `FromLongPath` and stored through `ToLongPath`.
  rows_.Mapped(g,
               RowAt(kHomeDirRow, g->AddButtonRow(
                                      LangUtf8(kLangHomeDirectory_341), [this](int) { EditHomeDir(); }, true)),
               &TUserConf::homedir, FromLongPath, ToLongPath);
  // Scale 1024: a row of 10 stores 10240, and a stored 2048 shows as 2.
  BindShownNumber(g, RowAt(kDownloadSpeedRow, g->AddNumberRow(LangUtf8(kLangDownloadSpeedLimitKbS), 10, kMaxSpeedKB)),
                  downloadSpeed_, &TUserConf::maxdownloadspeed,
                  [](const std::string& v) { return TDisplayValue::FromText(v, 1024); });
  BindShownNumber(g, RowAt(kUploadSpeedRow, g->AddNumberRow(LangUtf8(kLangUploadSpeedLimitKbS), 10, kMaxSpeedKB)),
                  uploadSpeed_, &TUserConf::maxuploadspeed,
                  [](const std::string& v) { return TDisplayValue::FromText(v, 1024); });
  // Text rows store the row's digits as they stand; the cap is `kNoCap`.
  rows_.Text(g, RowAt(kCmdLengthRow, g->AddNumberRow(LangUtf8(kLangLongestCommandLine), 8, kNoCap)),
             &TUserConf::maxftpcmdlength);
  rows_.Text(g, RowAt(kMaxConnsRow, g->AddNumberRow(LangUtf8(kLangMaximumConnections_345), 10, kNoCap)),
             &TUserConf::maxconnections);
  rows_.Text(g, RowAt(kMaxConnsPerIpRow, g->AddNumberRow(LangUtf8(kLangMaximumConnectionsPerAddress_346), 10, kNoCap)),
             &TUserConf::maxconns_perip);
  // The field is a 64-bit byte count shown in MB: 5242880 shows as 5.
  BindShownNumber(g, RowAt(kUploadSizeRow, g->AddNumberRow(LangUtf8(kLangLargestUploadMb), 10, kNoCap)), uploadSize_,
                  &TUserConf::maxuploadfilesize, [](uint64_t v) { return TDisplayValue(v, 1 << 20); });
  // Scale 60: a row of 90 stores 5400.
  BindShownNumber(
      g, RowAt(kSessionTimeoutRow, g->AddNumberRow(LangUtf8(kLangSessionTimeLimitMinutes), 10, kMaxSessionMinutes)),
      sessionTimeout_, &TUserConf::sessiontimeout, [](const std::string& v) { return TDisplayValue::FromText(v, 60); });
  rows_.Flag(g, RowAt(kHideHiddenRow, g->AddFlagRow(LangUtf8(kLangHideHiddenFiles))), &TUserConf::hidehiddenfile);
  rows_.Flag(g, RowAt(kDelPartialRow, g->AddFlagRow(LangUtf8(kLangDeleteIncompleteUploads))),
             &TUserConf::delpartialfile);
  // The welcome file is shown as a long path and written back as the row
  // holds it.
  rows_.Mapped(g,
               RowAt(kWelcomeRow, g->AddButtonRow(
                                      LangUtf8(kLangWelcomeFile_352), [this](int) { EditWelcomeFile(); }, true)),
               &TUserConf::welcomefile, FromLongPath, [](const std::string& row) { return row; });
  // A home folder that does not exist is said when it is typed; the
  // administrator may keep it (the folder may be made later). A path the
  // engine would refuse is refused with a word (HomeFolderRefusal).
  g->SetValidator(kHomeDirRow, [this](std::string& value) -> std::optional<std::string> {
    // A word refuses the path. `nullopt` accepts it, and the empty string returned when the
    // administrator declines a missing folder refuses it with no word of its own.
    if (std::optional<std::string> refusal = HomeFolderRefusal(value)) return refusal;
    if (ConfirmHomeFolder(this, value)) return std::nullopt;
    return std::string();
  });
  g->SetValidator(kWelcomeRow, WelcomeRowValidator());
  KeepNamesAsTyped(
      {qobject_cast<QLineEdit*>(g->Editor(kHomeDirRow)), qobject_cast<QLineEdit*>(g->Editor(kWelcomeRow))});
  // Set before any load, so a sheet that was never loaded also shows the mask.
  g->SetValue(kPasswordRow, kPasswordMask);
}

void TUserConfForm::InitIdlePage() {
  TPropertyGrid* g = idle_;
  rows_.Text(
      g, RowAt(kIdleTimeoutRow, g->AddNumberRow(LangUtf8(kLangIdleTimeLimitSeconds), 10, kNoCap)),
      [](auto& u) -> auto& { return u.idle.timeout; });
  rows_.Flag(
      g, RowAt(kNoFileTransferRow, g->AddFlagRow(LangUtf8(kLangOnlyTransfersCountAsActivity))),
      [](auto& u) -> auto& { return u.idle.nofiletransfer; });
  rows_.Flag(
      g, RowAt(kNoChangeDirRow, g->AddFlagRow(LangUtf8(kLangDirectoryChangesDoNotCount))),
      [](auto& u) -> auto& { return u.idle.nochangedir; });
  rows_.Text(
      g, RowAt(kIdleCommandRow, g->AddTextRow(LangUtf8(kLangCommandsThatDoNotCount))),
      [](auto& u) -> auto& { return u.idle.idlecommand; });
}

void TUserConfForm::InitRatioPage() {
  TPropertyGrid* g = ratio_;
  rows_.Flag(
      g, RowAt(kRatioEnableRow, g->AddFlagRow(LangUtf8(kLangEnabled))),
      [](auto& u) -> auto& { return u.ratio.enable; });
  std::vector<std::string> methods;
  for (const CountMethod& method : kCountMethods) methods.push_back(LangUtf8(method.text));
  rows_.Mapped(
      g, RowAt(kCountMethodRow, g->AddPickRow(LangUtf8(kLangCount), methods)),
      [](auto& u) -> auto& { return u.ratio.countmethod; }, CountMethodToText, TextToCountMethod);
  // Shown until a user is loaded, when the bound field replaces it.
  g->SetValue(kCountMethodRow, LangUtf8(kLangFilesPerSession));
  // Ratio parts are at most two digits, 0 to 99.
  rows_.Text(
      g, RowAt(kDownloadRatioRow, g->AddNumberRow(LangUtf8(kLangDownloadPartRatio), 2, 99)),
      [](auto& u) -> auto& { return u.ratio.downloadratio; });
  rows_.Text(
      g, RowAt(kUploadRatioRow, g->AddNumberRow(LangUtf8(kLangUploadPartRatio), 2, 99)),
      [](auto& u) -> auto& { return u.ratio.uploadratio; });
  // Twenty digits: the credit is a 64-bit count, in bytes or files. A sheet
  // never loaded takes the row's number as it stands.
  rows_.Bind(
      g, RowAt(kCreditRow, g->AddNumberRow(LangUtf8(kLangCurrentCredit), 20, kMaxCredit)),
      [this](TPropertyGrid& grid, int row, const TUserConf& user) {
        // Scale 1: the credit shows as its raw count.
        credit_ = TDisplayValue(user.currentcredit, 1);
        grid.SetValue(row, credit_->Shown());
      },
      [this](const TPropertyGrid& grid, int row, TUserConf& user) {
        user.currentcredit = credit_ ? credit_->Stored(grid.Value(row)) : ParseUInt64(grid.Value(row));
      });
}

void TUserConfForm::InitQuotaPage() {
  TPropertyGrid* g = quota_;
  rows_.Flag(g, RowAt(kQuotaEnableRow, g->AddFlagRow(LangUtf8(kLangEnabled))), &TUserConf::diskquota_enable);
  // Megabytes with the decimals they need: 0.98 MB in use is not 0.
  const auto megabytes = [](uint64_t v) { return TDisplayValue::WithDecimals(v, 1 << 20); };
  // Text rows, not number rows, so decimals can be typed; the validator below caps them.
  BindShownNumber(g, RowAt(kMaxQuotaRow, g->AddTextRow(LangUtf8(kLangQuotaMb), 10)), maxQuota_, &TUserConf::maxquota,
                  megabytes);
  BindShownNumber(g, RowAt(kCurrentQuotaRow, g->AddTextRow(LangUtf8(kLangUsedMb), 10)), currentQuota_,
                  &TUserConf::currentquota, megabytes);
  // Both rows share the cap that keeps megabytes × 2^20 within 64 bits.
  for (int row : {kMaxQuotaRow, kCurrentQuotaRow}) g->SetValidator(row, DecimalValidator(kMaxQuotaMB));
}

void TUserConfForm::InitExpiryPage() {
  TPropertyGrid* g = expiry_;
  rows_.Flag(
      g, RowAt(kAutoDeleteEnableRow, g->AddFlagRow(LangUtf8(kLangEnabled))),
      [](auto& u) -> auto& { return u.autodelete.enable; });
  rows_.Text(
      g, RowAt(kAutoDeleteTimeRow, g->AddButtonRow(LangUtf8(kLangExpiresAt), [this](int) { EditExpiry(); })),
      [](auto& u) -> auto& { return u.autodelete.autodeletetime; });
  g->SetValidator(kAutoDeleteEnableRow, [this](std::string& value) -> std::optional<std::string> {
    // Only switching expiry on is checked against the moment; switching it off is always allowed.
    if (value != LangUtf8(kLangYes)) return std::nullopt;
    return ExpiryRefusal();
  });
  // A moment the calendar does not have (typed into the document, or set
  // through the socket) is not shown as if it were one: the server takes
  // the account as expired. Connected after the grid's whole-text tip, so
  // the word replaces it.
  auto* moment = static_cast<QLineEdit*>(g->Editor(kAutoDeleteTimeRow));
  connect(moment, &QLineEdit::textChanged, this, [this, moment] { MarkUnreadableExpiry(moment); });
}

void TUserConfForm::MarkUnreadableExpiry(QLineEdit* moment) {
  // An empty moment is not marked. Otherwise the text colour is reset from the application
  // palette, so a corrected moment loses its red.
  const bool unreadable = !moment->text().isEmpty() && !IsReadableMoment(FromQ(moment->text()));
  QPalette palette = moment->palette();
  palette.setColor(QPalette::Text, unreadable ? QColor(Qt::red) : QApplication::palette(moment).color(QPalette::Text));
  moment->setPalette(palette);
  if (unreadable) moment->setToolTip("<p>" + ToQ(*ExpiryRefusal()).toHtmlEscaped() + "</p>");
}

std::optional<std::string> TUserConfForm::ExpiryRefusal() const {
  // An empty row is unreadable here too, so expiry cannot be on with no moment, though the field
  // is not painted red.
  const std::string moment = expiry_->Value(kAutoDeleteTimeRow);
  if (IsReadableMoment(moment)) return std::nullopt;
  std::string word = LangUtf8(kLangExpiryMomentTimeCannotRead);
  ReplaceAll(word, "$(TIME)", ShownQ(moment).toStdString());
  return word;
}

// OK is refused only while expiry is on with an unreadable moment. The sheet then shows that page,
// reports the word and focuses the moment's button; with expiry off, any moment passes.
void TUserConfForm::accept() {
  TPropertyGrid* expiry = expiry_;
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

void TUserConfForm::LoadFromUser(const TUserConf& user) {
  ShowAccountName(user.name);
  // The account name is shown first, then the rows, then the list pages.
  rows_.Load(user);
  ListPages().Load(user);
}

bool TUserConfForm::Run() { return RunModal(*this) == QDialog::Accepted; }

void TUserConfForm::SaveToUser(TUserConf& user) {
  // Bound rows first, then list pages; shown-number rows never loaded leave their fields as the
  // user holds them.
  rows_.Save(user);
  ListPages().Save(user);
}

std::string TUserConfForm::GetHomeDir() const { return general_->Value(kHomeDirRow); }

// Trailing slashes are dropped before conversion: "/srv/ftp//" becomes "/srv/ftp", and a lone "/"
// becomes empty.
std::string TUserConfForm::HomeDirForMacro() const {
  std::string home = GetHomeDir();
  while (!home.empty() && home.back() == '/') home.pop_back();
  return FromLongPath(home);
}

// The five grids built here are returned from members, and the list pages' grids come from the
// form. An unknown page gives nullptr.
TPropertyGrid* TUserConfForm::Grid(int page) const {
  switch (page) {
    case kGeneralPage: return general_;
    case kDirAccessPage: return Form().DirAccessListEditor;
    case kIpAccessPage: return Form().IPAccessListEditor;
    case kVdirPage: return Form().VdirListEditor;
    case kVlinkPage: return Form().VlinkListEditor;
    case kIdlePage: return idle_;
    case kUploadPage: return Form().UploadAccessListEditor;
    case kRatioPage: return ratio_;
    case kDiskQuotaPage: return quota_;
    case kAutoDeletePage: return expiry_;
    default: return nullptr;
  }
}

void TUserConfForm::EditPassword() {
  TUserAuthDialog dialog(this);
  dialog.SetPassword(password_);
  // `password_` changes only on OK. The row keeps its mask, and the password row's save writes the
  // new value.
  if (RunModal(dialog) == QDialog::Accepted) password_ = dialog.Password();
}

void TUserConfForm::EditHomeDir() {
  const std::string folder = BrowseForFolder(this);
  // An empty result leaves the row as it was.
  if (!folder.empty()) general_->SetValue(kHomeDirRow, folder);
}

void TUserConfForm::EditWelcomeFile() {
  TPropertyGrid* g = general_;
  const std::string caption = LangUtf8(kLangWelcomeFile_352) + " ( " + AccountName() + " )";
  // No value leaves the row unchanged.
  if (std::optional<std::string> value = EditMessageFileRow(this, caption, g->Value(kWelcomeRow)))
    g->SetValue(kWelcomeRow, *value);
}

void TUserConfForm::EditExpiry() {
  TPropertyGrid* expiry = expiry_;
  TTimeSelectForm picker(this);
  // The picker opens on the row's moment only if it is readable.
  picker.SetMoment(expiry->Value(kAutoDeleteTimeRow));
  // The row gets date, 'T', then time, for example "2003-01-31T18:00:00", a form
  // `IsReadableMoment` accepts.
  if (RunModal(picker) == QDialog::Accepted)
    expiry->SetValue(kAutoDeleteTimeRow, picker.DateText() + "T" + picker.TimeText());
}

}  // namespace ZORASRV
