// Writes the files `zoradsvc /service` writes, for the package to ship
// instead of making them on the target machine: the systemd unit and the
// registration of the engine installed as PROGRAM with home folder HOME.
//
//   zora_service_files OUT_DIR PROGRAM HOME
//
// makes OUT_DIR/ostrel-ftp-server.service and OUT_DIR/registration.json.
// The text comes from the engine's own code, so the shipped unit is the
// one an administrator's `zoradsvc /service` writes.

#include <cstdio>
#include <string>

#include "engine/automation/engine_registration.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zora_service_files OUT_DIR PROGRAM HOME\n");
    return 2;
  }
  platform::service::RegistrationPaths paths;
  paths.unitFolder = argv[1];
  paths.file = std::string(argv[1]) + "/registration.json";
  return ZORAD::RunRegistrationSwitch(platform::service::RegistrationSwitch::kService, paths, argv[2], argv[3]);
}
