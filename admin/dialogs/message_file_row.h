#pragma once

// A settings row naming a message file (the server's and a user's welcome
// file): its "..." button opens the message-file editor on the named file,
// and the row takes back the name the editor ends with. Both the server
// dialog and the user sheet open it through EditMessageFileRow.
//
// A bare file name means a file in the engine's home folder, where the
// engine looks for such names (admin/base/engine_place.h). A name chosen
// inside that folder is kept bare, any other as the whole path.

#include <optional>
#include <string>

class QWidget;

namespace ZORASRV {

// The message-file editor, as its openers use it: the dialog (made by
// Dialogs::NewMacroFileDialog) shows the file's name and, when the file
// exists, its text; on OK it has written the text to the file it names.
class IMacroFileDialog {
 public:
  virtual ~IMacroFileDialog() = default;
  // Shows |path| in the name field and, when it names an existing file,
  // its text in the editor.
  virtual void OpenFile(const std::string& path) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // Shows the dialog modally; true when it closed with OK.
  virtual bool Run() = 0;
  // The name field when the dialog closed (trimmed).
  virtual std::string FileName() const = 0;
};

// The full path a row value names: a value without '/' lies in the
// engine's home folder; empty stays empty.
std::string MessageFilePath(const std::string& rowValue);
// The row value for the path the editor ended with: the bare name when its
// folder is the message-file folder, else the path as it stands.
std::string MessageFileRowValue(const std::string& path);

// Opens the editor with |caption| on the file |rowValue| names; the new
// row value after OK, nullopt after Cancel (or when this build has no
// editor).
std::optional<std::string> EditMessageFileRow(QWidget* owner, const std::string& caption,
                                              const std::string& rowValue);

}  // namespace ZORASRV
