#pragma once

// The operator's authentication library: "auth.so" in the engine's folder,
// exporting
//
//   extern "C" int32_t AuthUser(const char* user, const char* password);
//
// with both texts in UTF-8, zero-terminated. 0 accepts the login; any other
// result refuses it.
//
// A library file that exists but cannot be loaded, or that lacks AuthUser,
// is kept as an unusable library that refuses every login: the operator
// meant the library to decide, so a broken one must not silently hand the
// decision to weaker checks.
//
// The object is immutable once loaded and may be called from any number of
// threads at once (the library must allow that, as the engine has always
// called it from several threads). It unloads the library when it is
// destroyed; holders share it through a shared_ptr, so a check that is
// still running keeps its library loaded.

#include <cstdint>
#include <memory>
#include <string>

namespace ZORAD {

class CAuthLibrary {
 public:
  using AuthUserFunction = int32_t (*)(const char* user, const char* password);

  // The library at |path|: null when no file is there; otherwise a library,
  // usable or not (see above).
  static std::shared_ptr<const CAuthLibrary> Load(const std::string& path);
  // A library that refuses every login, for a file that must not be loaded.
  static std::shared_ptr<const CAuthLibrary> Refusing();

  ~CAuthLibrary();
  CAuthLibrary(const CAuthLibrary&) = delete;
  CAuthLibrary& operator=(const CAuthLibrary&) = delete;

  // Loaded, with AuthUser found.
  bool IsUsable() const { return function_ != nullptr; }

  // AuthUser's verdict on |user| and |password|. An unusable library, texts
  // holding a NUL byte (the library would see them cut short) and a C++
  // exception escaping the library all refuse.
  bool Accepts(const std::string& user, const std::string& password) const;

 private:
  CAuthLibrary(void* handle, AuthUserFunction function) : handle_(handle), function_(function) {}

  void* handle_;
  AuthUserFunction function_;
};

}  // namespace ZORAD
