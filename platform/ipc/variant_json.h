#pragma once

// The JSON form of an automation VARIANT on the automation socket:
//   Empty    null
//   Integer  a whole number (VT_UI4 / VT_I4)
//   Int64    a whole number (VT_I8)
//   Date     a number with a fraction part or exponent (days since
//            1899-12-30, as automation dates are)
//   String   a string (UTF-8; other bytes as wire_text.h carries them)
//   Array    an array of these, element for element (a 64-bit counter
//            stays two elements, high word first)
//
// Reading back cannot tell a VT_I8 from a 32-bit integer, so a whole number
// in the range of either 32-bit type reads as Integer and anything wider as
// Int64. Dates are always written with a fraction part (".0" for
// midnight), so they read back as dates.

#include <nlohmann/json.hpp>

#include "idl/variant.h"

namespace platform::ipc {

nlohmann::json VariantToJson(const ZorasvcLib::Variant& value);

// False (|value| untouched) for JSON that is no VARIANT: an object, a
// boolean, a whole number beyond 64 bits, arrays nested deeper than eight
// levels, or an array holding one of these.
bool VariantFromJson(const nlohmann::json& json, ZorasvcLib::Variant& value);

// The text of |json| as one line: no raw line break can occur in it, and
// bytes that are not UTF-8 (a client's file name, say) are carried as they
// are (wire_text.h), so every value can be sent and read back exactly.
std::string DumpLine(const nlohmann::json& json);

}  // namespace platform::ipc
