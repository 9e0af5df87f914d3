#pragma once

// Test helpers of the configuration model: loading items from texts, the
// texts every writer must escape, an engine source handing out a recording
// IZServer, and dialogs that play a scripted user.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/model/conf_dialogs.h"
#include "admin/model/display_value.h"
#include "admin/model/server_conf.h"
#include "admin/model/server_event_conf.h"
#include "admin/model/user_conf.h"
#include "admin/model/zserver_source.h"
#include "admin/model/zserver_source_testing.h"
#include "idl/recording_zserver_testing.h"
#include "platform/xml/xml_document.h"

namespace ZORASRV::testing {

// Every character the writers escape, and its escaped form.
inline constexpr std::string_view kRaw = "a&b<c>d'e\"f";
inline constexpr std::string_view kEscaped = "a&amp;b&lt;c&gt;d&apos;e&quot;f";

// Loads |item| from the element text |xml|.
template <typename T>
void LoadInto(T& item, std::string_view xml) {
  platform::xml::Document document;
  ASSERT_TRUE(document.LoadText(xml)) << xml;
  item.Load(document.Root());
}

// A fresh T loaded from |xml|.
template <typename T>
T LoadItem(std::string_view xml) {
  T item;
  LoadInto(item, xml);
  return item;
}

// |item| saved and read back into a fresh copy of |fresh|.
template <typename T>
T RoundTrip(const T& item, T fresh) {
  LoadInto(fresh, item.Save());
  return fresh;
}

class FakeEngine : public TAnsweringSource {
 public:
  ZorasvcLib::IZServer* Server() override { return connected ? &server : nullptr; }

  ZorasvcLib::testing::RecordingZServer server;
  bool connected = true;
};

// No dialog opens, and every warning is taken as confirmed: for what needs
// a dialog factory but asks it nothing.
class NoDialogs : public IConfDialogs {
 public:
  std::unique_ptr<IServerConfDialog> NewServerConfDialog() override { return nullptr; }
  std::unique_ptr<IServerWizard> NewServerWizard() override { return nullptr; }
  std::unique_ptr<IGroupConfDialog> NewGroupConfDialog() override { return nullptr; }
  std::unique_ptr<IUserConfDialog> NewUserConfDialog() override { return nullptr; }
  std::unique_ptr<IServerEventDialog> NewServerEventDialog() override { return nullptr; }
  bool ConfirmWarning(const std::string&, const std::string&) override { return true; }
};

// Every dialog reports what it is asked in |log| and closes with |ok|; on
// OK its write-back applies the matching edit. The user sheet shows the
// current quota in megabytes and the credit in bytes and takes back what
// |quotaField| and |creditField| hold (the shown numbers when unset).
class ScriptedDialogs : public IConfDialogs {
 public:
  bool ok = true;
  bool confirm = true;
  std::function<void(TServerConf&)> editServer;
  std::function<void(TGroupConf&)> editGroup;
  std::function<void(TUserConf&)> editUser;
  std::function<void(TServerEventConf&)> editEvents;
  std::optional<std::string> quotaField;
  std::optional<std::string> creditField;

  std::vector<std::string> log;
  std::vector<std::string> warnings;  // caption, "|", text

  std::unique_ptr<IServerConfDialog> NewServerConfDialog() override;
  std::unique_ptr<IServerWizard> NewServerWizard() override;
  std::unique_ptr<IGroupConfDialog> NewGroupConfDialog() override;
  std::unique_ptr<IUserConfDialog> NewUserConfDialog() override;
  std::unique_ptr<IServerEventDialog> NewServerEventDialog() override;

  bool ConfirmWarning(const std::string& caption, const std::string& text) override {
    warnings.push_back(caption + "|" + text);
    return confirm;
  }
};

namespace detail {

// One scripted dialog over objects of type T.
template <typename Interface, typename T>
class Scripted : public Interface {
 public:
  Scripted(ScriptedDialogs& owner, std::function<void(T&)> edit)
      : owner_(owner), edit_(std::move(edit)) {}

 protected:
  void DoLoad(const T&) { owner_.log.push_back("load"); }
  bool DoRun() {
    owner_.log.push_back("run");
    return owner_.ok;
  }
  void DoSave(T& object) {
    owner_.log.push_back("save");
    if (edit_) edit_(object);
  }

  ScriptedDialogs& owner_;

 private:
  std::function<void(T&)> edit_;
};

class ServerDialog : public Scripted<IServerConfDialog, TServerConf> {
 public:
  using Scripted::Scripted;
  void LoadFromServer(const TServerConf& s) override { DoLoad(s); }
  bool Run() override { return DoRun(); }
  void SaveToServer(TServerConf& s) override { DoSave(s); }
};

class Wizard : public Scripted<IServerWizard, TServerConf> {
 public:
  using Scripted::Scripted;
  void LoadServerSetting(const TServerConf& s) override { DoLoad(s); }
  bool Run() override { return DoRun(); }
  void SaveServerSetting(TServerConf& s) override { DoSave(s); }
};

class GroupDialog : public Scripted<IGroupConfDialog, TGroupConf> {
 public:
  using Scripted::Scripted;
  void LoadFromGroup(const TGroupConf& g) override { DoLoad(g); }
  bool Run() override { return DoRun(); }
  void SaveToGroup(TGroupConf& g) override { DoSave(g); }
};

class UserDialog : public Scripted<IUserConfDialog, TUserConf> {
 public:
  using Scripted::Scripted;
  void LoadFromUser(const TUserConf& u) override {
    DoLoad(u);
    quota_.emplace(u.currentquota, 1048576);
    credit_.emplace(u.currentcredit, 1);
  }
  bool Run() override { return DoRun(); }
  void SaveToUser(TUserConf& u) override {
    u.currentquota = quota_->Stored(owner_.quotaField.value_or(quota_->Shown()));
    u.currentcredit = credit_->Stored(owner_.creditField.value_or(credit_->Shown()));
    DoSave(u);
  }

 private:
  std::optional<TDisplayValue> quota_;
  std::optional<TDisplayValue> credit_;
};

class EventDialog : public Scripted<IServerEventDialog, TServerEventConf> {
 public:
  using Scripted::Scripted;
  void LoadEvents(const TServerEventConf& e) override { DoLoad(e); }
  bool Run() override { return DoRun(); }
  void SaveEvents(TServerEventConf& e) override { DoSave(e); }
};

}  // namespace detail

inline std::unique_ptr<IServerConfDialog> ScriptedDialogs::NewServerConfDialog() {
  return std::make_unique<detail::ServerDialog>(*this, editServer);
}
inline std::unique_ptr<IServerWizard> ScriptedDialogs::NewServerWizard() {
  return std::make_unique<detail::Wizard>(*this, editServer);
}
inline std::unique_ptr<IGroupConfDialog> ScriptedDialogs::NewGroupConfDialog() {
  return std::make_unique<detail::GroupDialog>(*this, editGroup);
}
inline std::unique_ptr<IUserConfDialog> ScriptedDialogs::NewUserConfDialog() {
  return std::make_unique<detail::UserDialog>(*this, editUser);
}
inline std::unique_ptr<IServerEventDialog> ScriptedDialogs::NewServerEventDialog() {
  return std::make_unique<detail::EventDialog>(*this, editEvents);
}

}  // namespace ZORASRV::testing
