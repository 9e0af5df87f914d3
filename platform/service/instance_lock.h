#pragma once

// One running engine per home folder: an exclusive flock(2) on a lock file,
// held for the life of the object (and so released by the kernel however the
// process ends).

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

 private:
  int fd_ = -1;
};

}  // namespace platform::service
