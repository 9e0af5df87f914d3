#pragma once

// Path texts as the forms handle them. Paths are POSIX: '/' separates
// components and there are no drive letters or long-path prefixes. Texts
// are UTF-8, so the narrow ("Ansi") forms are the same functions.

#include <string>
#include <string_view>
#include <vector>

namespace ZORASRV {

// The path up to and including its last '/'; the whole text when it has
// none. "/a/b.txt" -> "/a/", "/a/" -> "/a/".
std::string FolderPart(std::string_view path);
// The text after the last '/'; the whole text when it has none.
// "/a/b.txt" -> "b.txt", "/a/" -> "".
std::string FileNamePart(std::string_view path);

namespace Appconf {
// True when |path| names an existing entry, after following symbolic links,
// that is not a folder. No wildcard is expanded.
bool FileExists(const std::string& path);
}  // namespace Appconf

// True when the absolute |path| is known to name no folder: it leads
// nowhere (even with the letter case of its components resolved as the
// engine resolves them) or to something that is not a folder. False for a
// folder, for a path that cannot be examined (a folder on the way this
// program may not search: the engine may), and for a relative or empty path.
bool FolderIsMissing(std::string_view path);

// True when the directory |head| contains |path|: |head| is strictly shorter
// than |path|, equals its beginning with the ASCII letters compared without
// regard to case, and ends there at a component boundary (|head| ends with
// '/' or |path| continues with '/'), so "/srv/ab" is not a head of
// "/srv/abc". An empty head is a head of every non-empty path.
bool IsPathHead(std::string_view head, std::string_view path);

// True when |path| equals one of |allowed| (ASCII letters compared without
// regard to case), or lies below one of them (IsPathHead), both compared as
// the engine finds them: a leading "$(HOME)" replaced by |home|, then
// resolved (platform/files/real_path.h: symbolic links the engine follows,
// "." and ".." and the letter case of what exists; a last folder still to
// be made below its resolved parent). An empty entry lets every non-empty
// path pass; an empty list lets none pass.
bool IsInsideAllowedDir(const std::vector<std::string>& allowed, std::string_view path,
                        std::string_view home = {});

// The engine's real-path form: trailing '/' removed, "/" itself kept.
std::string ToLongPath(std::string_view path);
// A real path as shown to the user: unchanged, since POSIX paths carry no
// prefix to remove.
std::string FromLongPath(std::string_view path);
inline std::string AnsiFromLongPath(std::string_view path) { return FromLongPath(path); }

}  // namespace ZORASRV
