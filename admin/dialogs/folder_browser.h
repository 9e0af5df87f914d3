#pragma once

// The folder picker of the dialogs' browse buttons.

#include <string>

class QWidget;

namespace ZORASRV {

// Asks for a folder over |owner|, titled with kLangChooseFolder. The
// chosen folder, or empty when the user cancelled.
std::string BrowseForFolder(QWidget* owner);

}  // namespace ZORASRV
