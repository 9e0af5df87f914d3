#pragma once

// The engine's registration switches:
//   /regserver    writes the registration (program, home folder, automation
//                 socket, identifiers) without the service mark, and removes
//                 the systemd unit when one was installed;
//   /service      writes the registration with the service mark and the
//                 systemd unit "ostrel-ftp-server.service" (Type=notify);
//   /unregserver  removes both.
// Each may be written with '-' instead of '/' and in any letter case.
//
// The automation socket of a service lies in its runtime folder
// /run/zoradsvc, that of a local server in the "run" folder of its home.

#include <string>

#include "engine/base/engine_util.h"
#include "platform/service/registration.h"

namespace ZORAD {

inline constexpr const char* kServiceHome = EngineUtil::kInstalledHome;
inline constexpr char kServiceSocket[] = "/run/zoradsvc/zorad.sock";
inline constexpr char kLocalSocketName[] = "run/zorad.sock";
// The service's name: the registration's service mark and the unit's
// description.
inline constexpr char kServiceName[] = "Ostrel FTP Server Service";

// The registration of the engine program |program| with home folder |home|
// (no trailing '/'), as a service or not.
platform::service::Registration MakeEngineRegistration(const std::string& program, const std::string& home,
                                                       bool asService);

// Carries out |which| (not None) with |paths|. |home| is the home folder
// the user named (--home or $ZORAD_HOME), empty when none: a local server
// then gets the engine's default home (EngineUtil::DefaultHomeFolder), a
// service /var/lib/zoradsvc. Returns the process exit code: 0 on success,
// 1 with a message on stderr on failure.
int RunRegistrationSwitch(platform::service::RegistrationSwitch which,
                          const platform::service::RegistrationPaths& paths, const std::string& program,
                          const std::string& home);

// Whether the registration at |path| carries the service mark.
bool IsRegisteredAsService(const std::string& path);

}  // namespace ZORAD
