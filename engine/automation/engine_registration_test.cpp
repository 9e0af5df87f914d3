/*
 * Checks the registration record's identifiers and socket paths, then runs the three switches in
 * turn against a temporary folder, and checks that an unwritable registration path fails. The
 * fixture points the registration file and the unit folder into that folder, so no switch touches
 * anything outside it.
 */
#include "engine/automation/engine_registration.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace ZORAD {
namespace {

using platform::service::ReadRegistration;
using platform::service::RegistrationPaths;
using platform::service::RegistrationSwitch;

// Each test gets a fresh temporary folder holding the registration file path and the unit folder.
class EngineRegistrationTest : public ::testing::Test {
 protected:
  EngineRegistrationTest() {
    paths_.file = dir_.file("etc/registration.json");
    paths_.unitFolder = dir_.file("units");
  }
  // Treats an empty read as no unit, which is how a removed unit file shows here.
  bool UnitExists() const { return !zora_testing::TempDir::read(paths_.UnitPath()).empty(); }

  zora_testing::TempDir dir_;
  RegistrationPaths paths_;
};

TEST_F(EngineRegistrationTest, RegistrationCarriesTheIdentifiersAndTheSocket) {
  // The home is given with a trailing slash to check that it is trimmed, both in home and in the
  // socket built from it.
  const auto local = MakeEngineRegistration("/opt/zora/zoradsvc", "/srv/zora/", false);
  EXPECT_EQ(local.appId, "{0F271EAE-E77E-46F9-AB61-D88DBDBB5CA1}");
  EXPECT_EQ(local.typeLib, "{F8E6C241-7A48-4197-A634-F27613492F6B}");
  EXPECT_EQ(local.home, "/srv/zora");
  EXPECT_EQ(local.socket, "/srv/zora/run/zorad.sock");
  EXPECT_TRUE(local.localService.empty());
  ASSERT_EQ(local.classes.size(), 2u);
  EXPECT_EQ(local.classes[0].clsid, "{667B3793-F099-4A89-A200-76F420E5DAF7}");
  EXPECT_EQ(local.classes[0].versionIndependentProgId, "Zorasvc.Zorad");
  EXPECT_EQ(local.classes[1].clsid, "{7318455F-5FA4-4CDB-9C7D-EF11AF1C4B9A}");
  EXPECT_EQ(local.classes[1].progId, "Zorasvc.ZServer.1");
  EXPECT_EQ(local.classes[1].name, "ZServer Class");

  const auto service = MakeEngineRegistration("/opt/zora/zoradsvc", "/var/lib/zoradsvc", true);
  EXPECT_EQ(service.localService, "Ostrel FTP Server Service");
  EXPECT_EQ(service.socket, "/run/zoradsvc/zorad.sock");
}

TEST_F(EngineRegistrationTest, ServiceThenRegServerThenUnregServer) {
  // An empty home makes the service take kServiceHome, which the unit's --home argument must then
  // carry.
  ASSERT_EQ(RunRegistrationSwitch(RegistrationSwitch::kService, paths_, "/opt/zoradsvc", ""), 0);
  auto reg = ReadRegistration(paths_.file);
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->home, kServiceHome);  // no home named: the service's default
  EXPECT_FALSE(reg->localService.empty());
  EXPECT_TRUE(IsRegisteredAsService(paths_.file));
  const std::string unit = zora_testing::TempDir::read(paths_.UnitPath());
  EXPECT_NE(unit.find("Type=notify"), std::string::npos);
  EXPECT_NE(unit.find("--home \"/var/lib/zoradsvc\""), std::string::npos);

  // Registering as a plain local server takes the service down again.
  ASSERT_EQ(RunRegistrationSwitch(RegistrationSwitch::kRegServer, paths_, "/opt/zoradsvc", "/srv/h"), 0);
  reg = ReadRegistration(paths_.file);
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->home, "/srv/h");
  EXPECT_FALSE(IsRegisteredAsService(paths_.file));
  EXPECT_FALSE(UnitExists());

  // Unregistering removes the registration, so ReadRegistration answers nothing afterwards.
  ASSERT_EQ(RunRegistrationSwitch(RegistrationSwitch::kUnregServer, paths_, "/opt/zoradsvc", ""), 0);
  EXPECT_FALSE(ReadRegistration(paths_.file));
  // Unregistering what is not registered is no failure.
  EXPECT_EQ(RunRegistrationSwitch(RegistrationSwitch::kUnregServer, paths_, "/opt/zoradsvc", ""), 0);
}

TEST_F(EngineRegistrationTest, AnUnwritableRegistrationFails) {
  // A plain file named blocker stands where the registration's parent folder must be, so the write
  // fails and the switch answers 1.
  paths_.file = dir_.write("blocker", "x") + "/registration.json";  // a file where a folder must be
  EXPECT_EQ(RunRegistrationSwitch(RegistrationSwitch::kRegServer, paths_, "/opt/zoradsvc", "/srv/h"), 1);
  // After the failed write nothing readable is there, so no service mark is found.
  EXPECT_FALSE(IsRegisteredAsService(paths_.file));
}

}  // namespace
}  // namespace ZORAD
