/*
 * Routes every modal dialog to the innermost live TModalScript, if any, or else to exec. Scripts
 * form a stack through previous_: each constructor pushes itself and each destructor restores the
 * one before.
 */
#include "admin/dialogs/modal_runner.h"

#include <QDialog>

namespace ZORASRV {
namespace {
TModalScript* g_script = nullptr;
}  // namespace

int RunModal(QDialog& dialog) {
  if (g_script != nullptr) {
    int result = g_script->play_(dialog);
    // Set so that callers reading dialog.result() see the script's answer, just as after exec.
    dialog.setResult(result);
    return result;
  }
  return dialog.exec();
}

TModalScript::TModalScript(Play play) : play_(std::move(play)), previous_(g_script) { g_script = this; }
// Scripts must end in reverse order of creation, or a dead script would be restored.
TModalScript::~TModalScript() { g_script = previous_; }

}  // namespace ZORASRV
