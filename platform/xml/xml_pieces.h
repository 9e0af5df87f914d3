#pragma once

// CutPieces: the elements of an XML text that lie at one depth below one
// element of it, cut out of the text, so that a large document is read a
// piece at a time instead of as one tree of nodes (a parsed tree takes
// several times the memory of its text): a site's accounts, in zorad.xml,
// zoradstat.xml and the automation interface's serverSetting text.
//
// What is left (|rest|) is the text with each piece replaced by the empty
// element <zora-piece n="K"/>, K counting the pieces from 0: parsed, it
// has the nodes of the whole text at the same places, with a placeholder
// where each piece was; a piece parsed by itself is the element that was
// there. A scan, not a parser: it follows comments, CDATA sections,
// processing instructions and quoted attribute values, and gives up
// (nullopt) on whatever it does not follow or on a text the parser would
// refuse for its depth alone. The caller still parses each part, and reads
// the text whole when a part does not parse or the placeholders are not
// where its reader looked for them (PiecedDocument does both).
//
// The scan bounds nothing by size: the caller bounds the text, and each
// part is bounded by its own parse (xml_document.h).

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xml {

inline constexpr char kPieceName[] = "zora-piece";

struct Pieces {
  std::string rest;
  std::vector<std::string_view> pieces;
};

// Where the pieces lie: below the element reached from the document element
// through |path| (each number an element child, counted from 1, of the
// element before: {2, 2} is the second child of the second child of the
// document element), the elements at |depth| (the document element is at
// depth 1, its children at 2).
struct PiecePlace {
  std::vector<size_t> path;
  int depth = 0;
};

// Nullopt when the scan gives up, or when the text holds the placeholder's
// name anywhere, in any letter case.
std::optional<Pieces> CutPieces(std::string_view text, const PiecePlace& place);

}  // namespace platform::xml
