#pragma once

// TAccountSheet: the sheet the user and the group sheet are both made on
// (AccountSheetFrm.ui). A tree of pages on the left, the chosen page under
// its bold title with its hint below, OK and Cancel at the bottom; the
// caption names the sheet, the account and the page
// ("<sheet> ( <name> ) -> <page>"). The form holds the five list pages
// every account carries (account_list_pages.h) in their tree order; a
// sheet with more pages puts its own among them with AddGridPage.

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "admin/dialogs/account_list_pages.h"
#include "admin/dialogs/base_dialog.h"

namespace Ui {
class AccountSheetFrm;
}

namespace ZORASRV {

class TPropertyGrid;

class TAccountSheet : public TBaseDialog {
  Q_OBJECT

 public:
  struct TPage {
    size_t node;  // language string of the tree node and title
    size_t hint;  // language string of the hint
  };

  ~TAccountSheet() override;

  // Shows |page| as choosing its tree node does.
  void ShowPage(int page);
  TAccountListPages& ListPagesForTesting() { return *pages_; }
  Ui::AccountSheetFrm& Form() const { return *ui_; }

 protected:
  // |name| is the dialog's object name; |caption| the language string of
  // the sheet; |pages| the tree's nodes, as many as the sheet will hold
  // pages; |allowedDirs| as TAccountListPages takes it.
  TAccountSheet(QWidget* owner, const char* name, size_t caption, std::span<const TPage> pages,
                TAccountListPages::AllowedDirsSource allowedDirs);

  // A property grid page put at |index| of the pages (the list pages from
  // there on move one down), named |name|.
  TPropertyGrid* AddGridPage(int index, const char* name);
  // Shows the account |name| in the caption.
  void ShowAccountName(const std::string& name);
  const std::string& AccountName() const { return name_; }
  TAccountListPages& ListPages() const { return *pages_; }

 private:
  // Shows the page of the chosen tree node.
  void ShowChosen();

  std::unique_ptr<Ui::AccountSheetFrm> ui_;
  std::unique_ptr<TAccountListPages> pages_;
  size_t caption_;
  std::span<const TPage> treePages_;
  std::string name_;
};

}  // namespace ZORASRV
