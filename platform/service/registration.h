#pragma once

// Registration of the engine with the system: a small JSON file that names
// the engine program, its home folder and its automation socket, carries the
// automation identifiers (application, type library and class identifiers)
// and, when the engine is installed as a service, the service mark. The
// administration program reads it to find and start the engine. Installing
// as a service also writes a systemd unit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::service {

enum class RegistrationSwitch { kNone, kRegServer, kUnregServer, kService };

// The first registration switch among |args|: "regserver", "unregserver" or
// "service" introduced by '/' or '-', in any letter case.
RegistrationSwitch FindRegistrationSwitch(const std::vector<std::string>& args);

struct ClassRegistration {
  std::string clsid;
  std::string progId;                    // e.g. "Zorasvc.ZServer.1"
  std::string versionIndependentProgId;  // e.g. "Zorasvc.ZServer"
  std::string name;                      // e.g. "ZServer Class"
  bool operator==(const ClassRegistration&) const = default;
};

struct Registration {
  std::string appId;
  std::string appName;
  std::string typeLib;
  std::string program;       // absolute path of the engine program
  std::string home;          // the engine's own folder
  std::string socket;        // the automation socket
  std::string localService;  // the service name when installed as a service, else empty
  std::vector<ClassRegistration> classes;
  bool operator==(const Registration&) const = default;
};

// Where registration lives. Defaults: $ZORAD_REGISTRATION, else
// /etc/zoradsvc/registration.json; units in $ZORAD_UNIT_DIR, else
// /etc/systemd/system.
struct RegistrationPaths {
  std::string file;
  std::string unitFolder;
  std::string unitName = "ostrel-ftp-server.service";
  static RegistrationPaths Defaults();
  std::string UnitPath() const { return unitFolder + "/" + unitName; }
};

// Writes |reg| atomically (temporary file, fsync, rename), creating the
// file's folder when missing. False with |error| set on failure.
bool WriteRegistration(const Registration& reg, const std::string& path, std::string* error = nullptr);
// nullopt when the file is missing or not a registration; |why| (when
// given) then says which: "PATH is missing", "PATH cannot be read: ..."
// (larger than 64 KiB among the reasons: such a file is refused unread), or
// "PATH is malformed: " and where (the line and column of a JSON error) or
// what is missing (or that it nests deeper than a registration does).
std::optional<Registration> ReadRegistration(const std::string& path, std::string* why = nullptr);

// The systemd unit of a Type=notify service running |reg|'s program with
// its home folder.
std::string ComposeSystemdUnit(const Registration& reg, std::string_view description);

// Replaces a text file's content in one step (platform/files/atomic_replace.h)
// with |mode|, creating the file's folder when missing; false with |error|
// on failure.
bool WriteFileAtomically(const std::string& path, std::string_view text, unsigned mode,
                         std::string* error = nullptr);
// Removes a file; a missing file counts as removed.
bool RemoveFileIfPresent(const std::string& path, std::string* error = nullptr);

}  // namespace platform::service
