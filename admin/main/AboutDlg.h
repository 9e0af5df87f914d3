#pragma once

// TAboutDialog: the program's version and copyright, the link to its home
// page (left out when the language file names none), and the
// acknowledgements of the libraries it uses (the shipped
// acknowledgement.txt; empty when the file is missing). A fixed-size
// dialog, centred on its owner.

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutDialog;
}

namespace ZORASRV {

class TAboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutDialog(QWidget* owner);
  ~TAboutDialog() override;

 private:
  std::unique_ptr<Ui::TAboutDialog> ui_;
};

}  // namespace ZORASRV
