#pragma once

// One value of an automation call or event by its C++ type, as the wire
// carries it (wire_table.h's WireType): the JSON it is written as, and the
// value read back from JSON that fits its type (wire_message.h checks the
// fit before anything is read).

#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "idl/variant.h"
#include "platform/ipc/variant_json.h"

namespace platform::ipc {

// A bool, a number or a text as itself; a Variant as variant_json.h writes
// it (an empty one as null).
inline nlohmann::json WireValueJson(const ZorasvcLib::Variant& value) { return VariantToJson(value); }
template <typename T>
nlohmann::json WireValueJson(const T& value) {
  return nlohmann::json(value);
}
// A text given up is moved in, not copied: it may be a whole configuration.
inline nlohmann::json WireValueJson(std::string&& value) { return nlohmann::json(std::move(value)); }

inline void ReadWireValue(const nlohmann::json& json, std::string& value) { value = json.get<std::string>(); }
inline void ReadWireValue(const nlohmann::json& json, uint32_t& value) { value = json.get<uint32_t>(); }
inline void ReadWireValue(const nlohmann::json& json, int32_t& value) { value = json.get<int32_t>(); }
inline void ReadWireValue(const nlohmann::json& json, int64_t& value) { value = json.get<int64_t>(); }
inline void ReadWireValue(const nlohmann::json& json, ZorasvcLib::Variant& value) { VariantFromJson(json, value); }

}  // namespace platform::ipc
