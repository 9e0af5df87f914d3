#pragma once

// Real paths as rights, traffic items and quotas judge them: every
// component's letter case resolved (letter_case.h), then every symbolic
// link, "." and ".." resolved, so that a path names the place the file
// system will really use and two spellings of one place compare equal.
// Relative paths are never resolved: they would depend on the current
// directory of the process.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

// The fully resolved path of an existing entry; nullopt for an empty or
// relative path, or when a component (a link's target included) is missing
// or cannot be examined.
std::optional<std::string> ResolveRealPath(std::string_view path);

// True when the absolute |path| names an existing entry, spelled as on
// disk, reached through no symbolic link (itself none either): it is then
// its own resolution. Two system calls, whatever its length.
bool HoldsNoLink(std::string_view path);

// An existing entry's resolved path and its status as lstat(2) gives it
// there (never a link: the resolution followed it).
struct RealEntry {
  std::string path;
  struct stat status {};
};
// ResolveRealPath and the status of what it names, without a second walk
// where |path| holds no link: the entry is looked at through the very
// descriptor that proved it; nullopt where ResolveRealPath gives nullopt
// or the entry cannot be examined.
std::optional<RealEntry> ResolveRealEntry(std::string_view path);

// The resolved directory that holds the entry |path| names, for judging
// rights on an entry that may not exist yet:
//  - when |path| resolves, the directory holding its resolution, so a
//    symbolic link is judged where it leads;
//  - when only its last component is absent, the resolution of the rest;
//  - nullopt when that rest does not resolve, when the last component is
//    "." or "..", when the last entry exists but leads nowhere (a dangling
//    link), for the root itself and for empty or relative paths.
std::optional<std::string> ResolveParentDirectory(std::string_view path);

// What a command that may create |path| acts on: the resolution of |path|
// when it exists (links followed), else the resolution of ResolveParent-
// Directory followed by the last component as given; nullopt where that
// is nullopt.
std::optional<std::string> ResolveExistingOrNew(std::string_view path);

// A configured directory in the form real paths are compared in: its
// resolution when it exists; else its lexical form, empty components, "."
// components and a trailing '/' dropped. The empty text (which names
// nothing) for an empty or relative path. Links are followed whoever made
// them: the paths of accounts are resolved by guarded_path.h instead.
std::string ResolveConfiguredPath(std::string_view path);
// That lexical form (nothing resolved); the empty text for an empty or
// relative path.
std::string LexicalPathForm(std::string_view path);

// True when |path| resolves (as ResolveRealPath) to a directory.
bool IsExistingDirectory(std::string_view path);

// The directory part of a resolved path: "/a" for "/a/b", "/" for "/a";
// nullopt for "/" and for anything not absolute.
std::optional<std::string> ParentOfRealPath(std::string_view path);

}  // namespace platform::files
