#pragma once

// The identifiers under which the engine registers its automation objects,
// shared by the engine (which writes them into its registration) and the
// administration program (which finds the engine by them).

#include <string_view>

namespace ZorasvcLib {

inline constexpr std::string_view kAppId = "{0F271EAE-E77E-46F9-AB61-D88DBDBB5CA1}";
inline constexpr std::string_view kAppName = "Zorasvc";
inline constexpr std::string_view kLibId = "{F8E6C241-7A48-4197-A634-F27613492F6B}";

inline constexpr std::string_view kZoradClsid = "{667B3793-F099-4A89-A200-76F420E5DAF7}";
inline constexpr std::string_view kZoradProgId = "Zorasvc.Zorad.1";
inline constexpr std::string_view kZoradVersionIndependentProgId = "Zorasvc.Zorad";
inline constexpr std::string_view kZoradName = "Zorad Class";

inline constexpr std::string_view kZServerClsid = "{7318455F-5FA4-4CDB-9C7D-EF11AF1C4B9A}";
inline constexpr std::string_view kZServerProgId = "Zorasvc.ZServer.1";
inline constexpr std::string_view kZServerVersionIndependentProgId = "Zorasvc.ZServer";
inline constexpr std::string_view kZServerName = "ZServer Class";

// The service's name, as the registration's service mark carries it.
inline constexpr std::string_view kServiceName = "Ostrel FTP Server Service";

}  // namespace ZorasvcLib
