#pragma once

// The administration program's readers of XML nodes: names, typed values and
// attributes, the step to the next sibling and the lookup of a child element
// by name. None of them throws; a null node or a value of the wrong kind
// reads as false, 0 or the empty text.
//
// Readers that look elements up by name walk with a cursor: it starts at the
// first child of the element read; for each wanted element, in the order the
// writer writes them, XmlFindElement(cursor, name) is asked; a found node
// becomes the cursor and is read, a missing one takes the reader's default
// and the cursor stays. A document in the written order is read in one
// forward pass; one that a user reordered is still read, through the
// wrap-round of XmlFindElement.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/xml_document.h"

namespace ZORASRV {

using XmlNode = platform::xml::Node;

// "1" or "0": the one form of booleans in every document the program writes.
const char* XmlBoolText(bool value);

// The next sibling of |node|; null after the last one or for a null node.
XmlNode XmlNextSibling(const XmlNode& node);
// The first node named |name| (ASCII letters compared without regard to
// case): |node| itself, else the first among its following siblings, else
// the first among all its parent's children from the first one. Null when
// there is none.
XmlNode XmlFindElement(const XmlNode& node, std::string_view name);

// false exactly when the node's text is "0"; true for any other text, the
// empty text included; false for a null node.
void XmlReadBool(const XmlNode& node, bool& out);
// The node's text as an unsigned decimal number (ParseUInt32: blanks, sign,
// digits up to the first non-digit; no digits 0; above the range
// 4294967295; a minus negates modulo 2^32); 0 for a null node.
void XmlReadUInt(const XmlNode& node, uint32_t& out);
// The node's text, not trimmed (for an element, the text of all its text
// and CDATA descendants; for a comment, its content); always assigned.
void XmlNodeText(const XmlNode& node, std::string& out);
// 0 and |out| = the value when the node has the attribute (names compare
// exactly); 1 and |out| untouched otherwise.
int XmlGetAttribute(const XmlNode& node, std::string_view name, std::string& out);

}  // namespace ZORASRV
