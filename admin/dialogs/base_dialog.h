#pragma once

// TBaseDialog: what every dialog of the program does once its Designer form
// is set up: it takes the language file's font (ApplyLangFont), shows the
// language's words on its OK and Cancel buttons, and takes Escape as every
// dialog does (escape_key.h), its state being what it shows and what
// HeldState adds. What the buttons do stays each dialog's own.

#include <QDialog>

#include <string>

class QPushButton;

namespace ZORASRV {

class TBaseDialog : public QDialog {
  Q_OBJECT

 protected:
  using QDialog::QDialog;

  // Call after setupUi; |ok| and |cancel| are the form's buttons.
  void SetUpDialog(QPushButton* ok, QPushButton* cancel);
  // What the dialog holds that no widget shows (a new password), as a text
  // that differs when it differs; empty by default.
  virtual std::string HeldState() const { return {}; }
};

}  // namespace ZORASRV
