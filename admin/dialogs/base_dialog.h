#pragma once

// TBaseDialog: what every dialog of the program does once its Designer form
// is set up: it takes the language file's font (ApplyLangFont) and shows
// the language's words on its OK and Cancel buttons. What the buttons do
// stays each dialog's own.

#include <QDialog>

class QPushButton;

namespace ZORASRV {

class TBaseDialog : public QDialog {
  Q_OBJECT

 protected:
  using QDialog::QDialog;

  // Call after setupUi; |ok| and |cancel| are the form's buttons.
  void SetUpDialog(QPushButton* ok, QPushButton* cancel);
};

}  // namespace ZORASRV
