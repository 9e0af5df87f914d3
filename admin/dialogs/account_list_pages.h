#pragma once

// TAccountListPages: the five list pages of the account sheet
// (AccountSheetFrm.ui), which the user and the group sheet share: directory rights, IP access rules, virtual
// directories, virtual links and upload-access patterns. Each page is a grid whose first row sums the list up (its
// "..." button opens the list's item editor) over a list box showing one entry per line; IP access, virtual links and
// upload access add a flag row.
//
// While the sheet is open the lists live in working copies here; the item
// editors replace them, and Save writes them into the account only when
// the sheet closed with OK. The user sheet hands the virtual-directory and
// virtual-link editors the folders its directory rights name (SetAllowedDirs);
// the group sheet hands them none, so every path draws the editors' warning,
// which there speaks of the group (SetForGroup).

#include <functional>
#include <string>
#include <vector>

#include "admin/model/vdir_conf.h"

class QListWidget;
class QWidget;

namespace Ui {
class AccountSheetFrm;
}

namespace ZORASRV {

class TGroupConf;
class TItemListForm;
class TPropertyGrid;

class TAccountListPages {
 public:
  // The folders the account may reach and its home, asked each time a
  // virtual-directory or virtual-link editor opens; |forGroup| for a
  // group's sheet, whose editors speak of the group.
  struct TAllowedDirs {
    std::vector<std::string> dirs;
    std::string home;
    bool forGroup = false;
  };
  using AllowedDirsSource = std::function<TAllowedDirs()>;

  // Rows of the pages.
  enum { kListRow = 0, kFlagRow = 1 };

  // |form| holds the pages' widgets.
  TAccountListPages(QWidget* owner, Ui::AccountSheetFrm& form, AllowedDirsSource allowedDirs);

  // Captions and kinds of the rows.
  void Build();
  void Load(const TGroupConf& account);
  // Writes the working copies and the three flags; the summary rows are
  // never read back.
  void Save(TGroupConf& account) const;

  // The "..." buttons of the summary rows.
  void EditDirAccess();
  void EditIpRules();
  void EditVdirs();
  void EditVlinks();
  void EditUploadRules();

  const std::vector<std::string>& DirAccess() const { return dirAccess_; }

 private:
  // Runs |editor| on |list|; on OK the list, its list box and its summary
  // row take the editor's lines.
  // Hands |editor| the folders the account may reach, when there is a
  // source.
  void GiveAllowedDirs(TItemListForm& editor) const;
  template <typename Editor>
  bool RunItemEditor(Editor& editor, std::vector<std::string>& list, QListWidget* listBox, TPropertyGrid* grid);

  QWidget* owner_;
  Ui::AccountSheetFrm& form_;
  AllowedDirsSource allowedDirs_;
  std::vector<std::string> dirAccess_;
  std::vector<std::string> ipRules_;
  std::vector<VdirConf> vdirs_;
  std::vector<std::string> vlinks_;
  std::vector<std::string> uploadRules_;
};

}  // namespace ZORASRV
