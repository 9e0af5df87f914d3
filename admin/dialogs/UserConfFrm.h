#pragma once

// TUserConfForm: the property sheet of one user. Ten pages chosen in a tree:
// General, the account sheet's five list pages shared with the group sheet
// (AccountSheetFrm.h, account_list_pages.h), idle rules, ratio, disk quota
// and account expiry; each setting's row is bound once (setting_rows.h).
// Every value is shown and edited as text in a property grid; flags and
// keywords through pick lists of language strings; sizes, speeds and times
// in kilobytes, megabytes and minutes.
//
// A number shown in display units is written back as it was read unless
// the user changed it (TDisplayValue), so opening and confirming the sheet
// changes nothing that the display rounded. The password row never shows
// the password: the password dialog replaces it, and a password left alone
// is written back exactly as it was read (a digest stays a digest).
//
// It implements the user's dialog (IUserConfDialog): LoadFromUser fills
// every page, Run shows the sheet modally, SaveToUser writes every page
// back after OK (the rows as they stand; checks run when a row is left).
// The user's own settings are shown; those its group adds to the lists are
// the group sheet's.

#include <optional>
#include <string>

#include "admin/dialogs/AccountSheetFrm.h"
#include "admin/dialogs/setting_rows.h"
#include "admin/model/conf_dialogs.h"
#include "admin/model/display_value.h"

class QLineEdit;

namespace ZORASRV {

class TPropertyGrid;
class TUserConf;

class TUserConfForm : public TAccountSheet, public IUserConfDialog {
  Q_OBJECT

 public:
  enum TPage {
    kGeneralPage,
    kDirAccessPage,
    kIpAccessPage,
    kVdirPage,
    kVlinkPage,
    kIdlePage,
    kUploadPage,
    kRatioPage,
    kDiskQuotaPage,
    kAutoDeletePage,
    kPageCount
  };
  enum TGeneralRow {
    kEnableRow,
    kSslLoginRow,
    kPasswordRow,
    kChangePasswordRow,
    kHomeDirRow,
    kDownloadSpeedRow,
    kUploadSpeedRow,
    kCmdLengthRow,
    kMaxConnsRow,
    kMaxConnsPerIpRow,
    kUploadSizeRow,
    kSessionTimeoutRow,
    kHideHiddenRow,
    kDelPartialRow,
    kWelcomeRow
  };
  enum TIdleRow { kIdleTimeoutRow, kNoFileTransferRow, kNoChangeDirRow, kIdleCommandRow };
  enum TRatioRow { kRatioEnableRow, kCountMethodRow, kDownloadRatioRow, kUploadRatioRow, kCreditRow };
  enum TQuotaRow { kQuotaEnableRow, kMaxQuotaRow, kCurrentQuotaRow };
  enum TAutoDeleteRow { kAutoDeleteEnableRow, kAutoDeleteTimeRow };

  explicit TUserConfForm(QWidget* owner = nullptr);

  // OK: closes unless expiry is on with a moment that cannot be read
  // (IsReadableMoment): the engine would take the account as expired and
  // delete it at its next start. That is refused on the expiry page, and
  // so is switching expiry on while the moment cannot be read.
  void accept() override;

  void LoadFromUser(const TUserConf& user) override;
  bool Run() override;
  void SaveToUser(TUserConf& user) override;

  // The home folder as typed on the General page.
  std::string GetHomeDir() const;
  // The same without trailing '/', as "$(HOME)" stands for in the rights.
  std::string HomeDirForMacro() const;

  TPropertyGrid* Grid(int page) const;

  // The row buttons, as clicking them does.
  void EditPassword();
  void EditHomeDir();
  void EditWelcomeFile();
  void EditExpiry();

  // The stored password value as it stands: as read, or as the password
  // dialog made it.
  const std::string& Password() const { return password_; }

 protected:
  // A new password is no widget's: Escape asks before it drops one.
  std::string HeldState() const override { return password_; }

 private:
  void InitGeneralPage();
  void InitIdlePage();
  void InitRatioPage();
  void InitQuotaPage();
  void InitExpiryPage();
  // The refusal of the expiry moment the row holds; nullopt when readable.
  std::optional<std::string> ExpiryRefusal() const;
  void MarkUnreadableExpiry(QLineEdit* moment);
  // Binds |added| to a number shown in display units: |make| makes the
  // TDisplayValue of |field| when the user is loaded, which is kept in
  // |kept| so that the row writes back what it read unless it was changed.
  template <typename Field, typename Make>
  void BindShownNumber(TPropertyGrid* grid, int added, std::optional<TDisplayValue>& kept, Field field, Make make);

  TPropertyGrid* general_;
  TPropertyGrid* idle_;
  TPropertyGrid* ratio_;
  TPropertyGrid* quota_;
  TPropertyGrid* expiry_;
  TSettingRows<TUserConf> rows_;
  std::string password_;
  std::optional<TDisplayValue> downloadSpeed_, uploadSpeed_, uploadSize_, sessionTimeout_;
  std::optional<TDisplayValue> credit_, maxQuota_, currentQuota_;
};

// The count-method keywords and their pick texts (kLangBytesPerSession to
// kLangFilesOverAllSessions). An unknown keyword shows
// kLangFilesOverAllSessions; an unknown text saves "files_allsession".
std::string CountMethodToText(const std::string& keyword);
std::string TextToCountMethod(const std::string& text);

}  // namespace ZORASRV
