/*
 * Converts between a settings row's value and the path the message-file editor works on, and runs
 * the editor for a row. MessageFilePath turns the row into a path before the editor opens, and
 * MessageFileRowValue turns the editor's final name back into a row value after OK.
 */
#include "admin/dialogs/message_file_row.h"

#include "admin/base/engine_place.h"
#include "admin/base/path_util.h"
#include "admin/dialogs/dialog_factory.h"

namespace ZORASRV {
std::string MessageFilePath(const std::string& rowValue) {
  // Any '/' makes the value a path kept as typed, so "sub/w.txt" stays relative; only a bare name
  // goes through EnginePath.
  if (rowValue.empty() || rowValue.find('/') != std::string::npos) return rowValue;
  return EnginePath(rowValue);
}

std::string MessageFileRowValue(const std::string& path) {
  // The folder must equal EngineHome exactly, so "/srv/engine/sub/w.txt" keeps its whole path.
  if (!path.empty() && FolderPart(path) == EngineHome()) return FileNamePart(path);
  return path;
}

std::optional<std::string> EditMessageFileRow(QWidget* owner, const std::string& caption,
                                              const std::string& rowValue) {
  std::unique_ptr<IMacroFileDialog> editor = Dialogs::NewMacroFileDialog(owner);
  // An empty row opens the editor with no file loaded.
  if (!rowValue.empty()) editor->OpenFile(MessageFilePath(rowValue));
  editor->SetCaption(caption);
  // After Cancel the caller keeps its row as it was.
  if (!editor->Run()) return std::nullopt;
  return MessageFileRowValue(editor->FileName());
}

}  // namespace ZORASRV
