#pragma once

// One running engine per home folder: an exclusive flock(2) on a lock file,
// held for the life of the object (and so released by the kernel however the
// process ends). The holder writes its process id into the file for people
// to read; which process holds the lock is asked of the kernel, never of the
// file's text, which whoever may write the home could have written.
//
// The lock file is a file of the home (platform/files/regular_file.h,
// PathWalk::kHomeFile): a symbolic link there is never followed, nor a FIFO
// or anything else that is no regular file opened, nor a file taken that is
// not the process's own.

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform::service {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process now holds the lock at |path| (created mode
  // |mode| when missing; a file found with access beyond |mode| is narrowed
  // to it). False when another process holds it or the file cannot be
  // opened as the process's own file; |error| then says which (0 for "held
  // elsewhere", else an error of OpenRegularFile) and |why| (when given)
  // why it could not be opened.
  bool Acquire(const std::string& path, int* error = nullptr, unsigned mode = 0644, std::string* why = nullptr);
  void Release();
  bool Held() const { return fd_ >= 0; }
  // Writes this process's id ("1234\n") over the held file's content.
  bool RecordOwnProcess();

  // The process holding the lock at |path|, as the kernel reports it: the
  // holder of the exclusive flock on that very file (/proc/locks), and
  // only while that process still holds the file open (a holder that ended
  // and left its lock to a child has handed its number on to nobody).
  // nullopt when none holds it (a missing file included); |why| is then
  // set when the file could not be looked at (a symbolic link, no regular
  // file, /proc unreadable).
  static std::optional<pid_t> Holder(const std::string& path, std::string* why = nullptr);
  // Whether the process |pid| holds the file |device|/|inode| open now.
  static bool HoldsOpen(pid_t pid, dev_t device, ino_t inode);

 private:
  int fd_ = -1;
};

}  // namespace platform::service
