#pragma once

// TCertForm: the certificate dialog. It shows the key length and subject of
// the engine's current cert.pem and, on OK, has Cert make a new key and
// self-signed certificate from the typed subject. It says how that went in a
// box and closes either way; the engine uses a new certificate from its next
// server start. Unlike the other dialogs it keeps its own font.

#include <QDialog>
#include <QMessageBox>
#include <memory>
#include <string>

#include "admin/dialogs/cert.h"
#include "admin/dialogs/dialog_factory.h"

namespace Ui {
class CertFrm;
}

namespace ZORASRV {

class TCertForm : public QDialog, public ICertDialog {
  Q_OBJECT

 public:
  // |engineHome|: the folder of the engine's cert.pem.
  TCertForm(QWidget* owner, std::string engineHome);
  ~TCertForm() override;

  // Says first when the current certificate could not be read, then shows
  // the dialog modally.
  void Run() override;

 protected:
  // The boxes the dialog shows; a test sees them here.
  virtual void ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

 private:
  void FormCreate();
  void ButtonOkClick();
  CertSubject TypedSubject() const;

  std::unique_ptr<Ui::CertFrm> ui_;
  std::string engineHome_;
  QString readFailure_;
};

}  // namespace ZORASRV
