#pragma once

// TMacroFileForm: the editor of a message file (a welcome text). It shows
// the file's name with a browse button, its text, and the macros the engine
// expands, which a double click puts into the text. On OK it writes the
// text to the named file when it was changed (message_file.h: in the
// encoding it was read in, CR LF line ends); a text left as it was is not
// written again, or copied byte for byte to a new name. The opener
// (EditMessageFileRow, message_file_row.h) stores the name in its row.


#include <memory>
#include <string>

#include "admin/dialogs/base_dialog.h"
#include "admin/dialogs/message_file.h"
#include "admin/dialogs/message_file_row.h"

namespace Ui {
class MacroFileFrm;
}

namespace ZORASRV {

class TMacroFileForm : public TBaseDialog, public IMacroFileDialog {
  Q_OBJECT

 public:
  explicit TMacroFileForm(QWidget* owner);
  ~TMacroFileForm() override;

  // A file that does not exist gives an empty text (OK then creates it).
  // One that exists but cannot be read is reported in an error box, and
  // Run() then ends at once without OK: the row stays as it was.
  void OpenFile(const std::string& path) override;
  void SetCaption(const std::string& caption) override;
  bool Run() override;
  std::string FileName() const override;

  Ui::MacroFileFrm& Form() { return *ui_; }

 private:
  void FileSelButtonClick();
  void MacroVarListDblClick();
  void ButtonOKClick();
  bool LoadText(const std::string& path);
  // Writes the memo to |path| as the header says; false (the reason shown)
  // when it could not be written or the administrator would not have it
  // become UTF-8.
  bool SaveText(const std::string& path);

  std::unique_ptr<Ui::MacroFileFrm> ui_;
  // The file the memo was loaded from, as read.
  std::string loadedPath_;
  TMessageFile loaded_;
  bool openFailed_ = false;
};

}  // namespace ZORASRV
