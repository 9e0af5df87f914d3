/*
 * Runs the platform's folder and file pickers through RunModal, so a test script can answer them,
 * and returns the first selected path, or an empty string when the picker is cancelled or nothing
 * was selected.
 */
#include "admin/dialogs/file_pickers.h"

#include "admin/base/lang_names.h"

#include <QFileDialog>

#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/modal_runner.h"

namespace ZORASRV {
namespace {

std::string RunPicker(QFileDialog& picker) {
  if (RunModal(picker) != QDialog::Accepted) return {};
  QStringList chosen = picker.selectedFiles();
  // Only the first selection counts; both pickers are set to choose a single item.
  return chosen.isEmpty() ? std::string() : FromQ(chosen.first());
}

}  // namespace

std::string BrowseForFolder(QWidget* owner) {
  QFileDialog picker(owner, Lang(kLangChooseFolder));
  picker.setFileMode(QFileDialog::Directory);
  picker.setOption(QFileDialog::ShowDirsOnly, true);
  return RunPicker(picker);
}

std::string BrowseForFile(QWidget* owner, const std::string& title, const std::string& folder) {
  QFileDialog picker(owner, ToQ(title), ToQ(folder));
  picker.setFileMode(QFileDialog::ExistingFile);
  return RunPicker(picker);
}

}  // namespace ZORASRV
