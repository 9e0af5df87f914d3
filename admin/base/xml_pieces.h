#pragma once

// CutXmlPieces: the elements of an XML text that lie at one depth inside
// one child element of the document element, cut out of the text, so that
// a large document is read a piece at a time instead of as one tree of
// nodes (a parsed tree takes several times the memory of its text).
//
// What is left (|rest|) is the text with each piece replaced by the empty
// element <zora-piece n="K"/>, K counting the pieces from 0: parsed, it
// has the nodes of the whole text at the same places, with a placeholder
// where each piece was; a piece parsed by itself is the element that was
// there. A scan, not a parser: it follows comments, CDATA sections,
// processing instructions and quoted attribute values, and gives up
// (nullopt) on whatever it does not follow or on a text the parser would
// refuse for its size or depth alone (then the text is read whole). The
// caller still parses each part, and reads the text whole when a part does
// not parse or the placeholders are not where it expects them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZORASRV {

inline constexpr char kXmlPieceName[] = "zora-piece";

struct TXmlPieces {
  std::string rest;
  std::vector<std::string_view> pieces;
};

// Cuts every element at depth |depth| (the document element is at 1, its
// children at 2) whose ancestor at depth 2 is the document element's
// |child|-th child element (from 1). Nullopt when the scan gives up, or
// when the text holds the placeholder's name anywhere, in any letter case.
std::optional<TXmlPieces> CutXmlPieces(std::string_view text, size_t child, int depth);

}  // namespace ZORASRV
