/*
 * Builds Variants through typed factories and reads them back with accessors; a read of a type the
 * Variant does not hold gives 0, the empty text or no elements.
 */
#include "idl/variant.h"

namespace ZorasvcLib {
namespace {

// These empty statics give AsString and AsArray a reference to return when the Variant holds
// another type.
const std::string kNoText;
const std::vector<Variant> kNoElements;

}  // namespace

// Both 32-bit kinds share kInteger and are stored in 64 bits, so 4294967295 and -2 keep their
// values.
Variant Variant::UInt32(uint32_t value) { return Variant(Type::kInteger, int64_t{value}); }
Variant Variant::Int32(int32_t value) { return Variant(Type::kInteger, int64_t{value}); }
Variant Variant::Int64(int64_t value) { return Variant(Type::kInt64, value); }
Variant Variant::Date(double days) { return Variant(Type::kDate, days); }
Variant Variant::String(std::string text) { return Variant(Type::kString, std::move(text)); }
Variant Variant::Array(std::vector<Variant> elements) {
  return Variant(Type::kArray, std::move(elements));
}

int64_t Variant::AsInteger() const {
  const int64_t* value = std::get_if<int64_t>(&value_);
  return value ? *value : 0;
}

// The cast keeps the low word: Int32(-1) gives 4294967295, and Int64(2^32 + 5) gives 5.
uint32_t Variant::AsUInt32() const { return static_cast<uint32_t>(AsInteger()); }

double Variant::AsDate() const {
  const double* value = std::get_if<double>(&value_);
  return value ? *value : 0;
}

const std::string& Variant::AsString() const {
  const std::string* value = std::get_if<std::string>(&value_);
  return value ? *value : kNoText;
}

const std::vector<Variant>& Variant::AsArray() const {
  const std::vector<Variant>* value = std::get_if<std::vector<Variant>>(&value_);
  return value ? *value : kNoElements;
}

// The type tag is compared too, which keeps UInt32(1) apart from Int64(1) although both hold the
// same int64_t.
bool Variant::operator==(const Variant& other) const {
  return type_ == other.type_ && value_ == other.value_;
}

}  // namespace ZorasvcLib
