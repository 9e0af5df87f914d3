#pragma once

// PiecedDocument: a document whose many like elements (a site's accounts)
// are read one at a time: the text is cut (xml_pieces.h), what is left is
// parsed as a Document, and each piece is parsed on its own when the
// reader comes to its placeholder (Element). So reading a site of a
// hundred thousand accounts never holds more than its text and one
// account's nodes, where the whole text parsed at once would take a tree
// of nodes several times its size; and a text beyond kMaxDocumentBytes,
// which no Document takes whole, is read when each part fits.
//
// A reader walks the rest as it would walk the whole document, and passes
// every node it reads an element of through Element. The pieces must be
// met in their order, each once (they are where the reader looks for
// them); a reader that meets one elsewhere (a document shaped otherwise
// than the place assumed) hears PiecesOutOfPlace from Element, and one
// that ends with pieces left finds TookEveryPiece false: either way it
// reads the document again whole (LoadWhole), which then tells what it
// holds as a Document would. A text the scan does not cut is read whole
// from the start.
//
// Nodes of the rest are valid while the object lives and is not loaded
// again; the node Element gives for a piece, until the next Element.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml_document.h"
#include "platform/xml/xml_pieces.h"

namespace platform::xml {

// Thrown by Element for a piece met out of its order.
struct PiecesOutOfPlace {};

class PiecedDocument {
 public:
  PiecedDocument() = default;
  PiecedDocument(const PiecedDocument&) = delete;
  PiecedDocument& operator=(const PiecedDocument&) = delete;

  // One of the program's own files, at most |bound| bytes, its pieces at
  // |place|, reached by |walk|; taken as Document::LoadFile takes a file.
  // False with |error| when it cannot be read, its rest does not parse, or
  // (not cut) it does not parse whole.
  bool LoadFile(const std::string& path, const PiecePlace& place, size_t bound = kMaxPiecedDocumentBytes,
                ParseError* error = nullptr, platform::files::PathWalk walk = platform::files::PathWalk::kOwnFile);
  // A text from the other program, taken as Document::LoadText takes it.
  bool LoadText(std::string text, const PiecePlace& place, ParseError* error = nullptr);
  // Parses the text whole (within kMaxDocumentBytes), its pieces dropped:
  // after a reading that did not take every piece.
  bool LoadWhole(ParseError* error = nullptr);

  Node Root() const { return rest_.Root(); }
  // The element |node| stands for: itself, or, for the placeholder of the
  // next piece, that piece parsed on its own (null when it does not
  // parse). Throws PiecesOutOfPlace for a placeholder out of its order.
  Node Element(const Node& node, ParseError* error = nullptr);
  // The same in two steps, for readers that parse their pieces on several
  // threads: Claim, in the document's order, gives the index of the piece
  // a placeholder stands for (nullopt for any other node; throws
  // PiecesOutOfPlace as Element does); ParsePiece parses one into |into|,
  // from any thread (false, with |error| placed in the whole text, when it
  // does not parse).
  std::optional<size_t> Claim(const Node& node);
  bool ParsePiece(size_t piece, Document& into, ParseError* error = nullptr) const;
  // Every piece was given by Element or Claim, in order (true for a text
  // read whole).
  bool TookEveryPiece() const { return taken_ == pieces_.size(); }
  // The text was cut (false: it was read whole).
  bool CutForTesting() const { return cut_; }

 private:
  bool Load(const PiecePlace& place, ParseError* error);
  bool Parse(Document& into, std::string_view text, ParseError* error) const;
  // |error| of the parse of |piece| (a part of the text), as the position
  // in the whole text.
  void PlaceInText(std::string_view piece, ParseError& error) const;

  std::string text_;
  bool strict_ = false;  // a text from the other program
  bool cut_ = false;
  std::vector<std::string_view> pieces_;
  size_t taken_ = 0;
  Document rest_;
  Document piece_;
};

}  // namespace platform::xml
