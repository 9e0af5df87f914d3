// A stand-in for an operator's authentication library, built for the tests
// as "auth.so". It accepts one account and shows how the engine passes texts
// and treats a library that throws. Built a second time with
// AUTH_EXPORT_NAME set to another name, it is a library without AuthUser.

#include <cstdint>
#include <cstring>
#include <stdexcept>

#ifndef AUTH_EXPORT_NAME
#define AUTH_EXPORT_NAME AuthUser
#endif

extern "C" __attribute__((visibility("default"))) int32_t AUTH_EXPORT_NAME(const char* user, const char* password) {
  if (std::strcmp(user, "thrower") == 0) throw std::runtime_error("library failure");
  const bool known = std::strcmp(user, "anna") == 0 && std::strcmp(password, "Zörä pass 日本") == 0;
  return known ? 0 : 7;
}
