#pragma once

// TServerEventForm: the event command editor, the modal dialog in which the
// administrator sets, for each of the twelve server events, the command
// line the engine runs when it happens. The user picks an event, edits its
// line, may insert macros (double click; the engine expands them when it
// runs the command) and may browse for the program. The dialog works on a
// copy of the twelve lines; the line on show is taken from the edit box
// (trimmed) when another event is chosen and on OK.
//
// It implements the event configuration's dialog (IServerEventDialog): on
// OK SaveEvents writes the twelve lines back; the rules under <advanced>
// are not the dialog's and stay in the configuration untouched. Cancel
// discards everything.


#include <array>
#include <memory>
#include <string>

#include "admin/dialogs/base_dialog.h"
#include "admin/model/conf_dialogs.h"
#include "admin/model/server_event_conf.h"

class QLineEdit;
class QListWidget;
class QToolButton;

namespace Ui {
class ServerEventFrm;
}

namespace ZORASRV {

class TServerEventForm : public TBaseDialog, public IServerEventDialog {
  Q_OBJECT

 public:
  explicit TServerEventForm(QWidget* owner = nullptr);
  ~TServerEventForm() override;

  void LoadEvents(const TServerEventConf& events) override;
  bool Run() override;
  void SaveEvents(TServerEventConf& events) override;

  // Chooses event |index| as a click does (the line on show is kept first).
  void ChooseEvent(int index);
  // Inserts macro |index| at the caret, as a double click does.
  void InsertMacro(int index);
  // The OK button: keeps the line on show and closes with OK.
  void Confirm();

  int CurrentEventForTesting() const { return current_; }
  QLineEdit* CmdEdit() const;
  QListWidget* EventList() const;
  QListWidget* VarList() const;
  QToolButton* BrowseButton() const;

 protected:
  // The twelve lines, the one on show as its field holds it: the field
  // shows each event's line in turn, so it is no state of its own.
  std::string HeldState() const override;

 private:
  void KeepCurrentLine();

  std::unique_ptr<Ui::ServerEventFrm> ui_;
  std::array<std::string, kEventTypeCount> lines_;
  int current_ = 0;
};

}  // namespace ZORASRV
