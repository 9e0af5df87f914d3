#pragma once

// One running engine per home folder: an exclusive flock(2) on a lock file,
// held for the life of the object (and so released by the kernel however the
// process ends). The holder writes its process id into the file, so that
// the process serving one home can be named (and stopped) without touching
// the engines of other homes.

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
  // opened; |error| then says which (0 for "held elsewhere", else errno).
  bool Acquire(const std::string& path, int* error = nullptr, unsigned mode = 0644);
  void Release();
  bool Held() const { return fd_ >= 0; }
  // Writes this process's id ("1234\n") over the held file's content.
  bool RecordOwnProcess();

  // Whether a process holds the lock at |path|, and which: its id as it
  // recorded it (0 while it has not yet). nullopt when none holds it (the
  // file missing included); |error| is then errno when the file exists but
  // cannot be opened, else 0. Looking takes a shared lock for a moment.
  static std::optional<pid_t> Holder(const std::string& path, int* error = nullptr);

 private:
  int fd_ = -1;
};

}  // namespace platform::service
