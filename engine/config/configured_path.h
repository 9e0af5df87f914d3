#pragma once

// The directories an account's configuration names (directory rights,
// virtual directories, virtual link targets) are brought into the form real
// paths are compared in once, when they are loaded: "$(HOME)" replaced by
// the account's home directory, then resolved (platform/files/real_path.h).

#include <string>
#include <string_view>

namespace ZORAD {

// The placeholder for the account's home directory (exact case).
inline constexpr std::string_view kHomeMacro = "$(HOME)";

// The resolved directory |text| names, with every "$(HOME)" replaced by
// |home| (in the engine's path form). The empty text when it names nothing:
// a relative or empty path, or a text using "$(HOME)" while |home| is empty
// or relative (a missing home is never taken as the root).
std::string ExpandConfiguredPath(std::string_view text, std::string_view home);

// |home| resolved the same way; empty when it is empty or relative.
std::string ResolveHomeDirectory(std::string_view home);

}  // namespace ZORAD
