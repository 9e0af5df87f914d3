#pragma once

// The engine's documents and its automation arrays keep every 64-bit counter
// as two 32-bit words, the high word first. In a document the pair is two
// elements on one line: "<nameH>high</nameH><name>low</name>\r\n".

#include <cstdint>
#include <string>
#include <string_view>

namespace ZORAD {

constexpr uint32_t HighWord(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
constexpr uint32_t LowWord(uint64_t value) { return static_cast<uint32_t>(value); }
constexpr uint64_t JoinWords(uint32_t high, uint32_t low) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

// "<nameH>%u</nameH><name>%u</name>\r\n"
std::string FormatCounterPair(std::string_view name, uint64_t value);

}  // namespace ZORAD
