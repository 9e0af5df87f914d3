#pragma once

// CutXmlPieces: the elements of an XML text that lie at one depth inside
// one child element of the document element, cut out of the text, so that
// a large document is read a piece at a time instead of as one tree of
// nodes (platform/xml/xml_pieces.h, which both programs' readers share:
// what it leaves, what it gives up on).

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/xml/xml_pieces.h"

namespace ZORASRV {

inline constexpr const char* kXmlPieceName = platform::xml::kPieceName;

using TXmlPieces = platform::xml::Pieces;

// Cuts every element at depth |depth| (the document element is at 1, its
// children at 2) whose ancestor at depth 2 is the document element's
// |child|-th child element (from 1). Nullopt when the scan gives up, or
// when the text holds the placeholder's name anywhere, in any letter case.
std::optional<TXmlPieces> CutXmlPieces(std::string_view text, size_t child, int depth);

}  // namespace ZORASRV
