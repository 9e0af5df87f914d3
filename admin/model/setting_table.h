#pragma once

// TSettingTable: the settings of one configuration element, each written
// once as a row: its element name, the member that holds it, its kind (a
// text, a flag, a 64-bit value in two words, a list, an item), what a missing
// element gives and any rule of its reading. Load and Save walk the same
// rows in the element's written order, so a setting cannot be read under
// one name and written under another, and a new setting is one row.
//
// The rows read through TElementReader (children found by name from the
// child found last) and write through element_writer.h, so every row keeps
// the rules every configuration object follows.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "admin/model/element_reader.h"
#include "admin/model/element_writer.h"

namespace ZORASRV {

template <typename Owner>
class TSettingTable {
 public:
  struct Row {
    // Reads the row's element (or notes its absence) into the owner.
    std::function<void(TElementReader&, Owner&)> read;
    // Appends the row's lines for the owner.
    std::function<void(std::string&, const Owner&)> write;
  };

  TSettingTable(std::initializer_list<Row> rows) : rows_(rows) {}

  // Reads every row through |reader|, in the table's order.
  void Read(TElementReader& reader, Owner& owner) const {
    for (const Row& row : rows_) row.read(reader, owner);
  }
  // Appends every row's lines to |text|, in the table's order.
  void Append(std::string& text, const Owner& owner) const {
    for (const Row& row : rows_) row.write(text, owner);
  }

  // Reads the rows from the children of |element|; false, reading
  // nothing, when it has no child nodes.
  bool Read(const XmlNode& element, Owner& owner) const {
    TElementReader reader(element);
    if (!reader.HasChildren()) return false;
    Read(reader, owner);
    return true;
  }
  // The whole element named |element|, the rows between its start and end
  // lines.
  std::string Write(std::string_view element, const Owner& owner) const {
    std::string text;
    AppendStartLine(text, element);
    Append(text, owner);
    AppendEndLine(text, element);
    return text;
  }

 private:
  std::vector<Row> rows_;
};

// A missing element leaves the setting as it was.
struct TKept {};
inline constexpr TKept kKept;

// How a text is held apart from how it stands in the element: applied to
// the text read (the missing value included) or to the text written. Null
// keeps the text as it is.
using TTextForm = std::string (*)(std::string_view);

template <typename Owner>
typename TSettingTable<Owner>::Row TextSetting(std::string_view element, std::string Owner::*member,
                                               std::string_view missing, TTextForm readForm = nullptr,
                                               TTextForm writeForm = nullptr) {
  return {[=](TElementReader& reader, Owner& owner) {
            std::string& value = owner.*member;
            reader.ReadText(element, value, missing);
            if (readForm) value = readForm(value);
          },
          [=](std::string& text, const Owner& owner) {
            const std::string& value = owner.*member;
            AppendTextLine(text, element, writeForm ? writeForm(value) : value);
          }};
}

template <typename Owner>
typename TSettingTable<Owner>::Row TextSetting(std::string_view element, std::string Owner::*member, TKept) {
  return {[=](TElementReader& reader, Owner& owner) { reader.ReadText(element, owner.*member); },
          [=](std::string& text, const Owner& owner) { AppendTextLine(text, element, owner.*member); }};
}

template <typename Owner>
typename TSettingTable<Owner>::Row FlagSetting(std::string_view element, bool Owner::*member, bool missing) {
  return {[=](TElementReader& reader, Owner& owner) { reader.ReadBool(element, owner.*member, missing); },
          [=](std::string& text, const Owner& owner) { AppendFlagLine(text, element, owner.*member); }};
}

// A text that no dialog edits, written back only when it was read. A
// missing element keeps what was held or, with |resetWhenMissing|, drops it.
template <typename Owner>
typename TSettingTable<Owner>::Row KeptTextSetting(std::string_view element, std::optional<std::string> Owner::*member,
                                                   bool resetWhenMissing) {
  return {[=](TElementReader& reader, Owner& owner) {
            std::string value;
            if (reader.ReadText(element, value)) {
              owner.*member = std::move(value);
            } else if (resetWhenMissing) {
              (owner.*member).reset();
            }
          },
          [=](std::string& text, const Owner& owner) {
            if (owner.*member) AppendTextLine(text, element, *(owner.*member));
          }};
}

// How the two words of a 64-bit value are read and laid out.
enum class TWordText { kDecimal, kSize };  // kSize: ParseSize's k, m, g
enum class TWordLines { kOneLine, kTwoLines };

// A 64-bit value as two unsigned 32-bit words, the high one first; a
// missing high word reads as 0, a missing low word as |lowMissing|.
template <typename Owner>
typename TSettingTable<Owner>::Row WordPairSetting(std::string_view highElement, std::string_view lowElement,
                                                   uint64_t Owner::*member, uint32_t lowMissing, TWordText form,
                                                   TWordLines lines) {
  return {[=](TElementReader& reader, Owner& owner) {
            uint32_t high = 0;
            uint32_t low = lowMissing;
            if (form == TWordText::kSize) {
              reader.ReadSize(highElement, high);
              reader.ReadSize(lowElement, low);
            } else {
              reader.ReadUInt(highElement, high);
              reader.ReadUInt(lowElement, low);
            }
            owner.*member = WithLowWord(WithHighWord(0, high), low);
          },
          [=](std::string& text, const Owner& owner) {
            if (lines == TWordLines::kOneLine) {
              AppendWordPairLine(text, highElement, lowElement, owner.*member);
            } else {
              AppendWordPairLines(text, highElement, lowElement, owner.*member);
            }
          }};
}

// An item (a ConfUnit) under its own element name, Item::kElement. A
// missing element calls |absent| on the item, or keeps it when null.
template <typename Owner, typename Item>
typename TSettingTable<Owner>::Row ItemSetting(Item Owner::*member, std::type_identity_t<void (Item::*)()> absent) {
  return {[=](TElementReader& reader, Owner& owner) {
            Item& item = owner.*member;
            if (XmlNode found = reader.Find(Item::kElement)) {
              item.Load(found);
            } else if (absent) {
              (item.*absent)();
            }
          },
          [=](std::string& text, const Owner& owner) { text += (owner.*member).Save(); }};
}

// An element read and written by the owner's own functions: |load| when it
// is found, |absent| when it is missing.
template <typename Owner>
typename TSettingTable<Owner>::Row ElementSetting(std::string_view element,
                                                  std::function<void(Owner&, const XmlNode&)> load,
                                                  std::function<void(Owner&)> absent,
                                                  std::function<void(std::string&, const Owner&)> write) {
  return {[=](TElementReader& reader, Owner& owner) {
            if (XmlNode found = reader.Find(element)) {
              load(owner, found);
            } else {
              absent(owner);
            }
          },
          std::move(write)};
}

// Where the entries of a list begin, as the engine reads each list.
enum class TEntriesFrom {
  kEveryChild,  // every child of the entry's name
  kFirstFound,  // the first entry found from the child found last (wrapping round) on
  kAfterFound,  // the child after the one found last (the first child while none was)
};

// A list whose entries are the element's children named |entry|, from
// where |from| says on; other children are no entries. Entries read are
// appended.
template <typename Owner>
typename TSettingTable<Owner>::Row EntriesSetting(std::string_view entry, std::vector<std::string> Owner::*member,
                                                  TEntriesFrom from) {
  return {[=](TElementReader& reader, Owner& owner) {
            XmlNode first = from == TEntriesFrom::kEveryChild   ? reader.First()
                            : from == TEntriesFrom::kFirstFound ? XmlFindElement(reader.Cursor(), entry)
                                                                : reader.AfterFound();
            ReadNamedSiblings(first, entry, owner.*member);
          },
          [=](std::string& text, const Owner& owner) { AppendEntryLines(text, entry, owner.*member); }};
}

// A list held in an element of its own, |list|, each entry a child named
// |entry|; a missing |list| leaves the entries as they were.
template <typename Owner>
typename TSettingTable<Owner>::Row ListSetting(std::string_view list, std::string_view entry,
                                               std::vector<std::string> Owner::*member) {
  return {[=](TElementReader& reader, Owner& owner) {
            if (XmlNode found = reader.Find(list)) ReadNamedChildren(found, entry, owner.*member);
          },
          [=](std::string& text, const Owner& owner) {
            AppendStartLine(text, list);
            AppendEntryLines(text, entry, owner.*member);
            AppendEndLine(text, list);
          }};
}

// |row| written only while |written| holds for the owner; it is read alike.
template <typename Owner>
typename TSettingTable<Owner>::Row WrittenWhen(bool (*written)(const Owner&), typename TSettingTable<Owner>::Row row) {
  return {std::move(row.read), [=, write = std::move(row.write)](std::string& text, const Owner& owner) {
            if (written(owner)) write(text, owner);
          }};
}

}  // namespace ZORASRV
