/*
 * Each factory method builds a new dialog around a copy of the edit function held in the matching
 * public field at that moment; the server dialog and the wizard both take editServer. Every dialog
 * ignores what it is loaded with, reports OK from Run, and applies its edit only when the model
 * writes the object back. A field must therefore be set before the model asks for its dialog,
 * since a later change never reaches a dialog already made. Warnings are recorded and accepted.
 */
#include "tests/e2e/model_driver/scripted_dialogs.h"

#include <utility>

namespace ZORASRV::model_driver {
namespace {

// Applies |edit| (when there is one) to the object written back.
template <typename T>
void Apply(const std::function<void(T&)>& edit, T& object) {
  // An empty std::function means no edit was scripted for this kind of object, so the object is
  // written back as read; calling an empty one would throw std::bad_function_call.
  if (edit) edit(object);
}

class ServerDialog : public IServerConfDialog {
 public:
  explicit ServerDialog(std::function<void(TServerConf&)> edit) : edit_(std::move(edit)) {}
  // Loading is dropped because the edit works on the object handed to SaveToServer, not on any
  // state held by the dialog.
  void LoadFromServer(const TServerConf&) override {}
  bool Run() override { return true; }
  void SaveToServer(TServerConf& server) override { Apply(edit_, server); }

 private:
  std::function<void(TServerConf&)> edit_;
};

// Shares editServer with ServerDialog, so one scripted server edit applies whichever of the two
// the model opens.
class Wizard : public IServerWizard {
 public:
  explicit Wizard(std::function<void(TServerConf&)> edit) : edit_(std::move(edit)) {}
  void LoadServerSetting(const TServerConf&) override {}
  bool Run() override { return true; }
  void SaveServerSetting(TServerConf& server) override { Apply(edit_, server); }

 private:
  std::function<void(TServerConf&)> edit_;
};

class GroupDialog : public IGroupConfDialog {
 public:
  explicit GroupDialog(std::function<void(TGroupConf&)> edit) : edit_(std::move(edit)) {}
  void LoadFromGroup(const TGroupConf&) override {}
  bool Run() override { return true; }
  void SaveToGroup(TGroupConf& group) override { Apply(edit_, group); }

 private:
  std::function<void(TGroupConf&)> edit_;
};

class UserDialog : public IUserConfDialog {
 public:
  explicit UserDialog(std::function<void(TUserConf&)> edit) : edit_(std::move(edit)) {}
  void LoadFromUser(const TUserConf&) override {}
  bool Run() override { return true; }
  void SaveToUser(TUserConf& user) override { Apply(edit_, user); }

 private:
  std::function<void(TUserConf&)> edit_;
};

class EventDialog : public IServerEventDialog {
 public:
  explicit EventDialog(std::function<void(TServerEventConf&)> edit) : edit_(std::move(edit)) {}
  void LoadEvents(const TServerEventConf&) override {}
  bool Run() override { return true; }
  void SaveEvents(TServerEventConf& events) override { Apply(edit_, events); }

 private:
  std::function<void(TServerEventConf&)> edit_;
};

}  // namespace

std::unique_ptr<IServerConfDialog> TScriptedDialogs::NewServerConfDialog() {
  // edit_ is taken by value, so this dialog keeps the function as it is now even if editServer is
  // reassigned later.
  return std::make_unique<ServerDialog>(editServer);
}

std::unique_ptr<IServerWizard> TScriptedDialogs::NewServerWizard() { return std::make_unique<Wizard>(editServer); }

std::unique_ptr<IGroupConfDialog> TScriptedDialogs::NewGroupConfDialog() {
  return std::make_unique<GroupDialog>(editGroup);
}

std::unique_ptr<IUserConfDialog> TScriptedDialogs::NewUserConfDialog() {
  return std::make_unique<UserDialog>(editUser);
}

std::unique_ptr<IServerEventDialog> TScriptedDialogs::NewServerEventDialog() {
  return std::make_unique<EventDialog>(editEvents);
}

// Warnings accumulate over the whole run and are never cleared here; answering true lets the model
// go on as if the user pressed OK.
bool TScriptedDialogs::ConfirmWarning(const std::string& caption, const std::string& text) {
  warnings.push_back(caption + " | " + text);
  return true;
}

}  // namespace ZORASRV::model_driver
