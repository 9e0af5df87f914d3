// TMainForm: the configuration tree read from the engine, read again when
// it may differ from the engine's, and its selection and keys.

#include "admin/main/MainForm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/xml_file.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/main/conf_tree_node.h"
#include "admin/main/config_tree_find.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/live_monitor.h"
#include "admin/model/conf_data.h"
#include "admin/model/server_conf.h"
#include "admin/model/server_event_conf.h"
#include "admin/model/user_conf.h"
#include "admin/monitor/engine_client.h"
#include "ui_MainForm.h"

namespace ZORASRV {

void TMainForm::LoadServerConfig(std::function<void(bool built)> done) {
  // Everything is read before anything is built: the window shows what it
  // held until then, and a read that fails leaves it as it was.
  const uint64_t editsBefore = editsBegun_;
  // Said while the tree has nothing to show yet (the program's start: a
  // large site takes the engine a while to tell, and this window a while
  // to read); a tree read again shows what it held meanwhile.
  if (configTree_->NodeCount() < 2) ShowTreeReading(true);
  std::function<void(bool built)> finish = [this, done = std::move(done)](bool built) {
    ShowTreeReading(false);
    done(built);
  };
  engine_->Send(
      {Request<&ZorasvcLib::IZServer::get_serverSetting>(), Request<&ZorasvcLib::IZServer::get_serverReplyConfig>(),
       Request<&ZorasvcLib::IZServer::get_serverEventConfig>()},
      TAsker::kReading, [this, editsBefore, done = std::move(finish)](const std::vector<TAnswer>& answers) {
        bool reading = false;
        RunHandler("", [&] {
          auto [settingRead, setting] = Read<&ZorasvcLib::IZServer::get_serverSetting>(answers.at(0));
          auto [repliesRead, replies] = Read<&ZorasvcLib::IZServer::get_serverReplyConfig>(answers.at(1));
          auto [eventsRead, events] = Read<&ZorasvcLib::IZServer::get_serverEventConfig>(answers.at(2));
          // Not while an edit holds an object of the tree: read
          // again once it has ended.
          if (editsUnderWay_ > 0) return;
          const std::pair<ZorasvcLib::HResult, const char*> reads[] = {
              {settingRead, "serverSetting"}, {repliesRead, "serverReplyConfig"}, {eventsRead, "serverEventConfig"}};
          for (const auto& [read, member] : reads) {
            if (read == ZorasvcLib::S_OK) continue;
            // Told, and read again once the engine answers: a large site
            // may take the engine longer than the window waited.
            TellTreeNotRead(LangFilled(kLangUsersGroupsWereNotRead, {{"CALL", member}}));
            readAgainAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadAgainMs);
            return;
          }
          // The accounts are read away from the window, which goes on
          // meanwhile: a site of thousands would hold it for seconds.
          reading = true;
          treeReader_->Read(std::move(setting), [this, editsBefore, replies = std::move(replies),
                                                 events = std::move(events), done](TConfigTreeReader::TRead read) {
            done(!read.abandoned && BuildConfigTree(std::move(read), editsBefore, replies, events));
          });
        });
        if (!reading) done(false);
      });
}

bool TMainForm::BuildConfigTree(TConfigTreeReader::TRead read, uint64_t editsBefore, const std::string& replies,
                                const std::string& events) {
  bool built = false;
  RunHandler("", [&] {
    // An edit begun since the texts were asked for may have changed what
    // they hold, and one under way holds an object of the tree: read again
    // once it has ended.
    if (editsBegun_ != editsBefore || editsUnderWay_ > 0) return;
    // The selected node is found again by its kind and name.
    const TConfTreeNode* selected = SelectedNode();
    const int kind = selected ? selected->Kind() : 0;
    const std::string name = selected ? selected->text : std::string();
    // The quick settings let go of the objects before the tree is built
    // again.
    monitor_->ConfigTreeChange(nullptr);
    built = true;
    if (read.error) {
      // The tree keeps what it showed, and says why it shows nothing new.
      TellTreeNotRead(LangStr[kLangUsersGroupsEngineToldCould].text);
      return;
    }
    configTree_->Adopt(std::move(read.parts));
    // Every way the server's settings are sent (the dialog from the menu or
    // the tree, the wizards, the quick settings) tells a change the running
    // server takes only at its next start.
    if (TServerConf* server = configTree_->ServerConf())
      server->onStartSettingsSaved = [this] { TellWhenStartSettingsDiffer(); };
    ui_->ConfigTree->expand(find_->IndexOf(configTree_->ServerNode()));

    TXMLFile file;
    file.LoadText(replies);
    if (TServerConf* server = configTree_->ServerConf()) server->LoadReplies(file.Root());
    file.Close();

    eventConf_ = std::make_unique<TServerEventConf>(*engine_, *this);
    file.LoadText(events);
    eventConf_->Load(file.Root());

    if (kind == kServerConfType)
      SelectNode(configTree_->ServerNode());
    else if (TConfTreeNode* again = kind ? configTree_->FindNode(kind, name) : nullptr)
      SelectNode(again);
    ConfigTreeChange();
  });
  return built;
}

void TMainForm::ShowTreeReading(bool reading) {
  QLabel* hint = StatusPanel(2);
  const QString text = Lang(kLangReadingUsersGroupsFromEngine);
  if (reading) {
    if (hint) hint->setText(text);
    return;
  }
  // Ready once read, unless something else took its place.
  if (hint && hint->text() == text) hint->setText(Lang(kLangReady));
  if (hintBeforeTip_ == text) hintBeforeTip_ = Lang(kLangReady);
}

void TMainForm::TellTreeNotRead(const std::string& text) {
  Monitor().AddSysLog(text);
  if (QLabel* hint = StatusPanel(2)) hint->setText(QString::fromStdString(text));
}

void TMainForm::RequestReload() {
  treeStale_ = true;
  ReloadWhenFree();
}

void TMainForm::EditEnded() {
  if (editsUnderWay_ == 0) ReloadWhenFree();
}

void TMainForm::ReloadWhenFree() {
  // Never inside the caller: a view may be in the middle of an edit of the
  // very node the reload replaces; and a while after a reading the engine
  // did not answer, which its next answer may not be quicker with.
  if (reloadScheduled_) return;
  reloadScheduled_ = true;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(readAgainAt_ - std::chrono::steady_clock::now());
  QTimer::singleShot(std::max<int>(0, static_cast<int>(wait.count())), this, [this] {
    reloadScheduled_ = false;
    // Each of these ends by asking again: the link's return, an edit's end,
    // the reading's own end.
    if (!treeStale_ || treeReading_ || editsUnderWay_ > 0) return;
    if (engine_->Link() != TEngineClient::TLink::kAttached) return;
    if (std::chrono::steady_clock::now() < readAgainAt_) {
      ReloadWhenFree();
      return;
    }
    treeStale_ = false;
    treeReading_ = true;
    LoadServerConfig([this](bool built) {
      treeReading_ = false;
      if (!built) treeStale_ = true;
      ReloadWhenFree();
    });
  });
}

TConfTreeNode* TMainForm::SelectedNode() const { return find_->NodeOf(ui_->ConfigTree->currentIndex()); }

void TMainForm::SelectNode(TConfTreeNode* node) { ui_->ConfigTree->setCurrentIndex(find_->IndexOf(node)); }

void TMainForm::ConfigTreeChange() {
  TConfTreeNode* node = SelectedNode();
  monitor_->ConfigTreeChange(node ? node->data : nullptr);
}

void TMainForm::ShowConfigTreeMenu(const QPoint& position) {
  const QModelIndex index = ui_->ConfigTree->indexAt(position);
  if (index.isValid()) ui_->ConfigTree->setCurrentIndex(index);
  ActionListUpdate();
  configTreePopupMenu_->popup(ui_->ConfigTree->viewport()->mapToGlobal(position));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == static_cast<QObject*>(windowHandle()) && event->type() == QEvent::Expose &&
      windowHandle()->isExposed())
    MaximizeOnceShown();
  if (watched == ui_->ConfigTree && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::AltModifier)) {
      RunAction([this] { EditSelectedNode(); });
      return true;
    }
    if (key->key() == Qt::Key_Insert) {
      RunAction([this] { NewUserActionExecute(); });
      return true;
    }
    if (key->key() == Qt::Key_Delete) {
      TConfTreeNode* node = SelectedNode();
      if (node && node->Kind() == kGroupConfType) RunAction([this] { DelGroupActionExecute(); });
      else if (node && node->Kind() == kUserConfType) RunAction([this] { DelUserActionExecute(); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace ZORASRV
