#include "admin/dialogs/message_file_row.h"

#include "admin/base/app_folders.h"
#include "admin/base/path_util.h"
#include "admin/dialogs/dialog_factory.h"

namespace ZORASRV {
namespace {
std::string g_folder;
}  // namespace

void SetMessageFileFolder(const std::string& folder) {
  g_folder = folder;
  if (!g_folder.empty() && g_folder.back() != '/') g_folder += '/';
}

std::string MessageFileFolder() { return g_folder.empty() ? AppFolder() : g_folder; }

std::string MessageFilePath(const std::string& rowValue) {
  if (rowValue.empty() || rowValue.find('/') != std::string::npos) return rowValue;
  return MessageFileFolder() + rowValue;
}

std::string MessageFileRowValue(const std::string& path) {
  if (!path.empty() && FolderPart(path) == MessageFileFolder()) return FileNamePart(path);
  return path;
}

std::optional<std::string> EditMessageFileRow(QWidget* owner, const std::string& caption,
                                              const std::string& rowValue) {
  std::unique_ptr<IMacroFileDialog> editor = Dialogs::NewMacroFileDialog(owner);
  if (!rowValue.empty()) editor->OpenFile(MessageFilePath(rowValue));
  editor->SetCaption(caption);
  if (!editor->Run()) return std::nullopt;
  return MessageFileRowValue(editor->FileName());
}

}  // namespace ZORASRV
