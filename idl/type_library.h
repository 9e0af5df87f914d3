#pragma once

// The identifiers of the type library ZorasvcLib: the names under which a
// connection creates its automation object, and the GUIDs and program
// identifiers that the engine's registration file records.

#include <string_view>

namespace ZorasvcLib {

// The "create" names of the first message of an automation connection.
inline constexpr std::string_view kZServerClassName = "ZServer";
inline constexpr std::string_view kZoradClassName = "Zorad";

inline constexpr std::string_view kLibraryId = "{F8E6C241-7A48-4197-A634-F27613492F6B}";
inline constexpr std::string_view kAppId = "{0F271EAE-E77E-46F9-AB61-D88DBDBB5CA1}";

inline constexpr std::string_view kZServerClassId = "{7318455F-5FA4-4CDB-9C7D-EF11AF1C4B9A}";
inline constexpr std::string_view kZServerProgId = "Zorasvc.ZServer.1";
inline constexpr std::string_view kZServerIndependentProgId = "Zorasvc.ZServer";

inline constexpr std::string_view kZoradClassId = "{667B3793-F099-4A89-A200-76F420E5DAF7}";
inline constexpr std::string_view kZoradProgId = "Zorasvc.Zorad.1";
inline constexpr std::string_view kZoradIndependentProgId = "Zorasvc.Zorad";

}  // namespace ZorasvcLib
