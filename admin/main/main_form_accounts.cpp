// TMainForm: the account actions: new users and groups, and their deletion.

#include "admin/main/MainForm.h"

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/dialogs/dialog_factory.h"
#include "admin/main/conf_tree_node.h"
#include "admin/main/config_tree_find.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/edit_under_way.h"
#include "admin/model/user_conf.h"
#include "ui_MainForm.h"

namespace ZORASRV {

void TMainForm::NewUserActionExecute() {
  if (!RefuseWhileGone(true)) RunNewUserDialog(Dialogs::NewUserDialog(this));
}

void TMainForm::NewUserWizardActionExecute() {
  if (!RefuseWhileGone(true)) RunNewUserDialog(Dialogs::NewUserWizard(this));
}

void TMainForm::RunNewUserDialog(std::unique_ptr<INewUserDialog> dialog) {
  dialog->SetUserNames(configTree_->UserNames());
  // When Run returns false, nothing is created.
  if (!dialog->Run()) return;
  const TNewUserInfo info = dialog->Result();
  // The dialog is gone before the user is made.
  dialog.reset();
  CreateUser(info);
}

void TMainForm::CreateUser(const TNewUserInfo& info) {
  // The new user is made relative to the selected node. When the answer comes, the callback gets
  // the created node or null; with a node it expands that node's parent so the new user shows.
  // Every result then goes to ReportUnsaved.
  configTree_->CreateUser(info, SelectedNode(),
                          Holding<TConfTreeNode*, const TSendResult&>([this](TConfTreeNode* node, const TSendResult& result) {
                            if (node) ui_->ConfigTree->expand(find_->IndexOf(node->parent));
                            ReportUnsaved(result);
                          }));
}

void TMainForm::NewGroupActionExecute() {
  if (RefuseWhileGone(true)) return;
  std::unique_ptr<INewGroupDialog> dialog = Dialogs::NewGroupDialog(this);
  dialog->SetGroupNames(configTree_->GroupNames());
  if (!dialog->Run()) return;
  const TNewGroupInfo info = dialog->Result();
  // The dialog is released before the group is created, as on the user path.
  dialog.reset();
  configTree_->CreateGroup(info, Holding<TConfTreeNode*, const TSendResult&>(
                                     [this](TConfTreeNode*, const TSendResult& result) { ReportUnsaved(result); }));
}

void TMainForm::DelUserActionExecute() {
  if (RefuseWhileGone()) return;
  TConfTreeNode* node = SelectedNode();
  // Only a selected user node is deleted; any other selection, or none, returns without a
  // question.
  if (!node || node->Kind() != kUserConfType) return;
  // Deletion goes ahead only on OK; Cancel or closing the box stops here.
  if (ShowMessageBox(TBoxKind::kQuestion, LangStr[kLangDeleteUser_163].text, LangStr[kLangDeleteSelectedUser_164].text,
                     kOk | kCancel) != kOk)
    return;
  configTree_->DeleteNode(node, Holding<const TSendResult&>([this](const TSendResult& result) {
                            // A delete that got no answer was told as such;
                            // the tree shows what the engine holds.
                            if (result.status == TSendStatus::kRefused)
                              ShowMessageBox(TBoxKind::kError, LangStr[kLangDeleteUser_165].text,
                                             LangStr[kLangServerDidNotDeleteUser].text, kOk);
                            // A refused delete gets its message box first. Every result that was
                            // not applied, whether refused or unanswered, then calls
                            // RequestReload.
                            if (!result.Applied()) RequestReload();
                          }));
}

void TMainForm::DelGroupActionExecute() {
  if (RefuseWhileGone()) return;
  TConfTreeNode* node = SelectedNode();
  if (!node || node->Kind() != kGroupConfType) return;
  // A group that still has child nodes is stopped here, before any question is asked or request
  // sent.
  if (!node->children.empty()) {
    ShowMessageBox(TBoxKind::kError, LangStr[kLangDeleteGroup_167].text, LangStr[kLangThisGroupStillHasUsers].text,
                   kOk);
    return;
  }
  if (ShowMessageBox(TBoxKind::kQuestion, LangStr[kLangDeleteGroup_169].text, LangStr[kLangDeleteSelectedGroup].text,
                     kOk | kCancel) != kOk)
    return;
  configTree_->DeleteNode(node, Holding<const TSendResult&>([this](const TSendResult& result) {
                            if (result.status == TSendStatus::kRefused)
                              ShowMessageBox(TBoxKind::kError, LangStr[kLangDeleteGroup_171].text,
                                             LangStr[kLangServerDidNotDeleteGroup].text, kOk);
                            // This follows the same answer handling as the user delete: a box on
                            // refusal, then a reload on any result that was not applied.
                            if (!result.Applied()) RequestReload();
                          }));
}

}  // namespace ZORASRV
