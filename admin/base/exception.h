#pragma once

// The administration program's exception types. Load failures of its own
// documents throw Exception with a short fixed message ("xml file load",
// "xml string load", "load config"); code of the main window throws
// TMyException with a tagged message ("E_VNC: ..."). Catchers take either as
// Exception (or std::exception) and append it to appexception.log with
// LogException.

#include <exception>
#include <string>

namespace ZORASRV {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The program's own exception, thrown with tagged messages; it adds nothing
// to Exception but its type.
class TMyException : public Exception {
 public:
  explicit TMyException(std::string message) : Exception(std::move(message)) {}
};

}  // namespace ZORASRV
