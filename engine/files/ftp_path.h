#pragma once

// FTP paths as the client names them, brought into one canonical form before
// anything maps them to the disk. The canonical form is absolute, uses "/"
// as its only separator, and holds no empty, "." or ".." component and no
// trailing "/": "/" for the user's root, "/pub/a.txt" below it.
//
// Rules of normalisation (SplitFtpPath):
//  - the path must be absolute (begin with "/"); a relative path is made
//    absolute by the file commands against the current FTP directory first;
//  - runs of "/" count as one; "." components are dropped;
//  - ".." drops the component before it, and at the root it stays at the
//    root: no spelling ever climbs above the user's root;
//  - a backslash is an ordinary character. Linux file names may hold it,
//    and treating it as a separator would give one name two spellings and
//    make such files unreachable; "..\.." is thus one (odd) name, never a
//    way up;
//  - a path that holds NUL, CR or LF is refused (the control connection
//    refuses such arguments already; this layer does not rely on it);
//  - a path whose canonical form is longer than kMaxFtpPathBytes, or that
//    has a component longer than kMaxFtpNameBytes, is refused: the file
//    system could not use it either.
// Anything refused is refused as a whole; nothing is guessed.
//
// The canonical form hides where a spelling went on past an entry: a file
// system takes "/a.txt/." or "/a.txt/../b" only when "/a.txt" is a folder,
// yet both have a canonical form. FtpPathFoldersEntered names those places,
// for the file commands to look at on the disk.
//
// Pure functions; safe from any thread. The cost is linear in the length of
// the text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZORAD {

// The longest canonical FTP path accepted, in bytes (PATH_MAX less its NUL).
inline constexpr size_t kMaxFtpPathBytes = 4095;
// The longest component accepted, in bytes (NAME_MAX).
inline constexpr size_t kMaxFtpNameBytes = 255;

// The canonical components of |path| ("/a/./b/../c" gives {"a", "c"}; the
// root gives none); nullopt when |path| is refused.
std::optional<std::vector<std::string>> SplitFtpPath(std::string_view path);

// Why |path| is refused, as an errno value: 0 when it is not, ENAMETOOLONG
// when a component or the canonical whole is too long, EINVAL otherwise.
int FtpPathError(std::string_view path);

// The most folders FtpPathFoldersEntered gives for one path. Clients spell
// a path with one or two steps up, if any; each folder costs a look at the
// disk.
inline constexpr size_t kMaxFtpFoldersEntered = 16;

// The folders that |path|'s spelling goes into but its canonical form does
// not show to be folders, as canonical paths: each one that ".." leaves
// ("/a/b/../c" goes into "/a/b"), and the canonical path itself when "." or
// a trailing "/" follows its last component ("/a.txt/." and "/a.txt/" go
// into "/a.txt"). Left out: the root, which is a folder, and a folder that
// ".." leaves right after leaving one inside it ("/a/b/../.." gives "/a/b"
// only), and one given just before. nullopt when |path| is refused, or when it goes into more than
// kMaxFtpFoldersEntered of them. Linear in the length of |path| and in that
// of the folders given.
std::optional<std::vector<std::string>> FtpPathFoldersEntered(std::string_view path);

// The canonical text of |path|; nullopt when it is refused.
std::optional<std::string> NormalizeFtpPathForTesting(std::string_view path);

// "/" followed by the components joined with "/"; "/" for none.
std::string JoinFtpPath(const std::vector<std::string>& components);

// Makes a command argument absolute, textually, as clients expect: an
// argument that does not begin with "/" is appended to |currentDir| with one
// "/" between them. Nothing else is changed here.
std::string MakeAbsoluteFtpPath(std::string_view currentDir, std::string_view argument);

// The FTP path in the quoted form of a 257 reply: every double quote
// doubled, so that a client can find the end of the name.
std::string QuoteFtpPathFor257(std::string_view path);

}  // namespace ZORAD
