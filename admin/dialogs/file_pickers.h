#pragma once

// The platform's folder and file pickers, run through RunModal
// (modal_runner.h) so that tests and the end-to-end driver can answer them
// (the script receives the QFileDialog and selects what the user would).

#include <string>

class QWidget;

namespace ZORASRV {

// The folder picker titled with kLangChooseFolder; the chosen folder, or
// empty when cancelled.
std::string BrowseForFolder(QWidget* owner);

// A picker of one existing file under |title|, starting in |folder| (the
// current folder when empty); the chosen path, or empty when cancelled.
std::string BrowseForFile(QWidget* owner, const std::string& title, const std::string& folder = {});

}  // namespace ZORASRV
