#pragma once

// The lines of a configuration element as the program writes them: no
// declaration, no indentation, every line ended by CR LF, flags as "1" or
// "0", every text escaped (Appconf::XmlEscape), a 64-bit value as two
// unsigned 32-bit decimal words, the high word in the element whose name
// ends in "H" and first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZORASRV {

// "<tag>" CR LF and "</tag>" CR LF.
void AppendStartLine(std::string& out, std::string_view tag);
void AppendEndLine(std::string& out, std::string_view tag);
// "<tag>" escaped text "</tag>" CR LF.
void AppendTextLine(std::string& out, std::string_view tag, std::string_view text);
// "<tag>1</tag>" or "<tag>0</tag>", CR LF.
void AppendFlagLine(std::string& out, std::string_view tag, bool flag);
// One line per entry: "<tag>" escaped entry "</tag>" CR LF.
void AppendEntryLines(std::string& out, std::string_view tag,
                      const std::vector<std::string>& entries);
// "<highTag>high</highTag><lowTag>low</lowTag>" CR LF: both words on one
// line.
void AppendWordPairLine(std::string& out, std::string_view highTag, std::string_view lowTag,
                        uint64_t value);
// The same with each word on a line of its own.
void AppendWordPairLines(std::string& out, std::string_view highTag, std::string_view lowTag,
                         uint64_t value);

// The halves of a 64-bit value, and the value with one half replaced.
inline uint32_t HighWord(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
inline uint32_t LowWord(uint64_t value) { return static_cast<uint32_t>(value); }
inline uint64_t WithHighWord(uint64_t value, uint32_t high) {
  return (uint64_t{high} << 32) | LowWord(value);
}
inline uint64_t WithLowWord(uint64_t value, uint32_t low) {
  return (value & 0xFFFFFFFF00000000ull) | low;
}

}  // namespace ZORASRV
