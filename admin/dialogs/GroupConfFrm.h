#pragma once

// TGroupConfForm: the property sheet of one group. A group carries the same
// settings as a user, but only its five lists reach its members (the engine
// consults them after the user's own): directory rights, IP access,
// virtual directories, virtual links and upload access; the sheet shows
// those (account_list_pages.h) and leaves every other setting as it was.
//
// It implements the group's dialog (IGroupConfDialog): LoadFromGroup fills
// the pages, Run shows the sheet modally, SaveToGroup writes the lists back
// after OK. Cancel leaves the group untouched.

#include <QDialog>

#include <memory>
#include <string>

#include "admin/dialogs/account_list_pages.h"
#include "admin/dialogs/account_sheet_frame.h"
#include "admin/model/conf_dialogs.h"

namespace Ui {
class GroupConfFrm;
}

namespace ZORASRV {

class TGroupConfForm : public QDialog, public IGroupConfDialog {
  Q_OBJECT

 public:
  enum TPage { kDirAccessPage, kIpAccessPage, kVdirPage, kVlinkPage, kUploadPage, kPageCount };

  explicit TGroupConfForm(QWidget* owner = nullptr);
  ~TGroupConfForm() override;

  void LoadFromGroup(const TGroupConf& group) override;
  bool Run() override;
  void SaveToGroup(TGroupConf& group) override;

  void ShowPage(int page);
  TAccountListPages& ListPagesForTesting() { return *pages_; }
  Ui::GroupConfFrm& Form() { return *ui_; }

 private:
  TSheetFrame Frame() const;

  std::unique_ptr<Ui::GroupConfFrm> ui_;
  std::unique_ptr<TAccountListPages> pages_;
  std::string groupName_;
};

}  // namespace ZORASRV
