// The FTP path normaliser: whatever a client writes, an accepted path is
// canonical (absolute, no empty, "." or ".." component, no trailing "/"),
// within the length limits, free of NUL, CR and LF, a fixed point of
// normalisation, and the same whether the argument came absolute or
// relative to a current directory. The folders a spelling goes into that
// its canonical form hides are named, and only those. The 257 quoting must
// be reversible.
//
// Input: up to the first NUL-free "\x01" byte, the current directory; the
// rest, the argument.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/ftp_path.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;

namespace {

void CheckCanonical(const std::string& path, std::string_view from) {
  Check(!path.empty() && path[0] == '/', "canonical path not absolute", from);
  Check(path == "/" || path.back() != '/', "canonical path ends in /", from);
  Check(path.size() <= kMaxFtpPathBytes, "canonical path too long", from);
  Check(path.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos, "canonical path holds NUL/CR/LF",
        from);
  size_t at = 1;
  while (path != "/" && at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string_view component(path.data() + at, end - at);
    Check(!component.empty() && component != "." && component != "..", "canonical path keeps a dot or empty part",
          from);
    Check(component.size() <= kMaxFtpNameBytes, "canonical component too long", from);
    at = end + 1;
  }
}

// Every folder the spelling |path| goes into, by the plain reading of it:
// the path so far at each "." and "..", and at a trailing "/".
std::vector<std::string> EveryFolderEntered(std::string_view path) {
  std::vector<std::string> folders;
  std::vector<std::string> stack;
  size_t at = 0;
  while (at < path.size()) {
    const size_t start = path.find_first_not_of('/', at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component == "." || component == "..") {
      if (!stack.empty()) folders.push_back(JoinFtpPath(stack));
      if (component == ".." && !stack.empty()) stack.pop_back();
    } else {
      stack.emplace_back(component);
    }
    at = end;
  }
  if (!path.empty() && path.back() == '/' && !stack.empty()) folders.push_back(JoinFtpPath(stack));
  return folders;
}

// The folders FtpPathFoldersEntered gives are folders the spelling goes
// into, and every folder it goes into is one of them, or holds one of
// them, or holds the canonical path: the file commands then see every
// spelling that goes on past a file.
void CheckFoldersEntered(std::string_view argument, const std::string& canonical) {
  const std::optional<std::vector<std::string>> given = FtpPathFoldersEntered(argument);
  if (!given) return;  // more than the commands look at: refused
  Check(given->size() <= kMaxFtpFoldersEntered, "too many folders entered", argument);
  const std::vector<std::string> every = EveryFolderEntered(argument);
  for (const std::string& folder : *given) {
    Check(folder != "/" && std::find(every.begin(), every.end(), folder) != every.end(),
          "a folder given that the spelling does not go into", folder);
  }
  for (const std::string& folder : every) {
    const bool holdsGiven = std::any_of(given->begin(), given->end(),
                                        [&](const std::string& g) { return zora_fuzz::IsAtOrBelow(g, folder); });
    const bool holdsCanonical = canonical != folder && zora_fuzz::IsAtOrBelow(canonical, folder);
    Check(holdsGiven || holdsCanonical, "a folder entered that nothing shows", folder);
  }
}

std::string Unquote257(std::string_view quoted) {
  std::string text;
  for (size_t i = 0; i < quoted.size(); ++i) {
    text += quoted[i];
    if (quoted[i] == '"') {
      Check(i + 1 < quoted.size() && quoted[i + 1] == '"', "257 quote left single", quoted);
      ++i;
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\x01');
  const std::string_view current = cut == std::string_view::npos ? std::string_view("/") : input.substr(0, cut);
  const std::string_view argument = cut == std::string_view::npos ? input : input.substr(cut + 1);

  const std::optional<std::string> direct = NormalizeFtpPathForTesting(argument);
  if (direct) {
    CheckCanonical(*direct, argument);
    const std::optional<std::string> again = NormalizeFtpPathForTesting(*direct);
    Check(again && *again == *direct, "normalising twice changes the path", argument);
    const std::optional<std::vector<std::string>> parts = SplitFtpPath(argument);
    Check(parts && JoinFtpPath(*parts) == *direct, "split and normalise disagree", argument);
    CheckFoldersEntered(argument, *direct);
  } else {
    Check(!FtpPathFoldersEntered(argument), "folders entered by a refused path", argument);
  }

  const std::optional<std::string> canonicalCurrent = NormalizeFtpPathForTesting(current);
  if (canonicalCurrent) {
    const std::string absolute = MakeAbsoluteFtpPath(*canonicalCurrent, argument);
    const std::optional<std::string> resolved = NormalizeFtpPathForTesting(absolute);
    if (resolved) CheckCanonical(*resolved, absolute);
    // "x" in "/d" is "/d/x": the same as writing it out.
    if (!argument.empty() && argument[0] != '/') {
      const std::string spelled = (*canonicalCurrent == "/" ? "" : *canonicalCurrent) + "/" + std::string(argument);
      const std::optional<std::string> other = NormalizeFtpPathForTesting(spelled);
      Check(resolved.has_value() == other.has_value() && (!resolved || *resolved == *other),
            "relative argument resolves differently from its written-out form", absolute);
    }
  }

  Check(Unquote257(QuoteFtpPathFor257(argument)) == argument, "257 quoting not reversible", argument);
  return 0;
}
