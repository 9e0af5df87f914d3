#pragma once

// Opening a file only when it is a regular one, by a path someone may have
// pointed elsewhere: the engine's certificate and pass phrase, welcome
// files, the activity log, and the files the administration program reads
// and writes for the engine (a configured path, walked under the trust
// rule); and the files the FTP commands transfer (a resolved path, reached
// without following any link).
//
// A configured path is walked under the rule of guarded_path.h, and the
// file is opened through the descriptor of the folder the walk ended in
// without following anything (O_NOFOLLOW): a symbolic link swapped in after
// the walk looked is not followed either; the walk is made again and judges
// it. A resolved path is reached as resolved_access.h reaches it.
//
// open(2) of a FIFO waits for a writer (or a reader), forever, and would
// hold the caller with it; so the file is opened without blocking, and
// whatever is not a regular file is refused before a byte is read or
// written.
// O_NOCTTY keeps a terminal from becoming the process's own.
//
// Hard links are not judged: a hard link is the file itself, and the
// kernel lets a user make one only to a file he owns or may read and write
// (fs.protected_hardlinks, on by default), so one gains him nothing.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/files/guarded_path.h"

namespace platform::files {

// Errors of OpenRegularFile beside the errno values: the entry is no
// regular file; a symbolic link on the way fails the rule; (kHomeFile) a
// symbolic link stands at the name; the file is not the engine's own
// (|info| says whose and its mode). bounded_read.h has -3.
inline constexpr int kNotRegularFile = -1;
inline constexpr int kRefusedLink = -2;
inline constexpr int kLinkAtName = -4;
inline constexpr int kUntrustedFile = -5;

// How the path is reached.
enum class PathWalk {
  kTrustRule,  // links followed only where the trust rule lets them (guarded_path.h)
  kNoLinks,    // a resolved path: no link followed anywhere (resolved_access.h)
  kOwnFile,    // a file of the program's own (its shipped data, the
               // administration program's files): links followed as anywhere
  kHomeFile,   // a file the engine keeps in its home folder (its lock, its
               // error log, its documents): no symbolic link at the name is
               // followed, and the file must be as trust_rule.h asks of
               // what the engine runs: owned by root or this process's
               // user and writable by neither group nor others. Whoever
               // else may write the home cannot plant a link there that
               // the engine writes through, nor a file it takes as its own.
  kLinkedHomeFile,  // a file of the home folder an installation may place
               // elsewhere through a symbolic link (the certificate and its
               // pass phrase, see DESIGN.md): reached as kTrustRule reaches
               // it; when the home itself is no trusted folder (a link
               // there is then always refused), the file is judged as
               // kHomeFile judges it.
};

struct RegularFile {
  Descriptor file;
  // The open file's status; when it is no regular file, the status of what
  // stood there instead.
  struct stat info {};
  // kTrustRule: where the file lies (its folder stays open for acting
  // beside it), or why there is no place (the refused link among it).
  GuardedPlace place;
  int error = 0;  // an errno, kNotRegularFile or kRefusedLink

  bool valid() const { return file.valid(); }
  // Why it is not open, for a log line or a box: the system's text, "not a
  // regular file", or RefusedLinkReason.
  std::string FailureText() const;
};

// |path| opened with |flags| (O_RDONLY, O_WRONLY or O_RDWR, with O_APPEND,
// O_TRUNC, O_CREAT as needed; O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and
// O_CLOEXEC are added) and |mode| for a file it creates. A missing file is
// ENOENT without O_CREAT. The descriptor stays non-blocking. A file that
// is refused is neither truncated nor narrowed in any way (O_TRUNC acts
// once it has been judged).
RegularFile OpenRegularFile(std::string_view path, int flags, mode_t mode = 0,
                            PathWalk walk = PathWalk::kTrustRule);

}  // namespace platform::files
