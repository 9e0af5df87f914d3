/*
 * Checks the argument parser against accepted command lines and against the exact error text of
 * each refusal.
 */
#include "admin/main/admin_options.h"

#include <gtest/gtest.h>

namespace ZORASRV {
namespace {

TEST(AdminOptionsTest, TheProgramsOwnArgumentsAndQtsAreTakenAnythingElseRefused) {
  TAdminOptions options;
  std::string error;
  // -style takes the next argument, --session=42 carries its value after the equals sign, and
  // -reverse takes none; all pass without error.
  ASSERT_TRUE(ParseAdminOptions({"--home", "/srv/admin", "-style", "fusion", "--session=42", "-reverse"}, options,
                                error))
      << error;
  EXPECT_TRUE(options.homeGiven);
  EXPECT_EQ(options.home, "/srv/admin");
  options = {};
  // The second argument holds /uninstall in another letter case; the parser lowercases the
  // argument before searching.
  ASSERT_TRUE(ParseAdminOptions({"--home=/x", "C:/Tools/UNINSTALL"}, options, error)) << error;
  EXPECT_EQ(options.home, "/x");
  EXPECT_TRUE(options.uninstall) << "found anywhere, in any letter case";
  options = {};
  ASSERT_TRUE(ParseAdminOptions({"-h", "--version"}, options, error));
  EXPECT_TRUE(options.help && options.version);

  // --homes is neither --home nor --home=, so it falls through to the unknown-argument branch.
  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{"--bogus"}, "unknown argument --bogus"},
      {{"extra"}, "unknown argument extra"},
      {{"--home"}, "--home needs a folder"},
      {{"--home", ""}, "--home needs a folder"},
      {{"--home="}, "--home needs a folder"},
      {{"--homes", "/x"}, "unknown argument --homes"},
  };
  for (const auto& [args, expected] : refused) {
    TAdminOptions ignored;
    error.clear();
    EXPECT_FALSE(ParseAdminOptions(args, ignored, error)) << args.front();
    EXPECT_EQ(error, expected);
  }
}

}  // namespace
}  // namespace ZORASRV
