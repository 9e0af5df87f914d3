/*
 * Asks for a folder with Qt's static directory picker and converts the answer to std::string.
 */
#include "admin/dialogs/folder_browser.h"

#include "admin/base/lang_names.h"

#include <QFileDialog>

#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {

std::string BrowseForFolder(QWidget* owner) {
  return FromQ(QFileDialog::getExistingDirectory(owner, Lang(kLangChooseFolder)));
}

}  // namespace ZORASRV
