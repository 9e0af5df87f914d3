/*
 * Cuts a loaded text into pieces and parses what is left as rest_; each piece is then claimed in
 * order and parsed into a Document of its own. When the text is not cut, or its rest does not
 * parse, the whole text is parsed instead. strict_, set by the loader that was called, decides
 * whether every later parse uses LoadText or LoadFileText.
 */
#include "platform/xml/pieced_document.h"

#include <optional>
#include <utility>

#include "platform/files/bounded_read.h"

namespace platform::xml {

bool PiecedDocument::LoadFile(const std::string& path, const PiecePlace& place, size_t bound, ParseError* error,
                              platform::files::PathWalk walk) {
  strict_ = false;
  text_.clear();
  if (!ReadDocumentFile(path, bound, text_, error, walk)) {
    // The pieces go with the failed read, so TookEveryPiece holds and no view outlives the cleared
    // text.
    pieces_.clear();
    taken_ = 0;
    cut_ = false;
    return false;
  }
  return Load(place, error);
}

bool PiecedDocument::LoadText(std::string text, const PiecePlace& place, ParseError* error) {
  strict_ = true;
  text_ = std::move(text);
  return Load(place, error);
}

bool PiecedDocument::Load(const PiecePlace& place, ParseError* error) {
  pieces_.clear();
  taken_ = 0;
  std::optional<Pieces> cut = CutPieces(text_, place);
  cut_ = cut.has_value();
  if (!cut_) return LoadWhole(error);
  pieces_ = std::move(cut->pieces);
  if (Parse(rest_, cut->rest, error)) return true;
  // Told as the whole text says it: where in the document, not in the rest.
  return LoadWhole(error);
}

bool PiecedDocument::LoadWhole(ParseError* error) {
  pieces_.clear();
  taken_ = 0;
  cut_ = false;
  if (text_.size() > kMaxDocumentBytes) {
    // Read whole, its tree would take several times its size.
    if (error) *error = ParseError{0, 0, "a document " + platform::files::TooLargeText(kMaxDocumentBytes)};
    // Empties rest_, so Root is null after the refusal.
    rest_.LoadFileText("");
    return false;
  }
  return Parse(rest_, text_, error);
}

bool PiecedDocument::Parse(Document& into, std::string_view text, ParseError* error) const {
  return strict_ ? into.LoadText(text, error) : into.LoadFileText(text, error);
}

Node PiecedDocument::Element(const Node& node, ParseError* error) {
  const std::optional<size_t> piece = Claim(node);
  if (!piece) return node;
  return ParsePiece(*piece, piece_, error) ? piece_.Root() : Node();
}

std::optional<size_t> PiecedDocument::Claim(const Node& node) {
  if (!cut_ || !node.NameIs(kPieceName)) return std::nullopt;
  // The n attribute must equal the count taken so far: with pieces 0, 1 and 2, meeting n="1" first
  // throws, since taken_ is 0.
  if (taken_ >= pieces_.size() || node.Attribute("n") != std::to_string(taken_)) throw PiecesOutOfPlace();
  return taken_++;
}

bool PiecedDocument::ParsePiece(size_t piece, Document& into, ParseError* error) const {
  if (piece >= pieces_.size()) {
    if (error) *error = ParseError{0, 0, "no such piece"};
    return false;
  }
  if (Parse(into, pieces_[piece], error)) return true;
  if (error) PlaceInText(pieces_[piece], *error);
  return false;
}

void PiecedDocument::PlaceInText(std::string_view piece, ParseError& error) const {
  // A position in the piece, told as the position in the whole text.
  if (error.line <= 0) return;
  // A piece is a view into text_, so its distance from text_.data() is its offset in the whole
  // text.
  const std::string_view before(text_.data(), static_cast<size_t>(piece.data() - text_.data()));
  const size_t lineStart = before.rfind('\n');
  // Only a first-line error moves its column, by the characters from the last newline up to the
  // piece: a piece 5 characters in turns column 3 into 8.
  if (error.line == 1) error.column += static_cast<int>(before.size() - (lineStart == std::string_view::npos ? 0 : lineStart + 1));
  for (char c : before)
    if (c == '\n') ++error.line;
}

}  // namespace platform::xml
