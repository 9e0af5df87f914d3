#pragma once

// TItemListForm: what the item editors of the account sheets share
// (directory rights, virtual directories, virtual links): fields above the
// shared ordered-list editor, which holds the working copy, and OK and
// Cancel below. The opener puts the entries in with SetItems, runs the
// dialog (Run) and, after OK, reads Items() in order. Each editor says
// how its fields make an entry and how a chosen line fills the fields.

#include <optional>
#include <string>
#include <vector>

#include "admin/dialogs/base_dialog.h"

class QPushButton;

namespace ZORASRV {

class TOrderedListEditor;

class TItemListForm : public TBaseDialog {
  Q_OBJECT

 public:
  void SetItems(const std::vector<std::string>& entries);
  std::vector<std::string> Items() const;
  // Shows the dialog modally; true when it closed with OK.
  bool Run();
  // OK: an entry typed but not added is asked about first
  // (TOrderedListEditor::SettlePendingEntry).
  void accept() override;

  // The folders the account may reach (allowed_dirs.h), and its home for
  // the "$(HOME)" of a typed path; empty when the opener gives none, which
  // draws the warning for every path.
  void SetAllowedDirs(std::vector<std::string> dirs, std::string home = {}) {
    allowedDirs_ = std::move(dirs);
    home_ = std::move(home);
  }
  const std::vector<std::string>& AllowedDirsForTesting() const { return allowedDirs_; }
  // The editor serves a group's sheet: its questions speak of the group,
  // not of an account.
  void SetForGroup() { forGroup_ = true; }

  TOrderedListEditor& ItemsEditor() const { return *editor_; }

 protected:
  explicit TItemListForm(QWidget* owner);

  // Called once the form's layout exists: caption, buttons, handlers, and
  // the fields an entry is typed in.
  void SetUpList(TOrderedListEditor* editor, QPushButton* ok, QPushButton* cancel, size_t captionIndex,
                 const std::vector<QWidget*>& fields);

  // The entry of the fields (trimmed and written back), or nothing when a
  // field is empty or refused (the refusal shown by the editor).
  virtual std::optional<std::string> ComposeEntry() = 0;
  // Fills the fields from a chosen line.
  virtual void ShowEntry(const std::string& line) = 0;

  // False when |path| lies outside the allowed folders and the user
  // answered the warning (kLangOutsideDirectoryRights and the question,
  // |accountQuestion|, or |groupQuestion| in a group's editor) with Cancel.
  bool ConfirmAllowed(const std::string& path, size_t accountQuestion, size_t groupQuestion);

  // Where the engine reads a directory: a full path ("/..."), or with
  // |home| one that begins with "$(HOME)". False, with a box saying so,
  // for any other: the engine would take it as naming nothing.
  bool FullPathGiven(const std::string& path, bool home);

 private:
  TOrderedListEditor* editor_ = nullptr;
  std::vector<std::string> allowedDirs_;
  std::string home_;
  bool forGroup_ = false;
};

}  // namespace ZORASRV
