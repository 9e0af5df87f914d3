/*
 * Checks ParseEngineOptions against tables: argument lists it must accept, with the home, mode and
 * registration each should yield, and lists it must refuse with a message.
 */
#include "engine/host/engine_options.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

using platform::service::RegistrationSwitch;

TEST(EngineOptionsTest, ReadsHomeModeAndSwitches) {
  struct Case {
    std::vector<std::string> args;
    std::string home;
    bool localServer;
    RegistrationSwitch registration;
  };
  // The last case shows that the first registration switch wins and that letter case and a leading
  // '-' do not matter.
  const Case cases[] = {
      {{}, "", false, RegistrationSwitch::kNone},
      {{"--home", "./var"}, "./var", false, RegistrationSwitch::kNone},
      {{"--home=/srv/ftp", "--local-server"}, "/srv/ftp", true, RegistrationSwitch::kNone},
      {{"/regserver"}, "", false, RegistrationSwitch::kRegServer},
      {{"--home", "/h", "-UnRegServer"}, "/h", false, RegistrationSwitch::kUnregServer},
      {{"-SERVICE", "/regserver"}, "", false, RegistrationSwitch::kService},  // the first one counts
  };
  for (const auto& c : cases) {
    EngineOptions options;
    std::string error;
    ASSERT_TRUE(ParseEngineOptions(c.args, options, error)) << error;
    EXPECT_EQ(options.home, c.home);
    EXPECT_EQ(options.localServer, c.localServer);
    EXPECT_EQ(options.registration, c.registration);
  }
}

TEST(EngineOptionsTest, RefusesWhatItDoesNotKnow) {
  // Each list fails in its own way: --home with no folder in three spellings, an unknown flag, an
  // unknown slash switch, and a switch name without its '-' or '/'.
  const std::vector<std::vector<std::string>> bad = {
      {"--home"}, {"--home="}, {"--home", ""}, {"--verbose"}, {"/install"}, {"service"},
  };
  for (const auto& args : bad) {
    EngineOptions options;
    std::string error;
    EXPECT_FALSE(ParseEngineOptions(args, options, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace ZORAD
