#pragma once

// A request that meets a machine short of disk, memory or descriptors is
// refused with the reason it met, in the errno's own words: a full disk
// answers kInsufficientStorage ("452 No space left on device."), the file
// system's quota or file size limit kStorageExceeded, a process out of
// descriptors or memory kLocalError; never a reply that blames something
// else (a data connection, a missing file, a wrong password).

#include <string>

namespace ZORAD {

enum class Shortage {
  kNone,         // the error is no shortage of the machine
  kDisk,         // ENOSPC
  kQuota,        // EDQUOT, EFBIG
  kDescriptors,  // EMFILE, ENFILE
  kMemory,       // ENOMEM, ENOBUFS
};

Shortage ShortageOf(int error);

// The reply of a request that met |error|; empty when it is no shortage.
std::string ShortageReply(int error);

// The errno's own text ("No space left on device").
std::string SystemErrorText(int error);

// Tells ftpd.log that |what| ("new connections refused", "upload of /a
// stopped") met the shortage |error|, in one line of its kind ("out of
// descriptors: new connections refused: Too many open files; this process
// may have 64 files open"): the first time, then at most once a minute per
// kind, with how many more met it meanwhile. A shortage ends many requests
// at once; the log names it, and the limit, once. Nothing for an error
// that is no shortage.
void TellShortage(const std::string& what, int error) noexcept;

}  // namespace ZORAD
