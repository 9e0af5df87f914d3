#pragma once

// The frame the user and the group sheet share: a tree of pages on the
// left, the chosen page under its bold title with its hint below, OK and
// Cancel at the bottom; the caption names the sheet, the account and the
// page ("<sheet> ( <name> ) -> <page>").

#include <cstddef>
#include <span>
#include <string>

class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace ZORASRV {

struct TSheetPage {
  size_t node;  // language string of the tree node and title
  size_t hint;  // language string of the hint
};

struct TSheetFrame {
  QDialog* sheet;
  size_t caption;  // language string of the sheet
  std::span<const TSheetPage> pages;
  QTreeWidget* tree;
  QStackedWidget* stack;
  QLabel* title;
  QLabel* hint;
  QPushButton* ok;
  QPushButton* cancel;

  // Captions, font, buttons and tree; shows page 0.
  void SetUp() const;
  // Shows the page of the chosen tree node for the account |name|.
  void ShowChosen(const std::string& name) const;
};

}  // namespace ZORASRV
