#pragma once

// One child of a settings element, listed once for reading and for writing.
// A settings class keeps a table of rows in the written order; its reader
// walks the table with one CLeafReader (children in that order are read in
// one forward pass, as every item reader does) and its writer walks the same
// table. A new setting is then one row, and the element's name, the member
// it fills and the value a missing child reads as are written in one place.
//
// The makers below give the kinds most children are: a flag, a number, a
// text. A child with reading rules of its own (a size with k, m or g, a pair
// of words, an address, a nested item) gets a row whose two functions the
// settings class writes beside its table.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/engine_util.h"
#include "engine/base/leaf_reader.h"
#include "engine/base/xml_util.h"

namespace ZORAD {

template <typename Settings>
struct TSettingRow {
  constexpr explicit TSettingRow(std::string_view name, uint64_t missingNumber = 0, std::string_view missingText = {})
      : element(name), number(missingNumber), text(missingText) {}

  // This row, its leaf written on one line with the next row's.
  constexpr TSettingRow SharingItsLine() const {
    TSettingRow row = *this;
    row.lineEnd = {};
    return row;
  }

  // "<element>value</element>" and the line end.
  void AppendLeaf(std::string& out, std::string_view value) const {
    out.append("<").append(element).append(">").append(value);
    out.append("</").append(element).append(">").append(lineEnd);
  }

  std::string_view element;
  // The value a missing child reads as: |number| for a flag (0 or 1) or a
  // number, |text| for a text.
  uint64_t number = 0;
  std::string_view text;
  // What follows the leaf: the end of its line, or nothing when the next
  // leaf shares the line.
  std::string_view lineEnd = "\r\n";
  // Reads the child into |settings|, or gives the member the missing child's
  // value; true when the child was there.
  bool (*read)(const TSettingRow& row, CLeafReader& leaves, Settings& settings) = nullptr;
  // Appends the child as written, followed by its line end; nothing for a
  // child that is left out of the document in its current state.
  void (*write)(const TSettingRow& row, const Settings& settings, std::string& out) = nullptr;
};

namespace SettingRows {

template <typename>
struct TMemberOf;
template <typename Class, typename Type>
struct TMemberOf<Type Class::*> {
  using Settings = Class;
};
template <auto Member>
using TSettingsOf = typename TMemberOf<decltype(Member)>::Settings;
template <auto Member>
using TRowOf = TSettingRow<TSettingsOf<Member>>;

// "0" reads as false, any other text as true; written "0" or "1".
template <auto Member>
constexpr TRowOf<Member> Flag(std::string_view element, bool missing) {
  using Row = TRowOf<Member>;
  Row row(element, missing);
  row.read = [](const Row& self, CLeafReader& leaves, TSettingsOf<Member>& settings) {
    settings.*Member = self.number != 0;
    return leaves.ReadBool(self.element, settings.*Member);
  };
  row.write = [](const Row& self, const TSettingsOf<Member>& settings, std::string& out) {
    self.AppendLeaf(out, XmlUtil::BoolToText(settings.*Member));
  };
  return row;
}

// A flag written only when set, so a document that never had it stays as it
// was.
template <auto Member>
constexpr TRowOf<Member> FlagWrittenWhenSet(std::string_view element, bool missing) {
  TRowOf<Member> row = Flag<Member>(element, missing);
  row.write = [](const TRowOf<Member>& self, const TSettingsOf<Member>& settings, std::string& out) {
    if (settings.*Member) self.AppendLeaf(out, XmlUtil::BoolToText(true));
  };
  return row;
}

// A 32-bit number as XmlUtil::ReadUInt converts it; written in decimal.
template <auto Member>
constexpr TRowOf<Member> Number(std::string_view element, uint32_t missing) {
  using Row = TRowOf<Member>;
  Row row(element, missing);
  row.read = [](const Row& self, CLeafReader& leaves, TSettingsOf<Member>& settings) {
    settings.*Member = static_cast<uint32_t>(self.number);
    return leaves.ReadUInt(self.element, settings.*Member);
  };
  row.write = [](const Row& self, const TSettingsOf<Member>& settings, std::string& out) {
    self.AppendLeaf(out, std::to_string(settings.*Member));
  };
  return row;
}

// A text as the document holds it; written escaped.
template <auto Member>
constexpr TRowOf<Member> Text(std::string_view element, std::string_view missing) {
  using Row = TRowOf<Member>;
  Row row(element, 0, missing);
  row.read = [](const Row& self, CLeafReader& leaves, TSettingsOf<Member>& settings) {
    settings.*Member = std::string(self.text);
    return leaves.ReadText(self.element, settings.*Member);
  };
  row.write = [](const Row& self, const TSettingsOf<Member>& settings, std::string& out) {
    self.AppendLeaf(out, EngineUtil::XmlEscape(settings.*Member));
  };
  return row;
}

}  // namespace SettingRows

}  // namespace ZORAD
