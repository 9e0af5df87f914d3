#pragma once

// TServerConfStepDialog: the three-step server wizard for the basic server
// settings: the control port, the address the server listens on and the
// most connections at once. Each step is checked before the next is shown
// (a refusal shows its error box and keeps the step and what was typed);
// Back goes one step back without checks. Finishing closes it with OK;
// Escape or the close box cancels it, and then nothing is written back.
//
// It implements the server configuration's wizard (IServerWizard): the
// values are saved as typed, not reformatted; the all-addresses choice
// (kLangAllAddresses) is saved as "0.0.0.0".

#include <QWizard>

#include <memory>

#include "admin/model/conf_dialogs.h"

class QComboBox;
class QLineEdit;

namespace Ui {
class ServerConfStepDlg;
}

namespace ZORASRV {

class TServerConfStepDialog : public QWizard, public IServerWizard {
  Q_OBJECT

 public:
  explicit TServerConfStepDialog(QWidget* owner = nullptr);
  ~TServerConfStepDialog() override;

  void LoadServerSetting(const TServerConf& server) override;
  bool Run() override;
  void SaveServerSetting(TServerConf& server) override;

  // The step on show, 1 to 3.
  int Step() const { return currentId() + 1; }

  // The checks of the three steps; each shows its own error box.
  bool CheckPortStep();
  bool CheckIpStep();
  bool CheckMaxConnsStep();

  QLineEdit* PortEdit() const;
  QComboBox* IPComboBox() const;
  QLineEdit* ConnsEdit() const;

  bool validateCurrentPage() override;

 private:
  void Refuse(size_t message);

  std::unique_ptr<Ui::ServerConfStepDlg> ui_;
};

}  // namespace ZORASRV
