#pragma once

// TItemListForm: what the item editors of the account sheets share
// (directory rights, virtual directories, virtual links): fields above the
// shared ordered-list editor, which holds the working copy, and OK and
// Cancel below. The opener puts the entries in with SetItems, runs the
// dialog (Run) and, after OK, reads Items() in order. Each editor says
// how its fields make an entry and how a chosen line fills the fields.

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace ZORASRV {

class TOrderedListEditor;

class TItemListForm : public QDialog {
  Q_OBJECT

 public:
  void SetItems(const std::vector<std::string>& entries);
  std::vector<std::string> Items() const;
  // Shows the dialog modally; true when it closed with OK.
  bool Run();

  // The folders the account may reach (allowed_dirs.h); empty when the
  // opener gives none, which draws the warning for every path.
  void SetAllowedDirs(std::vector<std::string> dirs) { allowedDirs_ = std::move(dirs); }
  const std::vector<std::string>& AllowedDirsForTesting() const { return allowedDirs_; }

  TOrderedListEditor& ItemsEditor() const { return *editor_; }

 protected:
  explicit TItemListForm(QWidget* owner);

  // Called once the form's layout exists: caption, buttons and handlers.
  void SetUpList(TOrderedListEditor* editor, QPushButton* ok, QPushButton* cancel, size_t captionIndex);

  // The entry of the fields (trimmed and written back), or nothing when a
  // field is empty or refused (the refusal shown by the editor).
  virtual std::optional<std::string> ComposeEntry() = 0;
  // Fills the fields from a chosen line.
  virtual void ShowEntry(const std::string& line) = 0;

  // False when |path| lies outside the allowed folders and the user
  // answered the warning (kLangOutsideDirectoryRights and |questionIndex|)
  // with Cancel.
  bool ConfirmAllowed(const std::string& path, size_t questionIndex);

 private:
  TOrderedListEditor* editor_ = nullptr;
  std::vector<std::string> allowedDirs_;
};

}  // namespace ZORASRV
