// The engine program zoradsvc.

#include <string>
#include <vector>

#include "engine/host/engine_process.h"

// Passes every argument after the program name on to RunEngineProcess.
int main(int argc, char** argv) {
  return ZORAD::RunEngineProcess(std::vector<std::string>(argv + 1, argv + argc));
}
