#include "admin/dialogs/folder_browser.h"

#include <QFileDialog>

#include "admin/dialogs/dialog_text.h"

namespace ZORASRV {

std::string BrowseForFolder(QWidget* owner) {
  return FromQ(QFileDialog::getExistingDirectory(owner, Lang(29)));
}

}  // namespace ZORASRV
