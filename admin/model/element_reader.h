#pragma once

// TElementReader: reads the children of one configuration element by name,
// the way every configuration object of the program does. The search starts
// at the child found last (the first child at first) and wraps round to the
// first child (XmlFindElement), so children in the written order are read in
// one forward pass and children in any other order, or with names in other
// letter cases, are found too. A missing child leaves the cursor where it
// was.
//
// The list readers take entries the way the engine reads the same lists:
// only children of the entry's name (without regard to case) count, so
// comments, stray elements and the list's own flag never become entries.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "admin/base/xml_node_util.h"

namespace ZORASRV {

class TElementReader {
 public:
  explicit TElementReader(const XmlNode& element) : first_(element.FirstChild()), cursor_(first_) {}

  // False for an element without child nodes (nothing can be found).
  bool HasChildren() const { return static_cast<bool>(cursor_); }
  // The child found last; the first child before any was found.
  const XmlNode& Cursor() const { return cursor_; }
  // The first child of the element.
  const XmlNode& First() const { return first_; }
  // The child after the one found last; the first child before any was
  // found.
  XmlNode AfterFound() const { return found_ ? XmlNextSibling(cursor_) : first_; }

  // The child named |name|, or null; a found child becomes the cursor.
  XmlNode Find(std::string_view name);

  // Each reads the child into |out| and returns true; when the child is
  // missing it returns false and leaves |out| as it was.
  bool ReadText(std::string_view name, std::string& out);
  bool ReadBool(std::string_view name, bool& out);
  bool ReadUInt(std::string_view name, uint32_t& out);
  // A size text: a number with an optional k, m or g (ParseSize).
  bool ReadSize(std::string_view name, uint32_t& out);

  // The same, setting |missing| when the child is absent.
  void ReadText(std::string_view name, std::string& out, std::string_view missing);
  void ReadBool(std::string_view name, bool& out, bool missing);

 private:
  XmlNode first_;
  XmlNode cursor_;
  bool found_ = false;
};

// Appends the text of every child of |element| named |entry|, in order.
void ReadNamedChildren(const XmlNode& element, std::string_view entry,
                       std::vector<std::string>& out);
// Appends the text of |first| and of every sibling after it that is named
// |entry|; |first| itself counts only when it has that name. Nothing for a
// null |first|.
void ReadNamedSiblings(const XmlNode& first, std::string_view entry, std::vector<std::string>& out);

}  // namespace ZORASRV
