#include "platform/ipc/variant_json.h"

#include "platform/ipc/wire_text.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace platform::ipc {

using nlohmann::json;
using ZorasvcLib::Variant;

json VariantToJson(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::kEmpty:
      return nullptr;
    case Variant::Type::kInteger:
    case Variant::Type::kInt64:
      return value.AsInteger();
    case Variant::Type::kDate:
      return value.AsDate();
    case Variant::Type::kString:
      return value.AsString();
    case Variant::Type::kArray: {
      json elements = json::array();
      for (const Variant& element : value.AsArray()) elements.push_back(VariantToJson(element));
      return elements;
    }
  }
  return nullptr;
}

namespace {

Variant FromWholeNumber(int64_t number) {
  if (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<uint32_t>::max()) {
    return number < 0 ? Variant::Int32(static_cast<int32_t>(number)) : Variant::UInt32(static_cast<uint32_t>(number));
  }
  return Variant::Int64(number);
}

// Payloads nest one level; a deeper value is no VARIANT this interface
// carries, and refusing it keeps the recursion short.
constexpr int kMaxDepth = 8;

bool FromJson(const json& in, Variant& value, int depth) {
  switch (in.type()) {
    case json::value_t::null:
      value = Variant();
      return true;
    case json::value_t::number_integer:
      value = FromWholeNumber(in.get<int64_t>());
      return true;
    case json::value_t::number_unsigned: {
      const uint64_t number = in.get<uint64_t>();
      if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
      value = FromWholeNumber(static_cast<int64_t>(number));
      return true;
    }
    case json::value_t::number_float:
      value = Variant::Date(in.get<double>());
      return true;
    case json::value_t::string:
      value = Variant::String(in.get<std::string>());
      return true;
    case json::value_t::array: {
      std::vector<Variant> elements;
      elements.reserve(in.size());
      for (const json& element : in) {
        Variant read;
        if (depth >= kMaxDepth || !FromJson(element, read, depth + 1)) return false;
        elements.push_back(std::move(read));
      }
      value = Variant::Array(std::move(elements));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool VariantFromJson(const json& in, Variant& value) { return FromJson(in, value, 0); }

std::string DumpLine(const json& value) {
  // Compact form: strings escape their control characters, so the text
  // never holds a line break of its own. The library writes what is UTF-8
  // throughout; a byte that is not is carried as wire_text.h says.
  try {
    return value.dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::type_error&) {
    std::string line;
    AppendWireJson(line, value);
    return line;
  }
}

}  // namespace platform::ipc
