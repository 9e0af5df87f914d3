#pragma once

// Where the administration program finds its files. Three folders, each
// returned with a trailing '/':
//  - the program folder: the folder of the program file itself;
//  - the home folder, for the files the program writes (tovakadmin.xml,
//    appexception.log, downfiles.hits): the folder given with --home, else
//    $XDG_CONFIG_HOME/zoraserver, else ~/.config/zoraserver;
//  - shipped data (lang.xml, help, acknowledgement.txt): beside the program
//    file when the file is there, else in /usr/share/zoraserver.
//
// Start-up sets the home folder once, on the GUI thread, before anything
// reads it.

#include <string>
#include <string_view>

namespace ZORASRV {

// The folder of the program file (from /proc/self/exe); empty when the
// system cannot tell.
std::string AppFolder();
// AppFolder() followed by |name|.
std::string AppPath(std::string_view name);

// Sets the home folder (the --home argument); an empty |folder| goes back
// to the default.
void SetHomeFolder(std::string_view folder);
std::string HomeFolder();
// HomeFolder() followed by |name|.
std::string HomePath(std::string_view name);
// Creates the home folder and its missing parents (mode 0700) when it does
// not exist. True when it exists afterwards.
bool EnsureHomeFolder();

// The shipped file |name|: AppPath(name) when that file exists, else the
// same name in /usr/share/zoraserver.
std::string DataPath(std::string_view name);

}  // namespace ZORASRV
