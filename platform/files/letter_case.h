#pragma once

// Letter-case resolution. The system expects a file system that ignores
// letter case; Linux file systems do not. A path is therefore resolved one
// component at a time: a component that exists with exactly the given
// spelling is taken as it is (symbolic links included, and followed on the
// way to the next component); only when it is absent is its directory read,
// and the one entry whose name matches without regard to case (Unicode
// simple lower-case mapping, as name patterns use) is taken instead. No such
// entry, or more than one, means the path is not found.
//
// The result carries the on-disk spelling, so resolved paths compare
// exactly. Empty components ("//") are dropped, as is a trailing '/'; "." and
// ".." exist in every directory and are kept as they are.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::files {

// The on-disk spelling of |path| (absolute or relative to the current
// directory), or nullopt when some component cannot be resolved. The empty
// path is never found; "/" resolves to itself.
std::optional<std::string> ResolveLetterCase(std::string_view path);

// The one entry of the folder open as |folder| (any descriptor of it,
// O_PATH included) whose name equals |name| without regard to case; nullopt
// when there is none or more than one, or the folder cannot be read.
std::optional<std::string> FindCaselessEntry(int folder, std::string_view name);

// Every entry of the folder open as |folder| by its name without regard to
// case (FoldedCodePoints): its name, or the empty text where more than one
// share that key. Empty when the folder cannot be read. For a caller that
// looks for many names in one folder.
std::unordered_map<std::u32string, std::string> CaselessEntries(int folder);

}  // namespace platform::files
