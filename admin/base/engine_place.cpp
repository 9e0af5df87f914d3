/*
 * Keeps the engine's home folder and user as set at attach time. When unset, they fall back to
 * this program's folder and its effective user.
 */
#include "admin/base/engine_place.h"

#include <unistd.h>

#include <optional>

#include "admin/base/app_folders.h"

namespace ZORASRV {
namespace {
std::string g_home;
// An optional, so that user 0 set on purpose differs from no user set.
std::optional<uid_t> g_user;
}  // namespace

void SetEngineHome(std::string_view folder) {
  g_home = folder;
  if (!g_home.empty() && g_home.back() != '/') g_home += '/';
}

std::string EngineHome() { return g_home.empty() ? AppFolder() : g_home; }

std::string EnginePath(std::string_view name) { return EngineHome() + std::string(name); }

void SetEngineUser(uid_t user) { g_user = user; }

uid_t EngineUser() { return g_user.value_or(::geteuid()); }

}  // namespace ZORASRV
