/*
 * Writes a 64-bit counter as high and low 32-bit words in two elements: value 4294967301 under "x"
 * gives <xH>1</xH><x>5</x> and a CRLF.
 */
#include "engine/state/counter_pair.h"

namespace ZORAD {

std::string FormatCounterPair(std::string_view name, uint64_t value) {
  std::string out;
  out.reserve(2 * name.size() + 32);
  out.append("<").append(name).append("H>").append(std::to_string(HighWord(value)));
  out.append("</").append(name).append("H>");
  out.append("<").append(name).append(">").append(std::to_string(LowWord(value)));
  out.append("</").append(name).append(">\r\n");
  return out;
}

}  // namespace ZORAD
