#pragma once

// The dialogs that the configuration objects open in Edit, as the dialogs
// implement them. Each is made on demand, filled from the object, run
// modally and written back only when it closed with OK; it copies what it
// shows and keeps no reference to the object. IConfDialogs makes them (the
// main window implements it, with itself as the dialogs' owner) and shows
// the warnings that Edit asks the user to confirm.
//
// A value that a dialog shows in display units (kilobytes, megabytes,
// minutes) is written back only when the user changed it (TDisplayValue),
// so an untouched value keeps what the display rounded away.

#include <memory>
#include <string>

namespace ZORASRV {

class TServerConf;
class TGroupConf;
class TUserConf;
class TServerEventConf;

// The server configuration dialog with its pages, reply texts included.
class IServerConfDialog {
 public:
  virtual ~IServerConfDialog() = default;
  virtual void LoadFromServer(const TServerConf& server) = 0;
  // Shows the dialog modally; true when it closed with OK.
  virtual bool Run() = 0;
  virtual void SaveToServer(TServerConf& server) = 0;
};

// The three-step server wizard: listening address, port, connection limit.
class IServerWizard {
 public:
  virtual ~IServerWizard() = default;
  virtual void LoadServerSetting(const TServerConf& server) = 0;
  virtual bool Run() = 0;
  virtual void SaveServerSetting(TServerConf& server) = 0;
};

// The group property sheet.
class IGroupConfDialog {
 public:
  virtual ~IGroupConfDialog() = default;
  virtual void LoadFromGroup(const TGroupConf& group) = 0;
  virtual bool Run() = 0;
  virtual void SaveToGroup(TGroupConf& group) = 0;
};

// The user property sheet, the current quota and credit included.
class IUserConfDialog {
 public:
  virtual ~IUserConfDialog() = default;
  virtual void LoadFromUser(const TUserConf& user) = 0;
  virtual bool Run() = 0;
  virtual void SaveToUser(TUserConf& user) = 0;
};

// The event command editor.
class IServerEventDialog {
 public:
  virtual ~IServerEventDialog() = default;
  virtual void LoadEvents(const TServerEventConf& events) = 0;
  virtual bool Run() = 0;
  virtual void SaveEvents(TServerEventConf& events) = 0;
};

class IConfDialogs {
 public:
  virtual ~IConfDialogs() = default;

  virtual std::unique_ptr<IServerConfDialog> NewServerConfDialog() = 0;
  virtual std::unique_ptr<IServerWizard> NewServerWizard() = 0;
  virtual std::unique_ptr<IGroupConfDialog> NewGroupConfDialog() = 0;
  virtual std::unique_ptr<IUserConfDialog> NewUserConfDialog() = 0;
  virtual std::unique_ptr<IServerEventDialog> NewServerEventDialog() = 0;

  // A warning box with an exclamation icon and the buttons OK and Cancel;
  // true when the user chose OK.
  virtual bool ConfirmWarning(const std::string& caption, const std::string& text) = 0;
};

}  // namespace ZORASRV
