// TMainForm: the user's edits of the configuration objects: outside a
// dialog (RunEdit) and through the server's and the events' sheets.

#include "admin/main/MainForm.h"

#include <functional>

#include "admin/main/conf_tree_node.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/edit_under_way.h"
#include "admin/main/start_settings_notice.h"
#include "admin/model/conf_data.h"
#include "admin/model/server_conf.h"
#include "admin/model/server_event_conf.h"
#include "admin/model/user_conf.h"
#include "admin/monitor/engine_client.h"

namespace ZORASRV {

void TMainForm::RunEdit(const std::function<void(TSendDone done)>& edit) {
  RunAction([&] {
    if (!RefuseWhileGone())
      edit(Holding<const TSendResult&>([this](const TSendResult& result) { ReportUnsaved(result); }));
  });
}

void TMainForm::EditSelectedNode() {
  TConfTreeNode* node = SelectedNode();
  if (!node || !node->data || RefuseWhileGone(true)) return;
  // A user's home warning weighs the rights its group gives it too.
  if (node->data->GetType() == kUserConfType) {
    const TConfData* group = node->parent ? node->parent->data : nullptr;
    static_cast<TUserConf*>(node->data)->groupDirAccess =
        group && group->GetType() == kGroupConfType ? static_cast<const TGroupConf*>(group)->diraccess.items
                                                   : std::vector<std::string>{};
  }
  node->data->Edit(Holding<const TSendResult&>([this](const TSendResult& result) {
    ReportUnsaved(result);
    ConfigTreeChange();
  }));
}

void TMainForm::ServerSettingActionExecute() {
  TServerConf* server = configTree_->ServerConf();
  if (!server || RefuseWhileGone(true)) return;
  server->Edit(Holding<const TSendResult&>([this](const TSendResult& result) {
    ReportUnsaved(result);
    if (SelectedNode() == configTree_->ServerNode()) ConfigTreeChange();
  }));
}

void TMainForm::ServerBasicSettingActionExecute() {
  if (RefuseWhileGone(true)) return;
  TServerConf* server = configTree_->ServerConf();
  if (!server) return;
  server->RunBasicSettingWizard(Holding<const TSendResult&>([this](const TSendResult& result) { ReportUnsaved(result); }));
}

void TMainForm::TellWhenStartSettingsDiffer() {
  // Compared with what the running server took when it started, not with
  // the settings before the change: changed back to what it listens on,
  // nothing waits for a start. Unanswered, nothing is said: whether the
  // change waits for a start is not known.
  AskAs<&ZorasvcLib::IZServer::get_runningConfig>(
      *engine_, TAsker::kWindow, [this](ZorasvcLib::HResult hr, const std::string& running) {
        RunHandler("", [&] {
          const TServerConf* server = configTree_->ServerConf();
          if (hr != ZorasvcLib::S_OK || !server) return;
          const std::string notice = StartSettingsNotice(*server, running);
          if (!notice.empty()) ShowMessageBox(TBoxKind::kInformation, kProgramTitle, notice, kOk);
        });
      });
}

void TMainForm::ServerEventActionExecute() {
  if (eventConf_ && !RefuseWhileGone(true))
    eventConf_->Edit(Holding<const TSendResult&>([this](const TSendResult& result) { ReportUnsaved(result); }));
}

}  // namespace ZORASRV
