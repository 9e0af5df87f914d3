#pragma once

// TGroupConfForm: the property sheet of one group. A group carries the same
// settings as a user, but only its five lists reach its members (the engine
// consults them after the user's own): directory rights, IP access,
// virtual directories, virtual links and upload access; the sheet shows
// those (the account sheet's list pages, account_list_pages.h) and leaves
// every other setting as it was.
//
// It implements the group's dialog (IGroupConfDialog): LoadFromGroup fills
// the pages, Run shows the sheet modally, SaveToGroup writes the lists back
// after OK. Cancel leaves the group untouched.

#include "admin/dialogs/AccountSheetFrm.h"
#include "admin/model/conf_dialogs.h"

namespace ZORASRV {

class TGroupConfForm : public TAccountSheet, public IGroupConfDialog {
  Q_OBJECT

 public:
  enum TPage { kDirAccessPage, kIpAccessPage, kVdirPage, kVlinkPage, kUploadPage, kPageCount };

  explicit TGroupConfForm(QWidget* owner = nullptr);

  void LoadFromGroup(const TGroupConf& group) override;
  bool Run() override;
  void SaveToGroup(TGroupConf& group) override;
};

}  // namespace ZORASRV
