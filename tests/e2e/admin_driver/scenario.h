#pragma once

// zora_admin_driver: the administration program's real windows and dialogs,
// offscreen, driven by code against a running engine for the end-to-end
// tests, one scenario per run:
//
//   zora_admin_driver SCENARIO [ARG...]
//
// Each scenario lives in a file of its own in this folder and registers
// itself with ZORA_ADMIN_SCENARIO, so adding one touches no shared file. The
// tests (tests/e2e/test_admin_*.py) start the engine, run the driver and
// then judge the result as an operator would: with FTP clients and in the
// engine's documents.
//
// A scenario returns the exit status: 0 when it held, 1 when it did not (the
// reason on stderr); a wrong command line gives 2.

#include <functional>
#include <string>
#include <vector>

namespace ZORASRV::admin_driver {

using Scenario = std::function<int(const std::vector<std::string>& args)>;

// Registers |run| under |name|; answers true so it can initialise a static.
bool RegisterScenario(const std::string& name, const std::string& usage, Scenario run);

}  // namespace ZORASRV::admin_driver

#define ZORA_ADMIN_SCENARIO_JOIN2(a, b) a##b
#define ZORA_ADMIN_SCENARIO_JOIN(a, b) ZORA_ADMIN_SCENARIO_JOIN2(a, b)
// ZORA_ADMIN_SCENARIO("name", "usage", [](const std::vector<std::string>& args) { ... });
#define ZORA_ADMIN_SCENARIO(name, usage, ...)                                    \
  static const bool ZORA_ADMIN_SCENARIO_JOIN(zora_admin_scenario_, __LINE__) = \
      ::ZORASRV::admin_driver::RegisterScenario(name, usage, __VA_ARGS__)
