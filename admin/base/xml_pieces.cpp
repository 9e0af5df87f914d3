/*
 * Hands the text to the shared platform cutter, placed by one child index and one depth.
 */
#include "admin/base/xml_pieces.h"

namespace ZORASRV {

std::optional<TXmlPieces> CutXmlPieces(std::string_view text, size_t child, int depth) {
  return platform::xml::CutPieces(text, platform::xml::PiecePlace{{child}, depth});
}

}  // namespace ZORASRV
