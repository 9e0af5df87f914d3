#pragma once

// The free functions every reader of the engine's documents uses: finding
// child elements by name, stepping to the next sibling, reading an element's
// value as a boolean, number, date-time or text, and the two formatting
// helpers the writers use. They hold no state and never fail: a missing or
// unexpected value reads as false, 0, the empty text or the zero date.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/xml/xml_document.h"

namespace ZORAD {

using XmlNode = platform::xml::Node;

// An account of a document, as its readers take them one by one: its
// element node, or, in a document read a piece at a time
// (CXMLFile::LoadFileInPieces), the piece its placeholder stands for,
// parsed only when it is read, on whichever thread reads it.
class IXmlPieces {
 public:
  // Piece |piece| parsed into |scratch|; throws when it does not parse.
  virtual XmlNode ReadPiece(size_t piece, platform::xml::Document& scratch) const = 0;

 protected:
  ~IXmlPieces() = default;
};

struct XmlAccount {
  XmlNode node;
  const IXmlPieces* pieces = nullptr;
  size_t piece = 0;

  // The account's element: the node, or its piece parsed into |scratch|
  // (valid until |scratch| is loaded again).
  XmlNode Read(platform::xml::Document& scratch) const {
    return pieces != nullptr ? pieces->ReadPiece(piece, scratch) : node;
  }
};

// The account a node of the document stands for, taken in the document's
// order.
using XmlElements = std::function<XmlAccount(const XmlNode&)>;
// The node itself (a document parsed whole).
XmlAccount SameElement(const XmlNode& node);

// Calendar fields of a date-time, as the documents write them.
struct DateTime {
  uint16_t year = 1899;
  uint16_t month = 12;
  uint16_t day = 30;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t dayOfWeek = 0;
  uint16_t milliseconds = 0;
  bool operator==(const DateTime&) const = default;
};

namespace XmlUtil {

// The node itself when its name matches (case-insensitively), else the first
// match among its following siblings, else the first match among all its
// parent's children; null when none. Readers pass the previous match, so
// elements in the written order are read in one forward pass and a name
// that occurs twice is taken at or after the starting point.
XmlNode FindElement(const XmlNode& node, std::string_view name);
// The next sibling of |node|, null at the end (or for a null node).
XmlNode NextSibling(const XmlNode& node);

// false exactly when the text is "0"; true otherwise (empty text included).
void ReadBool(const XmlNode& element, bool& out);
// C-library unsigned conversion: leading blanks skipped, digits to the first
// non-digit, a leading minus negates modulo 2^32, overflow gives 4294967295,
// no digits give 0.
void ReadUInt(const XmlNode& element, uint32_t& out);
// "%04hu-%02hu-%02huT%02hu:%02hu:%02hu"; fields after the first one that does
// not match keep their values. A field whose value does not fit its width (a
// negative number: "-1" reads as 65535) does not match either.
void ReadDateTime(const XmlNode& element, DateTime& out);
// Texts are taken as a document can hold them (platform/xml/xml_escape.h:
// U+FFFD in place of a character XML 1.0 forbids or a byte that is not
// UTF-8), which is how the engine writes them back: what it acts on is what
// its next save and its next start give, never a text that a save changes.
void GetNodeText(const XmlNode& element, std::string& out);
// Returns 0 and sets |out| when the attribute exists, else 1 (|out| unchanged).
int GetAttribute(const XmlNode& node, std::string_view name, std::string& out);

std::string FormatDateTime(const DateTime& value);
const char* BoolToText(bool value);

}  // namespace XmlUtil
}  // namespace ZORAD
