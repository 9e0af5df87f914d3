/*
 * Loads the operator's authentication shared library with dlopen, looks up its AuthUser entry, and
 * keeps both in an immutable object that closes the handle when its last shared owner lets it go.
 * Load returns null only when nothing exists at the path. A file that dlopen or dlsym rejects
 * still yields an object, but with a null function, which is the same object Refusing builds
 * directly. Accepts is the only way into the library.
 */
#include "engine/login/auth_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace ZORAD {
namespace {

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

std::shared_ptr<const CAuthLibrary> CAuthLibrary::Load(const std::string& path) {
  struct stat info {};
  // lstat also succeeds on a symlink whose target is missing. Such a path therefore gives an
  // unusable library, not null.
  if (path.empty() || lstat(path.c_str(), &info) != 0) return nullptr;

  // A path without '/' would make dlopen search the system folders.
  const std::string exact = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes unresolved symbols fail here, at load time, rather than in the middle of a
  // login. RTLD_LOCAL keeps the library's symbols out of what later loads can bind to.
  void* handle = dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
  AuthUserFunction function = nullptr;
  if (handle != nullptr) {
    function = reinterpret_cast<AuthUserFunction>(dlsym(handle, "AuthUser"));
  }
  return std::shared_ptr<const CAuthLibrary>(new CAuthLibrary(handle, function));
}

std::shared_ptr<const CAuthLibrary> CAuthLibrary::Refusing() {
  return std::shared_ptr<const CAuthLibrary>(new CAuthLibrary(nullptr, nullptr));
}

CAuthLibrary::~CAuthLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool CAuthLibrary::Accepts(const std::string& user, const std::string& password) const {
  if (function_ == nullptr || HasNul(user) || HasNul(password)) return false;
  try {
    return function_(user.c_str(), password.c_str()) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace ZORAD
