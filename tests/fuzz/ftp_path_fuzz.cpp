// The FTP path normaliser: whatever a client writes, an accepted path is
// canonical (absolute, no empty, "." or ".." component, no trailing "/"),
// within the length limits, free of NUL, CR and LF, a fixed point of
// normalisation, and the same whether the argument came absolute or
// relative to a current directory. The 257 quoting must be reversible.
//
// Input: up to the first NUL-free "\x01" byte, the current directory; the
// rest, the argument.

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

  const std::optional<std::string> direct = NormalizeFtpPath(argument);
  if (direct) {
    CheckCanonical(*direct, argument);
    const std::optional<std::string> again = NormalizeFtpPath(*direct);
    Check(again && *again == *direct, "normalising twice changes the path", argument);
    const std::optional<std::vector<std::string>> parts = SplitFtpPath(argument);
    Check(parts && JoinFtpPath(*parts) == *direct, "split and normalise disagree", argument);
  }

  const std::optional<std::string> canonicalCurrent = NormalizeFtpPath(current);
  if (canonicalCurrent) {
    const std::string absolute = MakeAbsoluteFtpPath(*canonicalCurrent, argument);
    const std::optional<std::string> resolved = NormalizeFtpPath(absolute);
    if (resolved) CheckCanonical(*resolved, absolute);
    // "x" in "/d" is "/d/x": the same as writing it out.
    if (!argument.empty() && argument[0] != '/') {
      const std::string spelled = (*canonicalCurrent == "/" ? "" : *canonicalCurrent) + "/" + std::string(argument);
      const std::optional<std::string> other = NormalizeFtpPath(spelled);
      Check(resolved.has_value() == other.has_value() && (!resolved || *resolved == *other),
            "relative argument resolves differently from its written-out form", absolute);
    }
  }

  Check(Unquote257(QuoteFtpPathFor257(argument)) == argument, "257 quoting not reversible", argument);
  return 0;
}
