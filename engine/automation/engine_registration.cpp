/*
 * Builds the engine's registration record and carries out the /regserver, /service and
 * /unregserver switches against the registration file and the systemd unit folder.
 * MakeEngineRegistration fills in the identifiers, names, home and socket. RunRegistrationSwitch
 * then writes or removes files through the platform service helpers, chaining the steps so the
 * first failure stops the rest and prints its error to stderr. IsRegisteredAsService reads a
 * registration back and checks its service mark.
 */
#include "engine/automation/engine_registration.h"

#include <cstdio>

#include "engine/base/engine_util.h"
#include "idl/type_library.h"

namespace ZORAD {

using platform::service::ClassRegistration;
using platform::service::Registration;
using platform::service::RegistrationPaths;
using platform::service::RegistrationSwitch;

namespace {

// The registration's names for the application and its two classes.
constexpr char kAppName[] = "Zorasvc";
constexpr char kZoradName[] = "Zorad Class";
constexpr char kZServerName[] = "ZServer Class";

// Strips every trailing '/' but keeps a lone one: "/srv/zora/" gives "/srv/zora" and "///" gives
// "/", so the socket path joined below never gets a doubled slash.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Passes |ok| through unchanged so callers can chain steps with &&; the error text is printed only
// on failure.
bool Report(bool ok, const std::string& error) {
  if (!ok) std::fprintf(stderr, "zoradsvc: %s\n", error.c_str());
  return ok;
}

bool WriteRegistrationFile(const Registration& reg, const RegistrationPaths& paths) {
  std::string error;
  return Report(platform::service::WriteRegistration(reg, paths.file, &error), error);
}

bool RemoveFile(const std::string& path) {
  std::string error;
  return Report(platform::service::RemoveFileIfPresent(path, &error), error);
}

// Composes the unit text from the registration and the service name and writes it through
// WriteFileAtomically, mode 0644, at the unit folder's path.
bool InstallUnit(const Registration& reg, const RegistrationPaths& paths) {
  std::string error;
  const std::string unit = platform::service::ComposeSystemdUnit(reg, kServiceName);
  return Report(platform::service::WriteFileAtomically(paths.UnitPath(), unit, 0644, &error), error);
}

}  // namespace

Registration MakeEngineRegistration(const std::string& program, const std::string& home, bool asService) {
  Registration reg;
  reg.appId = ZorasvcLib::kAppId;
  reg.appName = kAppName;
  reg.typeLib = ZorasvcLib::kLibraryId;
  reg.program = program;
  reg.home = WithoutTrailingSlash(home);
  // A service uses the fixed runtime socket; a local server's socket sits under its trimmed home,
  // e.g. home "/srv/zora/" gives "/srv/zora/run/zorad.sock".
  reg.socket = asService ? kServiceSocket : reg.home + "/" + kLocalSocketName;
  // The mark is set only for a service; an empty localService is what IsRegisteredAsService reads
  // as not a service.
  if (asService) reg.localService = kServiceName;
  reg.classes = {
      ClassRegistration{std::string(ZorasvcLib::kZoradClassId), std::string(ZorasvcLib::kZoradProgId),
                        std::string(ZorasvcLib::kZoradIndependentProgId), kZoradName},
      ClassRegistration{std::string(ZorasvcLib::kZServerClassId), std::string(ZorasvcLib::kZServerProgId),
                        std::string(ZorasvcLib::kZServerIndependentProgId), kZServerName},
  };
  return reg;
}

int RunRegistrationSwitch(RegistrationSwitch which, const RegistrationPaths& paths, const std::string& program,
                          const std::string& home) {
  bool ok = false;
  switch (which) {
    case RegistrationSwitch::kRegServer: {
      // With no home named, a local server takes the module directory as its home.
      const Registration reg =
          MakeEngineRegistration(program, home.empty() ? EngineUtil::GetModuleDirectory() : home, false);
      // The unit is removed only after the registration was written, so a failed write leaves any
      // installed unit in place and answers 1.
      ok = WriteRegistrationFile(reg, paths) && RemoveFile(paths.UnitPath());
      break;
    }
    case RegistrationSwitch::kService: {
      // With no home named, a service takes kServiceHome.
      const Registration reg = MakeEngineRegistration(program, home.empty() ? kServiceHome : home, true);
      ok = WriteRegistrationFile(reg, paths) && InstallUnit(reg, paths);
      break;
    }
    case RegistrationSwitch::kUnregServer:
      // The unit goes first, and if its removal fails the registration file is kept; removing an
      // absent file counts as success, so unregistering twice still answers 0.
      ok = RemoveFile(paths.UnitPath()) && RemoveFile(paths.file);
      break;
    // kNone leaves ok false, so it answers exit code 1.
    case RegistrationSwitch::kNone:
      break;
  }
  return ok ? 0 : 1;
}

bool IsRegisteredAsService(const std::string& path) {
  // A missing or unreadable registration counts as not a service.
  const auto reg = platform::service::ReadRegistration(path);
  return reg && !reg->localService.empty();
}

}  // namespace ZORAD
