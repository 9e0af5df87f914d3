// The scenario registry and entry point of zora_admin_driver (scenario.h).

#include <QApplication>
#include <QtGlobal>

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "admin/main/program_start.h"
#include "tests/e2e/admin_driver/scenario.h"

namespace ZORASRV::admin_driver {
namespace {

// Pairs the usage text printed by Usage with the function that runs the scenario.
struct Entry {
  std::string usage;
  Scenario run;
};

// A function-local static is built on its first call, so scenarios registered during static
// initialization find the map ready, whatever order the files are initialized in.
std::map<std::string, Entry>& Registry() {
  static std::map<std::string, Entry> registry;
  return registry;
}

int Usage() {
  std::fprintf(stderr, "usage: zora_admin_driver SCENARIO [ARG...]\n");
  for (const auto& [name, entry] : Registry()) {
    std::fprintf(stderr, "  %s %s\n", name.c_str(), entry.usage.c_str());
  }
  // Exit status 2 marks a usage error, apart from 1 for a scenario that threw.
  return 2;
}

}  // namespace

bool RegisterScenario(const std::string& name, const std::string& usage, Scenario run) {
  // A repeated name replaces the earlier entry; std::map keeps the usage list sorted by name.
  Registry()[name] = Entry{usage, std::move(run)};
  return true;
}

}  // namespace ZORASRV::admin_driver

int main(int argc, char** argv) {
  using namespace ZORASRV::admin_driver;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // As the program: no session bus of its own that would outlive the run.
  ZORASRV::KeepFromStartingSessionBus();
  // QApplication removes the Qt options it recognizes from argc and argv, so the scenario name is
  // read only after it is built.
  QApplication app(argc, argv);
  if (argc < 2) return Usage();
  auto found = Registry().find(argv[1]);
  if (found == Registry().end()) return Usage();
  // For "zora_admin_driver engine-link HOME SOCKET", args is {HOME, SOCKET}.
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    return found->second.run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
}
