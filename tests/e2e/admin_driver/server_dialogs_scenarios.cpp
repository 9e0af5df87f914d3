// Scenarios of the server's dialogs: the server configuration dialog, the
// event command editor and the server wizard, each opened through its
// configuration object's Edit against a running engine and played as a
// user would (typing into the rows, clicking the buttons, opening the rule
// editor); and screenshots of every dialog.
//
//   server-dialog SOCKET SETTING...   settings, applied in one edit, then OK:
//       port=N            the General page's port
//       pasv=FIRST-LAST   the passive port range
//       rule=RULE         an IP access rule added in the rule list editor
//       reply=I:TEXT      reply text I (0 to 13)
//       filelog=NAME      the activity log on, written to NAME, one file,
//                         common commands and their replies logged
//       restart           the server stopped and started after the edit
//       paste-logfile=TEXT  TEXT pasted into the activity log's file row
//       paste-reply=I:TEXT  TEXT pasted into reply row I
//       type-port=TEXT      TEXT typed into the port row, left, whatever
//                           the row then shows
//       perip=TEXT          the connections per address row
//       timeout=TEXT        the transfer time-out row (seconds)
//       welcome-ok=NAME   the welcome file row set to NAME, its "..." button
//                         pressed and the message file editor confirmed
//                         without an edit
//       type=PAGE:ROW:TEXT  TEXT typed into row ROW of page PAGE (numbers
//                           of the dialog's enumerations) and left
//       escape=PAGE:ROW:TEXT  the same with the dialog shown, then Escape
//                           pressed in the row; prints "escape: ROW-VALUE
//                           open 0|1"
//       typo-rule=RULE    RULE typed into the rule list editor, "+" clicked,
//                         then OK
//       inbound-typed=DIR,MB,MINUTES  typed into the inbound traffic editor's
//                         fields, then OK without "+"
//       boxes             message boxes are printed as "box: TEXT" rather
//                         than failing the scenario; an OK the dialog
//                         refuses prints "stays open" and then cancels
//   event-dialog SOCKET INDEX LINE    the command line of event INDEX (0 to
//                                     11, the editor's order), then OK
//   event-paste SOCKET INDEX LINE     the same, LINE pasted into the field
//   event-browse SOCKET INDEX PROGRAM ARGS   PROGRAM picked with the browse
//                                     button, " ARGS" typed after it, OK
//   server-wizard SOCKET PORT ADDRESS CONNS   the wizard's three steps,
//                                             then the server (re)started;
//                                             prints what the server dialog
//                                             then shows of the three values
//   screenshots DIR    every dialog and page grabbed to DIR/*.png, at its
//                      first size and at its minimum size

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWizard>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "admin/base/app_folders.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/text_util.h"
#include "admin/base/xml_file.h"
#include "admin/dialogs/BoundItemsFrm.h"
#include "admin/dialogs/GroupConfFrm.h"
#include "admin/dialogs/MacroFileFrm.h"
#include "admin/dialogs/OrderItemsFrm.h"
#include "admin/dialogs/ServerConfFrm.h"
#include "admin/dialogs/ServerConfStepDlg.h"
#include "admin/dialogs/ServerEventFrm.h"
#include "admin/dialogs/UserConfFrm.h"
#include "admin/dialogs/dialogs_testing.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/ordered_list_editor.h"
#include "admin/dialogs/property_grid.h"
#include "admin/model/server_event_conf.h"
#include "admin/model/user_conf.h"
#include "tests/e2e/admin_driver/scenario.h"
#include "tests/e2e/model_driver/configuration_tree.h"
#include "tests/e2e/model_driver/engine_link.h"

namespace ZORASRV::admin_driver {
namespace {

using F = TServerConfForm;
using Args = std::vector<std::string>;

struct Failure {
  std::string reason;
};

void Require(bool condition, const std::string& reason) {
  if (!condition) throw Failure{reason};
}

// The shipped language file, from the source tree the tests name.
void LoadShippedLanguage() {
  const char* source = std::getenv("ZORA_SOURCE_DIR");
  LoadLanguage(source != nullptr ? std::string(source) + "/lang/lang.xml" : DataPath("lang.xml"));
}

// An engine with its configuration read as the main window reads it.
class Session {
 public:
  explicit Session(const std::string& socket) : tree_(link_, dialogs_) {
    std::string error;
    Require(link_.Connect(socket, error), "connect: " + error);
    Require(tree_.Load(Get(&ZorasvcLib::IZServer::get_serverSetting), error), "serverSetting: " + error);
    TXMLFile replies;
    replies.LoadText(Get(&ZorasvcLib::IZServer::get_serverReplyConfig));
    tree_.Server().LoadReplies(replies.Root());
  }

  TServerConf& Server() { return tree_.Server(); }
  ZorasvcLib::IZServer& Engine() { return *link_.Server(); }
  IConfDialogs& Dialogs() { return dialogs_; }
  IZServerSource& Source() { return link_; }

  std::string Get(ZorasvcLib::HResult (ZorasvcLib::IZServer::*get)(std::string&)) {
    std::string text;
    Require((Engine().*get)(text) == ZorasvcLib::S_OK, "reading the engine's text failed");
    return text;
  }

  void Restart() {
    bool done = false;
    Engine().StopServer("", done);
    Require(Engine().StartServer(done) == ZorasvcLib::S_OK && done, "StartServer failed");
  }

 private:
  model_driver::TEngineLink link_;
  testing::RealDialogs dialogs_;
  model_driver::TConfigurationTree tree_;
};

void RequireApplied(const TSendResult& result, const std::string& what) {
  Require(result.Applied(), what + ": " + result.member + " not applied");
}

// No box may interrupt a scenario unseen: each one met is a failure.
void RequireNoBoxes(const TMessageBoxRecorder& boxes) {
  for (const auto& box : boxes.boxes) std::cerr << "box: " << box.caption << ": " << box.text << "\n";
  Require(boxes.boxes.empty(), "a message box was shown");
}

void Click(QWidget& dialog, const char* button) {
  auto* found = dialog.findChild<QAbstractButton*>(button);
  Require(found != nullptr, std::string("no button ") + button);
  found->click();
}

// The rows a setting types into, as the user does, on its page.
void ApplySetting(TServerConfForm& form, const std::string& setting) {
  size_t equals = setting.find('=');
  std::string key = setting.substr(0, equals);
  std::string value = equals == std::string::npos ? "" : setting.substr(equals + 1);
  if (key == "port") {
    form.ShowPage(F::kGeneralPage);
    Require(testing::TypeInto(*form.Grid(F::kGeneralPage), F::kPortRow, value) == value, "port row");
  } else if (key == "pasv") {
    form.ShowPage(F::kPassivePage);
    size_t dash = value.find('-');
    testing::TypeInto(*form.Grid(F::kPassivePage), F::kPortBeginRow, value.substr(0, dash));
    testing::TypeInto(*form.Grid(F::kPassivePage), F::kPortEndRow, value.substr(dash + 1));
  } else if (key == "rule" || key == "typo-rule") {
    form.ShowPage(F::kIpAccessPage);
    TModalScript editor([&](QDialog& dialog) {
      auto* rules = qobject_cast<TOrderItemsForm*>(&dialog);
      Require(rules != nullptr, "the rule button opened no rule editor");
      rules->ItemEdit()->setText(ToQ(value));
      Click(*rules, "ButtonAdd");
      if (key == "rule") Require(rules->Items().back() == value, "the rule was not added");
      // A refused rule is given up: OK would ask about it.
      rules->ItemEdit()->clear();
      Click(*rules, "ButtonOK");
      return rules->result();
    });
    form.Grid(F::kIpAccessPage)->Button(F::kIpRulesRow)->click();
  } else if (key == "reply") {
    form.ShowPage(F::kReplyPage);
    size_t colon = value.find(':');
    int row = std::atoi(value.substr(0, colon).c_str());
    testing::TypeInto(*form.Grid(F::kReplyPage), row, value.substr(colon + 1));
  } else if (key == "filelog") {
    form.ShowPage(F::kFileLogPage);
    TPropertyGrid& grid = *form.Grid(F::kFileLogPage);
    testing::Choose(grid, F::kLogEnableRow, LangUtf8(kLangYes));
    testing::TypeInto(grid, F::kLogFileRow, value);
    testing::Choose(grid, F::kLogFileTypeRow, LangUtf8(kLangNeverOneFile));
    testing::Choose(grid, F::kLogFirstFlagRow + 6, LangUtf8(kLangYes));  // common commands
    testing::Choose(grid, F::kLogFirstFlagRow + 7, LangUtf8(kLangYes));  // their replies
  } else if (key == "paste-logfile" || key == "paste-reply") {
    const bool reply = key == "paste-reply";
    const int page = reply ? F::kReplyPage : F::kFileLogPage;
    const size_t colon = value.find(':');
    const int row = reply ? std::atoi(value.substr(0, colon).c_str()) : F::kLogFileRow;
    form.ShowPage(page);
    auto* edit = qobject_cast<QLineEdit*>(form.Grid(page)->Editor(row));
    Require(edit != nullptr, "no text row");
    edit->selectAll();
    edit->insert(ToQ(reply ? value.substr(colon + 1) : value));  // as a paste: the field's own check runs
    emit edit->editingFinished();
  } else if (key == "type-port" || key == "perip" || key == "timeout") {
    form.ShowPage(F::kGeneralPage);
    const int row = key == "type-port" ? F::kPortRow : key == "perip" ? F::kMaxConnsPerIpRow : F::kTransferTimeoutRow;
    testing::TypeInto(*form.Grid(F::kGeneralPage), row, value);
  } else if (key == "welcome-ok") {
    form.ShowPage(F::kGeneralPage);
    testing::TypeInto(*form.Grid(F::kGeneralPage), F::kWelcomeRow, value);
    bool shown = false;
    TModalScript editor([&](QDialog& dialog) {
      auto* file = qobject_cast<TMacroFileForm*>(&dialog);
      Require(file != nullptr, "the welcome row opened no message file editor");
      shown = true;
      Click(*file, "ButtonOK");
      return file->result();
    });
    form.EditWelcomeFile();
    Require(shown, "the message file editor did not open");
  } else if (key == "type" || key == "escape") {
    const size_t first = value.find(':');
    const size_t second = value.find(':', first + 1);
    const int page = std::atoi(value.substr(0, first).c_str());
    const int row = std::atoi(value.substr(first + 1, second - first - 1).c_str());
    const std::string text = value.substr(second + 1);
    form.ShowPage(page);
    TPropertyGrid& grid = *form.Grid(page);
    if (key == "type") {
      testing::TypeInto(grid, row, text);
    } else {
      form.show();
      QApplication::setActiveWindow(&form);
      QApplication::processEvents();
      QWidget* editor = grid.Editor(row);
      editor->setFocus();
      QLineEdit* edit = qobject_cast<QLineEdit*>(editor);
      if (auto* combo = qobject_cast<QComboBox*>(editor)) edit = combo->lineEdit();
      Require(edit != nullptr, "no text row");
      edit->selectAll();
      // Keys as the keyboard sends them: what no widget takes goes on to
      // the window.
      for (const QChar c : ToQ(text)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(editor, &press);
      }
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(editor, &escape);
      QApplication::processEvents();
      std::cout << "escape: " << grid.Value(row) << " open " << form.isVisible() << "\n";
    }
  } else if (key == "inbound-typed") {
    form.ShowPage(F::kTrafficPage);
    std::vector<std::string> fields;
    SplitString(value, ",", fields);
    Require(fields.size() == 3, "inbound-typed=DIR,MB,MINUTES");
    TModalScript editor([&](QDialog& dialog) {
      auto* items = qobject_cast<TBoundItemsForm*>(&dialog);
      Require(items != nullptr, "the inbound button opened no traffic editor");
      items->DirEdit()->setText(ToQ(fields[0]));
      items->TrafficEdit()->setText(ToQ(fields[1]));
      items->DurationEdit()->setText(ToQ(fields[2]));
      Click(*items, "ButtonOK");
      return items->result();
    });
    form.Grid(F::kTrafficPage)->Button(F::kInboundRow)->click();
  } else if (key != "restart" && key != "boxes") {
    throw Failure{"unknown setting " + setting};
  }
}

// With the "boxes" setting the boxes met are printed for the test to judge.
void ReportBoxes(const TMessageBoxRecorder& boxes, bool print) {
  if (!print) return RequireNoBoxes(boxes);
  for (const auto& box : boxes.boxes) std::cout << "box: " << box.text << "\n";
}

int ServerDialog(const Args& args) {
  Require(args.size() >= 2, "usage: server-dialog SOCKET SETTING...");
  LoadShippedLanguage();
  Session session(args[0]);
  TMessageBoxRecorder boxes;
  const Args settings(args.begin() + 1, args.end());
  TSendResult result;
  {
    TModalScript user([&](QDialog& dialog) {
      auto* form = qobject_cast<TServerConfForm*>(&dialog);
      Require(form != nullptr, "Edit opened no server dialog");
      for (const std::string& setting : settings) ApplySetting(*form, setting);
      Click(*form, "ButtonOK");
      if (form->result() != QDialog::Accepted) std::cout << "stays open\n";
      return form->result();
    });
    result = testing::EditNow(session.Server());
  }
  const bool printBoxes = std::find(settings.begin(), settings.end(), "boxes") != settings.end();
  ReportBoxes(boxes, printBoxes);
  if (printBoxes && result.status == TSendStatus::kCancelled) return 0;
  RequireApplied(result, "server dialog");
  for (const std::string& setting : settings) {
    if (setting == "restart") session.Restart();
  }
  std::cout << "applied\n";
  return 0;
}

// How the event editor's line is filled: typed (set), pasted, or the
// program picked with the browse button and its arguments typed after it.
enum class TLineEntry { kTyped, kPasted, kBrowsed };

int EventEditor(const Args& args, TLineEntry entry) {
  Require(args.size() == (entry == TLineEntry::kBrowsed ? 4u : 3u), "usage: event-... SOCKET INDEX LINE");
  LoadShippedLanguage();
  Session session(args[0]);
  TServerEventConf events(session.Source(), session.Dialogs());
  TXMLFile document;
  document.LoadText(session.Get(&ZorasvcLib::IZServer::get_serverEventConfig));
  Require(events.Load(document.Root()), "serverEventConfig has no <general>");
  const int index = std::atoi(args[1].c_str());
  TMessageBoxRecorder boxes;
  TSendResult result;
  {
    TModalScript user([&](QDialog& dialog) {
      auto* form = qobject_cast<TServerEventForm*>(&dialog);
      Require(form != nullptr, "Edit opened no event editor");
      form->EventList()->setCurrentRow(index);
      if (entry == TLineEntry::kTyped) form->CmdEdit()->setText(ToQ(args[2]));
      if (entry == TLineEntry::kPasted) {
        form->CmdEdit()->clear();
        form->CmdEdit()->insert(ToQ(args[2]));
      }
      if (entry == TLineEntry::kBrowsed) {
        TModalScript picker([&](QDialog& files) {
          auto* chooser = qobject_cast<QFileDialog*>(&files);
          Require(chooser != nullptr, "the browse button opened no file picker");
          chooser->selectFile(ToQ(args[2]));
          return int(QDialog::Accepted);
        });
        form->BrowseButton()->click();
        form->CmdEdit()->end(false);
        form->CmdEdit()->insert(ToQ(" " + args[3]));
      }
      form->EventList()->setCurrentRow(index == 0 ? 1 : 0);  // away and back: the line is kept
      form->EventList()->setCurrentRow(index);
      Click(*form, "ButtonOK");
      return form->result();
    });
    result = testing::EditNow(events);
  }
  RequireNoBoxes(boxes);
  RequireApplied(result, "event editor");
  std::cout << "applied\n";
  return 0;
}

int ServerWizard(const Args& args) {
  Require(args.size() == 4, "usage: server-wizard SOCKET PORT ADDRESS CONNS");
  LoadShippedLanguage();
  Session session(args[0]);
  TMessageBoxRecorder boxes;
  TSendResult result;
  {
    TModalScript user([&](QDialog& dialog) {
      auto* wizard = qobject_cast<TServerConfStepDialog*>(&dialog);
      Require(wizard != nullptr, "the basic settings opened no wizard");
      wizard->PortEdit()->setText(ToQ(args[1]));
      wizard->button(QWizard::NextButton)->click();
      Require(wizard->Step() == 2, "the port step did not pass");
      wizard->IPComboBox()->setEditText(args[2] == "all" ? Lang(kLangAllAddresses) : ToQ(args[2]));
      wizard->button(QWizard::NextButton)->click();
      Require(wizard->Step() == 3, "the address step did not pass");
      wizard->ConnsEdit()->setText(ToQ(args[3]));
      wizard->button(QWizard::FinishButton)->click();
      return wizard->result();
    });
    result = testing::Now([&](TSendDone done) { session.Server().RunBasicSettingWizard(std::move(done)); });
  }
  RequireNoBoxes(boxes);
  RequireApplied(result, "server wizard");
  session.Restart();
  // What the server dialog then shows of the three values.
  TServerConfForm form;
  form.LoadFromServer(session.Server());
  TPropertyGrid& general = *form.Grid(F::kGeneralPage);
  std::cout << "dialog: " << general.Value(F::kPortRow) << " " << general.Value(F::kIpRow) << " "
            << general.Value(F::kMaxConnsRow) << "\n";
  std::cout << "applied\n";
  return 0;
}

// Grabs |widget| as shown at its first size and at its minimum size.
void Grab(QWidget& widget, const std::string& folder, const std::string& name) {
  widget.show();
  QApplication::processEvents();
  Require(widget.grab().save(ToQ(folder + "/" + name + ".png")), "cannot write " + name);
  QSize first = widget.size();
  widget.resize(widget.minimumSize());
  QApplication::processEvents();
  Require(widget.grab().save(ToQ(folder + "/" + name + "-min.png")), "cannot write " + name);
  widget.resize(first);
}

// A server with something on every page.
void SampleServer(TServerConf& s) {
  s.type = "explicit_ssl";
  s.ip = "0.0.0.0";
  s.port = "21";
  s.maxconnections = "100";
  s.maxconns_perip = "5";
  s.maxloginfailed = "3";
  s.logintimeout = "60";
  s.transfertimeout = "300000";
  s.welcomefile = "welcome.txt";
  s.ipaccess.items = {"+192.168.1.*", "-10.0.0.0/8", "+127.0.0.1"};
  s.passivemode.ip = "0.0.0.0";
  s.passivemode.port_begin = "41000";
  s.passivemode.port_end = "42000";
  s.passivemode.ignoreout_ip = "192.168.0.0/16";
  s.antihammer.connections = "10";
  s.antihammer.inseconds = "60";
  s.antihammer.blockseconds = "300";
  s.antihammer.failedlogins = "60";
  s.antihammer.failedinseconds = "3600";
  s.antihammer.failedblockseconds = "3600";
  s.dircache.maxcachedlisting = "100";
  s.dircache.timeout = "60";
  s.freefiles.items = {"readme.txt", "*.nfo"};
  s.trafficcontrol.outbound = {"100,60,/srv/ftp/pub", "500,1440,/srv/ftp/big files"};
  s.trafficcontrol.inbound = {"50,60,/srv/ftp/incoming"};
  s.log.logfile = "server.log";
  s.log.logfiletype = "daily";
  s.log.file_log.logip = {"+127.0.0.1"};
  const char* replies[] = {"Welcome to $(USER)'s FTP server", "Goodbye", "Server full", "Too many connections",
                           "Account expired", "Not from this address", "Too many logins", "Too many logins here",
                           "Traffic limit reached", "File type not allowed", "No FXP", "File too large",
                           "Password required for $(USER)", "Login incorrect"};
  for (size_t i = 0; i < kReplyTextCount; ++i) s.replies.texts[i] = replies[i];
}

int Screenshots(const Args& args) {
  Require(args.size() == 1, "usage: screenshots DIR");
  LoadShippedLanguage();
  const std::string& folder = args[0];
  testing::RealDialogs dialogs;
  struct NoEngine : testing::TAnsweringSource {
    ZorasvcLib::IZServer* Server() override { return nullptr; }
  } engine;

  TServerConf server(engine, dialogs);
  SampleServer(server);
  TServerConfForm form;
  form.LoadFromServer(server);
  for (int page = 0; page < F::kPageCount; ++page) {
    form.ShowPage(page);
    Grab(form, folder, "ServerConfFrm-" + std::to_string(page));
  }
  form.hide();

  TOrderItemsForm rules;
  rules.Setup(LangUtf8(kLangIpAccessRules), LangUtf8(kLangOneRulePerLineChecked_217), TOrderItemsForm::ValidateIpRule);
  rules.SetItems(server.ipaccess.items);
  rules.Editor()->Choose(1);
  Grab(rules, folder, "OrderItemsFrm");
  rules.hide();

  TBoundItemsForm items;
  items.setWindowTitle(Lang(kLangOutboundTrafficLimits));
  items.SetItems(server.trafficcontrol.outbound);
  items.Editor()->Choose(1);
  Grab(items, folder, "BoundItemsFrm");
  items.hide();

  TServerConfStepDialog wizard;
  wizard.LoadServerSetting(server);
  for (int step = 1; step <= 3; ++step) {
    Grab(wizard, folder, "ServerConfStepDlg-" + std::to_string(step));
    wizard.next();
  }
  wizard.hide();

  TUserConf user(engine, dialogs);
  TXMLFile userText;
  userText.LoadText(
      "<user name=\"bob\"><enable>1</enable><password>{clear}secret</password><homedir>/srv/ftp/bob</homedir>"
      "<diraccess><access>RWDALMI,$(HOME)</access><access>RL,/srv/ftp/pub</access></diraccess>"
      "<vdir><item><name>pub</name><realpath>/srv/ftp/pub</realpath><mappath>/srv/ftp/bob</mappath></item></vdir>"
      "</user>");
  user.Load(userText.Root());
  user.maxquota = uint64_t{100} << 20;
  user.currentquota = 1027604;  // 0.98 MB
  TUserConfForm sheet;
  sheet.LoadFromUser(user);
  for (int page = 0; page < TUserConfForm::kPageCount; ++page) {
    sheet.ShowPage(page);
    Grab(sheet, folder, "UserConfFrm-" + std::to_string(page));
  }
  sheet.hide();

  TGroupConf group(engine, dialogs);
  group.name = "staff";
  group.diraccess.items = {"RL,/srv/ftp/pub", "RWLI,/srv/ftp/incoming"};
  group.ipaccess.items = {"+192.168.1.*"};
  TGroupConfForm groupSheet;
  groupSheet.LoadFromGroup(group);
  for (int page = 0; page < TGroupConfForm::kPageCount; ++page) {
    groupSheet.ShowPage(page);
    Grab(groupSheet, folder, "GroupConfFrm-" + std::to_string(page));
  }
  groupSheet.hide();

  TServerEventConf events(engine, dialogs);
  events.lines[5] = "/usr/local/bin/scan-upload \"$(FILE)\" $(USER) $(IP)";
  TServerEventForm editor;
  editor.LoadEvents(events);
  editor.ChooseEvent(5);
  Grab(editor, folder, "ServerEventFrm");
  std::cout << "written\n";
  return 0;
}

// Reports a failed step on stderr as the driver's failure.
Scenario Checked(int (*run)(const Args&)) {
  return [run](const Args& args) {
    try {
      return run(args);
    } catch (const Failure& failure) {
      std::cerr << failure.reason << "\n";
      return 1;
    }
  };
}

}  // namespace

ZORA_ADMIN_SCENARIO("server-dialog", "SOCKET SETTING...", Checked(ServerDialog));
ZORA_ADMIN_SCENARIO("event-dialog", "SOCKET INDEX LINE",
                    Checked([](const Args& args) { return EventEditor(args, TLineEntry::kTyped); }));
ZORA_ADMIN_SCENARIO("event-paste", "SOCKET INDEX LINE",
                    Checked([](const Args& args) { return EventEditor(args, TLineEntry::kPasted); }));
ZORA_ADMIN_SCENARIO("event-browse", "SOCKET INDEX PROGRAM ARGS",
                    Checked([](const Args& args) { return EventEditor(args, TLineEntry::kBrowsed); }));
ZORA_ADMIN_SCENARIO("server-wizard", "SOCKET PORT ADDRESS CONNS", Checked(ServerWizard));
ZORA_ADMIN_SCENARIO("screenshots", "DIR", Checked(Screenshots));

}  // namespace ZORASRV::admin_driver
