#pragma once

// Replacing a file's whole content in one step: a reader, or the file after
// a crash, has either the old content or the new one, never a part.
//
// The text is written to a temporary file in the target's own folder (a
// rename does not cross file systems), given |mode| exactly (the umask does
// not apply), flushed to the disk, renamed over the target, and then the
// folder is flushed too, so that the rename itself survives a crash.
//
//  - The temporary is "<target>.tmp-" and six letters or digits, created
//    anew (never an entry that is there, nor through a link), so writers
//    of one target never share one. A caller whose temporary has a name
//    of its own that others know (|temporaryName|, a name in the target's
//    folder) gets that one: whatever entry stands there first goes (a
//    folder stays, and the creation fails), then it is created anew, so a
//    link or a second name planted there is never written through.
//  - On any failure the target keeps its old content and the temporary is
//    removed again (a named one also when it could not be created: a link
//    or a file planted there in between goes, a folder stays); the outcome
//    names the step that failed and its errno.
//  - The target is replaced as an entry: a symbolic link there is replaced
//    by the file, not followed. A caller that writes through a link
//    resolves it first.
//  - Writers of one target are not serialised here (the last rename
//    wins); callers that compose and write in turn hold a lock of their
//    own.
//
// Thread safety: none needed; blocks for the write and the flushes.

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

namespace platform::files {

struct ReplaceOutcome {
  enum class Step { kNone, kCreate, kWrite, kRename };

  Step failed = Step::kNone;  // kNone: the target holds the text now
  int error = 0;              // the errno of the step that failed
  std::string temporary;      // the temporary's path (gone again)

  explicit operator bool() const { return failed == Step::kNone; }
};

ReplaceOutcome ReplaceFileAtomically(const std::string& target, std::string_view text, mode_t mode,
                                     const std::string& temporaryName = {});

// The same for the entry |name| of the folder open as |folder| (opened for
// reading, not O_PATH, so that it can be flushed): the temporary is made,
// renamed and flushed through that descriptor, so a caller that checked the
// folder writes in the folder it checked, whatever its path leads to by
// then. The outcome's temporary is a name in |folder|. With |owner|, the
// temporary is given to that user and group before it is written (which
// takes the privilege to give files away): the file is never another's at
// its place.
struct FileOwner {
  uid_t uid;
  gid_t gid;
};
ReplaceOutcome ReplaceFileAtomicallyAt(int folder, const std::string& name, std::string_view text, mode_t mode,
                                       const std::string& temporaryName = {}, const FileOwner* owner = nullptr);

// The same with a text given as |parts| one after another (a document
// joined from many pieces), written without joining them first.
ReplaceOutcome ReplaceFileAtomically(const std::string& target, std::span<const std::string_view> parts,
                                     mode_t mode, const std::string& temporaryName = {});
ReplaceOutcome ReplaceFileAtomicallyAt(int folder, const std::string& name, std::span<const std::string_view> parts,
                                       mode_t mode, const std::string& temporaryName = {},
                                       const FileOwner* owner = nullptr);

// Whether |name|, an entry of the target's folder, is a temporary that
// ReplaceFileAtomically makes for the target named |targetName| (one left
// behind by a crash, for instance).
bool IsReplaceTemporary(std::string_view name, std::string_view targetName);

}  // namespace platform::files
