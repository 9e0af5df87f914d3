#pragma once

// Every modal dialog of the program is run through RunModal, so that tests
// and the end-to-end driver can play the user: while a TModalScript lives,
// RunModal hands the dialog to the script instead of showing it, and the
// script's answer (QDialog::Accepted or Rejected) is the dialog's result.
// A script may open nested dialogs itself; they come back to it too.

#include <functional>

class QDialog;

namespace ZORASRV {

// Shows |dialog| modally (QDialog::exec) unless a script plays it; the
// result code.
int RunModal(QDialog& dialog);

class TModalScript {
 public:
  using Play = std::function<int(QDialog& dialog)>;

  // Installs |play|; the script it replaces comes back when this one ends.
  explicit TModalScript(Play play);
  ~TModalScript();
  TModalScript(const TModalScript&) = delete;
  TModalScript& operator=(const TModalScript&) = delete;

 private:
  Play play_;
  TModalScript* previous_;

  friend int RunModal(QDialog& dialog);
};

}  // namespace ZORASRV
