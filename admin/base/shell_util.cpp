#include "admin/base/shell_util.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace ZORASRV {

void OpenUrl(const std::string& target) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  // xdg-open may wait for the program it starts; the GUI thread must not.
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
}

uint32_t ShellVersion() { return 6u << 16; }

}  // namespace ZORASRV
