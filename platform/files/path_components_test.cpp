/*
 * Checks that PathComponents yields the names between slashes, skipping empty ones, as views into
 * the given path; Split gathers a whole walk into a vector so each case compares at once.
 */
#include "platform/files/path_components.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::files {
namespace {

std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> names;
  for (std::string_view name : PathComponents(path)) names.push_back(name);
  return names;
}

TEST(PathComponents, GivesTheNamesBetweenSlashesAndSkipsEmptyOnes) {
  using Names = std::vector<std::string_view>;
  const struct {
    std::string_view path;
    Names names;
  } cases[] = {
      {"", {}},
      {"/", {}},
      {"///", {}},
      {"a", {"a"}},
      {"/a", {"a"}},
      {"a/b", {"a", "b"}},
      {"//a//b//", {"a", "b"}},
      {"/a/./../b", {"a", ".", "..", "b"}},
      {"/ spaced name /x", {" spaced name ", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.path), c.names) << c.path;
}

TEST(PathComponents, ViewsPointIntoThePath) {
  const std::string path = "/home/anna/file.txt";
  const PathComponents components(path);
  auto it = components.begin();
  ASSERT_NE(it, components.end());
  // The first view starts just past the leading slash, inside the path's own storage.
  EXPECT_EQ((*it).data(), path.data() + 1);
  ++it;
  ++it;
  EXPECT_EQ(*it, "file.txt");
  // The last view ends exactly where the path does, with no trailing slash to skip.
  EXPECT_EQ((*it).data() + (*it).size(), path.data() + path.size());
  EXPECT_EQ(++it, components.end());
}

}  // namespace
}  // namespace platform::files
