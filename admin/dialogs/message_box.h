#pragma once

// The program's message boxes: RunMessageBox makes every box the program
// shows, the main window's included (TMainForm::ShowMessageBox); the
// dialogs ask through the members after it, and tests and the end-to-end
// driver answer those through one seam: while a TMessageBoxRecorder lives,
// none of them is shown; each is recorded and answered with the
// recorder's |answer|.

#include <QMessageBox>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace ZORASRV {

enum class TBoxIcon { kError, kWarning, kInformation, kQuestion };
// kOkCancelDefaultCancel: OK and Cancel with Cancel the default (what
// Enter presses), for a question whose OK opens something that a hurried
// Enter should leave shut (an account open to any password).
enum class TBoxButtons { kOk, kOkCancel, kOkCancelDefaultCancel, kYesNoCancel };
enum class TBoxAnswer { kYes, kNo, kCancel };

// The window a box over |owner| stands over: |owner|'s window when it is
// shown, else the nearest shown window it belongs to (a dialog that
// refuses its file before it opens puts its box over its opener, not in a
// corner of the screen); |owner| itself when none is shown.
QWidget* BoxOwner(QWidget* owner);

// Makes a modal box over BoxOwner(|owner|) with |buttons| and runs it until
// it is answered; |made|, when given, sees the box before it runs. Returns
// the button pressed (the escape button's when the box was closed).
QMessageBox::StandardButton RunMessageBox(QWidget* owner, TBoxIcon icon, const std::string& caption,
                                          const std::string& text, QMessageBox::StandardButtons buttons,
                                          const std::function<void(QMessageBox& box)>& made = {});

// A modal box over BoxOwner(|owner|); true when the user chose OK.
bool ShowMessageBox(QWidget* owner, const std::string& caption, const std::string& text, TBoxIcon icon,
                    TBoxButtons buttons = TBoxButtons::kOk);
// A question over |owner| with Yes, No and Cancel (Escape and the close box
// answer Cancel); a recorder answers Yes for its |answer| true, else No.
TBoxAnswer AskYesNoCancel(QWidget* owner, const std::string& caption, const std::string& text);

// The refused-character error of names (InvalidNameErrorText), captioned
// with kLangError. |more|: further refused characters, as
// InvalidNameErrorText takes them.
void ShowInvalidNameError(QWidget* owner, std::string_view more = {});

class TMessageBoxRecorder {
 public:
  struct Box {
    std::string caption;
    std::string text;
    TBoxIcon icon;
    TBoxButtons buttons;
  };

  // Installs itself; recorders do not nest.
  TMessageBoxRecorder();
  ~TMessageBoxRecorder();
  TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
  TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;

  // What every box answers: true for OK.
  bool answer = true;
  std::vector<Box> boxes;
};

}  // namespace ZORASRV
