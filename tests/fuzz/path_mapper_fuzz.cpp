// The mapping of FTP paths to real paths for one account, on a small fixed
// tree: a home folder, two virtual links, and virtual directories that nest
// into each other and into themselves. Whatever path a client writes, the
// answer must be refused or lie at or below the home folder, a link target
// or a virtual directory's real folder, carry no "." or ".." component, keep
// the same place after the letter-case resolution on disk, and map back to
// a canonical FTP path.
//
// Input: byte 0 picks MapPath (even) or RealToFtpPath on a path below the
// tree's root (odd); the rest is the path.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/config/virtual_dir.h"
#include "engine/config/virtual_link.h"
#include "engine/files/ftp_path.h"
#include "engine/files/path_mapper.h"
#include "platform/files/entry_path.h"
#include "platform/xml/xml_document.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;
using zora_fuzz::IsAtOrBelow;

namespace {

struct Tree {
  std::string root;
  std::string home;
  std::vector<std::string> places;  // every folder a mapped path may lie in
  const CPathMapper* mapper = nullptr;
};

void MakeFolder(const std::string& path) { ::mkdir(path.c_str(), 0700); }

CVDirItem Dir(const std::string& home, const std::string& realPath, const std::string& mappedTo,
              const std::string& name) {
  platform::xml::Document document;
  const std::string text = "<vdir><realpath>" + realPath + "</realpath><mappedtopath>" + mappedTo +
                           "</mappedtopath><virtualname>" + name + "</virtualname></vdir>";
  if (!document.LoadText(text)) zora_fuzz::Fail("fixture vdir does not parse", text);
  CVDirItem item;
  item.Load(document.Root());
  item.ExpandHome(home);
  return item;
}

CVLinkItem Link(const std::string& text) {
  CVLinkItem link;
  if (!link.Parse(text)) zora_fuzz::Fail("fixture link does not parse", text);
  return link;
}

const Tree& TheTree() {
  static const Tree tree = [] {
    Tree t;
    t.root = zora_fuzz::ScratchHome();
    t.home = t.root + "/home";
    for (const char* folder : {"/home", "/home/pub", "/home/Pub2", "/data", "/data/Docs", "/outer", "/inner",
                               "/tools", "/loop"})
      MakeFolder(t.root + folder);
    std::vector<CVLinkItem> links = {Link("tools," + t.root + "/tools"), Link("Data," + t.root + "/data"),
                                     Link("broken,relative")};
    std::vector<CVDirItem> dirs = {
        Dir(t.home, t.root + "/data", "$(HOME)/pub", "data"),
        Dir(t.home, t.root + "/outer", "$(HOME)", "outer"),
        Dir(t.home, t.root + "/inner", t.root + "/outer", "in"),
        // Items that map into themselves and into each other.
        Dir(t.home, t.root + "/loop", t.root + "/loop", "again"),
        Dir(t.home, t.home + "/pub", "$(HOME)", "pub"),
        Dir(t.home, t.root + "/inner", t.root + "/inner", "x"),
    };
    t.places = {t.home, t.root + "/tools", t.root + "/data", t.root + "/outer", t.root + "/inner",
                t.root + "/loop"};
    t.mapper = new CPathMapper(t.home, std::move(links), std::move(dirs));
    return t;
  }();
  return tree;
}

bool InSomePlace(const Tree& tree, std::string_view real) {
  for (const std::string& place : tree.places)
    if (IsAtOrBelow(real, place)) return true;
  return false;
}

bool HasDotComponent(std::string_view path) {
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "." || part == "..") return true;
    at = end + 1;
  }
  return false;
}

void CheckFtpPath(const std::string& ftp, std::string_view from) {
  if (ftp.empty()) return;
  const std::optional<std::string> canonical = NormalizeFtpPathForTesting(ftp);
  Check(canonical && *canonical == ftp, "real path maps back to a non-canonical FTP path", ftp + " <- " + std::string(from));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Tree& tree = TheTree();
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const std::optional<std::string> real = tree.mapper->MapPath(text);
    if (!real) return 0;
    Check(InSomePlace(tree, *real), "FTP path maps outside the account's folders", *real);
    Check(!HasDotComponent(*real), "mapped path keeps a dot component", *real);
    const std::string spelled = platform::files::SpellLikeDisk(*real);
    Check(InSomePlace(tree, spelled), "disk spelling leaves the account's folders", spelled);
    CheckFtpPath(tree.mapper->RealToFtpPath(*real), *real);
  } else {
    // Real paths come from the disk: absolute, without empty, "." or ".."
    // components, without a trailing "/", names a client could write.
    const std::string real = tree.root + "/" + std::string(text);
    if (NormalizeFtpPathForTesting(real) != real) return 0;
    CheckFtpPath(tree.mapper->RealToFtpPath(real), real);
    const std::optional<std::string> reversed = tree.mapper->ReverseVirtualDir(real);
    (void)reversed;
  }
  return 0;
}
