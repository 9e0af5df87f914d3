#pragma once

// TServerConfForm: the server configuration dialog. Ten pages, chosen in a
// tree on the left, each a property grid (some with a list under it):
// General, IP access, passive mode, anti-hammer, directory cache, free
// files, traffic control, file logging, screen logging and the server's
// reply texts. Every value is shown and edited as text; flags and keywords
// through pick lists of language strings.
//
// It implements the server configuration's dialog (IServerConfDialog):
// LoadFromServer fills the pages from a TServerConf, Run shows it modally,
// and only after OK does SaveToServer write every page back, as the rows
// show them (rows are checked when the user leaves them; OK checks what
// rows say together: a passive range whose first port is above its last,
// and an anti-hammer brake that is on with a block of 0 seconds, are
// refused, on their page, and the dialog stays).
// The lists (IP rules, free files, the two logs' IP rules, the two traffic
// item lists) are edited in the rule list and traffic item editors into
// working copies that reach the configuration only on save. Cancel leaves
// the configuration untouched.


#include <memory>
#include <string>
#include <vector>

#include "admin/dialogs/base_dialog.h"
#include "admin/dialogs/OrderItemsFrm.h"
#include "admin/dialogs/setting_rows.h"
#include "admin/model/conf_dialogs.h"

class QListWidget;
class QTreeWidgetItem;

namespace Ui {
class ServerConfFrm;
}

namespace ZORASRV {

class TPropertyGrid;

class TServerConfForm : public TBaseDialog, public IServerConfDialog {
  Q_OBJECT

 public:
  // The pages, in tree order.
  enum TPage {
    kGeneralPage,
    kIpAccessPage,
    kPassivePage,
    kAntiHammerPage,
    kDirCachePage,
    kFreeFilesPage,
    kTrafficPage,
    kFileLogPage,
    kScreenLogPage,
    kReplyPage,
    kPageCount
  };

  // Rows of the pages that have more than one kind of row.
  enum TGeneralRow {
    kTypeRow, kIpRow, kPortRow, kMaxConnsRow, kMaxConnsPerIpRow, kMaxLoginFailedRow,
    kLoginTimeoutRow, kTransferTimeoutRow, kFxpRow, kLowerCaseRow, kRecycleRow, kWelcomeRow
  };
  enum TIpAccessRow { kIpRulesRow, kDenyNoMatchRow };
  enum TPassiveRow { kPasvIpRow, kPortBeginRow, kPortEndRow, kOutIpRow, kIgnoreOutIpRow };
  // The connection brake's three rows, then the guesser brake's.
  enum TAntiHammerRow {
    kConnectionsRow, kInSecondsRow, kBlockSecondsRow, kFailedLoginsRow, kFailedInSecondsRow, kFailedBlockSecondsRow
  };
  enum TTrafficRow { kTrafficEnableRow, kOutboundRow, kInboundRow };
  enum TFreeFilesRow { kFreeFilesRow };
  // The file log page; the screen log page has the same rows without the
  // file name and type.
  enum TFileLogRow { kLogEnableRow, kLogFileRow, kLogFileTypeRow, kLogIpRow, kLogNoMatchRow, kLogFirstFlagRow };
  enum TScreenLogRow { kScreenLogEnableRow, kScreenLogIpRow, kScreenLogNoMatchRow, kScreenLogFirstFlagRow };

  explicit TServerConfForm(QWidget* owner = nullptr);
  ~TServerConfForm() override;

  void LoadFromServer(const TServerConf& server) override;
  bool Run() override;
  void SaveToServer(TServerConf& server) override;

  // Shows |page| as choosing its tree node does.
  void ShowPage(int page);
  int CurrentPageForTesting() const;
  TPropertyGrid* Grid(int page) const;
  // The list under a page's grid: IP access, free files, outbound (|second|
  // false) or inbound traffic.
  QListWidget* ListBoxForTesting(int page, bool second = false) const;

  // The row buttons of the list rows, as clicking them does.
  void EditIpRules();
  void EditFreeFiles();
  void EditFileLogIps();
  void EditScreenLogIps();
  void EditOutboundList();
  void EditInboundList();
  void EditWelcomeFile();

  // OK: closes unless the rows together are refused (above).
  void accept() override;

  // The working lists.
  const std::vector<std::string>& IpRulesForTesting() const { return ipRules_; }
  const std::vector<std::string>& FreeFiles() const { return freeFiles_; }

 private:
  void InitTree();
  void InitGeneralPage();
  void InitIpAccessPage();
  void InitPassivePage();
  void InitAntiHammerPage();
  void InitDirCachePage();
  void InitFreeFilesPage();
  void InitTrafficPage();
  void InitLogPage(TPropertyGrid* grid, bool fileLog);
  void InitReplyPage();

  // Binds |added| to an address field, shown as |allText| for all addresses.
  template <typename Field>
  void BindAddress(TPropertyGrid* grid, int added, Field field, size_t allText);
  // Binds |added| to a list field: loading puts the list into its working
  // copy |copy|, the row (joined by |separator|) and |listBox| (when there
  // is one); saving writes the working copy back.
  template <typename Field>
  void BindList(TPropertyGrid* grid, int added, Field field, std::vector<std::string>& copy, QListWidget* listBox,
                const char* separator);

  void EditRuleList(size_t title, size_t hint, TOrderItemsForm::Validator validator,
                    std::vector<std::string>& list, QListWidget* listBox, TPropertyGrid* grid, int row);
  void EditBoundList(size_t caption, std::vector<std::string>& list, QListWidget* listBox, int row);
  void OnTreeChanged(QTreeWidgetItem* item);
  // False, with the refusal shown on the passive page, when the first
  // passive port is above the last.
  bool PassiveRangeHolds();
  // False, with the refusal shown on the anti-hammer page, when a brake is
  // on (its count above 0) with a block of 0 seconds: the engine would
  // block each address it counts and let it go at once, two log lines for
  // every attempt and nothing braked.
  bool BrakesHold();

  std::unique_ptr<Ui::ServerConfFrm> ui_;
  TSettingRows<TServerConf> rows_;
  std::vector<std::string> ipRules_;
  std::vector<std::string> freeFiles_;
  std::vector<std::string> fileLogIps_;
  std::vector<std::string> screenLogIps_;
  std::vector<std::string> outboundItems_;
  std::vector<std::string> inboundItems_;
  // The engine counts the transfer time-out in milliseconds; the row shows
  // seconds.
  std::string transferTimeoutStored_;
  std::string transferTimeoutShown_;
};

}  // namespace ZORASRV
