#include "admin/main/help_pages.h"

#include <regex>

#include "admin/base/path_util.h"
#include "platform/files/bounded_read.h"

namespace ZORASRV {
namespace {

// A link to a file beside the index, not to another site, an absolute
// path or a place within the page.
bool IsLocalLink(const std::string& target) {
  return !target.empty() && target[0] != '#' && target[0] != '/' && target.find(':') == std::string::npos;
}

}  // namespace

std::string FirstMissingHelpFile(const std::string& index) {
  if (!Appconf::FileExists(index)) return index;
  // The shipped index is a few KiB; one of more is not searched.
  constexpr size_t kMaxIndexBytes = size_t{1} << 20;
  const platform::files::BoundedFile read =
      platform::files::ReadBoundedFile(index, kMaxIndexBytes, platform::files::PathWalk::kOwnFile);
  if (!read.valid()) return index;
  const std::string& page = read.text;
  const std::string folder = index.substr(0, index.rfind('/') + 1);
  static const std::regex kLink(R"re((?:href|src)\s*=\s*"([^"]*)")re", std::regex::icase);
  for (auto link = std::sregex_iterator(page.begin(), page.end(), kLink); link != std::sregex_iterator(); ++link) {
    std::string target = (*link)[1].str();
    if (!IsLocalLink(target)) continue;
    target = target.substr(0, target.find_first_of("#?"));
    if (target.empty()) continue;
    const std::string path = folder + target;
    if (!Appconf::FileExists(path)) return path;
  }
  return {};
}

}  // namespace ZORASRV
