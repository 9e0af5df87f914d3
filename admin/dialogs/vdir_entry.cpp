/*
 * Builds the comma-joined line of a virtual directory and reads it back. The flag marks follow the
 * mapped path as extra pieces. Parsing takes only the first three pieces as fields and finds the
 * flags by searching the whole line.
 */
#include "admin/dialogs/vdir_entry.h"

#include <vector>

#include "admin/base/text_util.h"

namespace ZORASRV {

std::string VdirEntryText(std::string_view name, std::string_view realPath, std::string_view mappedPath,
                          bool visible, bool link) {
  std::string text = std::string(name) + "," + std::string(realPath) + "," + std::string(mappedPath);
  if (visible) text += kVisibleMark;
  if (link) text += kLinkMark;
  return text;
}

std::string VdirEntryText(const VdirConf& vdir) {
  return VdirEntryText(vdir.virtualname, vdir.realpath, vdir.mappedtopath, vdir.visibleinlist,
                       vdir.showaslink);
}

std::optional<VdirConf> ParseVdirEntry(std::string_view line) {
  std::vector<std::string> pieces;
  SplitString(line, ",", pieces);
  // Empty pieces are dropped, so "a,,b" gives two pieces and no entry.
  if (pieces.size() < 3) return std::nullopt;
  VdirConf vdir;
  vdir.virtualname = pieces[0];
  vdir.realpath = pieces[1];
  vdir.mappedtopath = pieces[2];
  // Searched for in the whole line, not in a given piece, so the order of the two marks does not
  // matter.
  vdir.visibleinlist = line.find(kVisibleMark) != std::string_view::npos;
  vdir.showaslink = line.find(kLinkMark) != std::string_view::npos;
  return vdir;
}

}  // namespace ZORASRV
