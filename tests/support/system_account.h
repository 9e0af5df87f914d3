#pragma once

// Real system accounts and PAM services for tests that check logons against
// the system, made for one test program and removed when it ends. Both need
// root; tests skip themselves otherwise (CanManageAccounts).
//
// The account tools lock /etc/passwd and give up at once while another test
// program holds it, so every command is tried again for a while.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace zora_testing {

inline bool CanManageAccounts() { return geteuid() == 0; }

namespace system_account_detail {

inline bool Retry(const std::string& command) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::system(command.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

inline bool SetPassword(const std::string& user, const std::string& password) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    FILE* pipe = popen("chpasswd 2>/dev/null", "w");
    if (pipe == nullptr) return false;
    std::fprintf(pipe, "%s:%s\n", user.c_str(), password.c_str());
    if (pclose(pipe) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace system_account_detail

// A local account without home folder or shell. |name| must be unique to the
// test program (add getpid()); |options| go to useradd (e.g. "-e 1970-01-02").
class ScopedSystemAccount {
 public:
  ScopedSystemAccount(std::string name, const std::string& password, const std::string& options = "")
      : name_(std::move(name)) {
    // Exit code 9 (the name exists) means an earlier try got through.
    ready_ = system_account_detail::Retry("useradd -M -N -s /usr/sbin/nologin " + options + " " + name_ +
                                          " 2>/dev/null; rc=$?; [ $rc -eq 0 ] || [ $rc -eq 9 ]") &&
             system_account_detail::SetPassword(name_, password);
  }
  ~ScopedSystemAccount() {
    system_account_detail::Retry("userdel " + name_ + " 2>/dev/null || ! id " + name_ + " >/dev/null 2>&1");
  }
  ScopedSystemAccount(const ScopedSystemAccount&) = delete;
  ScopedSystemAccount& operator=(const ScopedSystemAccount&) = delete;

  const std::string& name() const { return name_; }
  bool ready() const { return ready_; }

 private:
  std::string name_;
  bool ready_ = false;
};

// A PAM service /etc/pam.d/|name| that checks local accounts with pam_unix,
// after the lines |authFirst| (for example a module that asks for a delay).
class ScopedPamService {
 public:
  explicit ScopedPamService(std::string name, const std::string& authFirst = "") : name_(std::move(name)) {
    std::ofstream file(Path());
    file << authFirst << "auth required pam_unix.so\naccount required pam_unix.so\n";
    ready_ = static_cast<bool>(file.flush());
  }
  ~ScopedPamService() { std::remove(Path().c_str()); }
  ScopedPamService(const ScopedPamService&) = delete;
  ScopedPamService& operator=(const ScopedPamService&) = delete;

  const std::string& name() const { return name_; }
  bool ready() const { return ready_; }

 private:
  std::string Path() const { return "/etc/pam.d/" + name_; }
  std::string name_;
  bool ready_ = false;
};

}  // namespace zora_testing
