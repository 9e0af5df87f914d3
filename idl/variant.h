#pragma once

// Variant: the automation VARIANT as both programs see it. It holds nothing
// (VT_EMPTY, null on the wire), a 32-bit integer (VT_UI4 or VT_I4; kept in
// 64 bits so that both the unsigned and the signed range fit), a 64-bit
// integer (VT_I8), a double (VT_DATE: days since 1899-12-30), a string
// (VT_BSTR, UTF-8) or an array of Variants (a one-dimensional SAFEARRAY of
// VARIANT with lower bound 0). A 64-bit counter inside an array is two
// 32-bit elements, the high word first.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ZorasvcLib {

class Variant {
 public:
  enum class Type { kEmpty, kInteger, kInt64, kDate, kString, kArray };

  Variant() = default;

  static Variant UInt32(uint32_t value);
  static Variant Int32(int32_t value);
  static Variant Int64(int64_t value);
  static Variant Date(double days);
  static Variant String(std::string text);
  static Variant Array(std::vector<Variant> elements);

  Type type() const { return type_; }
  bool IsEmpty() const { return type_ == Type::kEmpty; }

  // The integer of an Integer or Int64 value; 0 for any other type.
  int64_t AsInteger() const;
  // The low 32 bits of an Integer or Int64 value (a VT_UI4 word);
  // 0 for any other type.
  uint32_t AsUInt32() const;
  // The days of a Date value; 0 for any other type.
  double AsDate() const;
  // The text of a String value; the empty text for any other type.
  const std::string& AsString() const;
  // The elements of an Array value; no elements for any other type.
  const std::vector<Variant>& AsArray() const;

  // Same type and same value (arrays element by element).
  bool operator==(const Variant& other) const;

 private:
  using Value = std::variant<std::monostate, int64_t, double, std::string, std::vector<Variant>>;

  Variant(Type type, Value value) : type_(type), value_(std::move(value)) {}

  Type type_ = Type::kEmpty;
  Value value_;
};

}  // namespace ZorasvcLib
