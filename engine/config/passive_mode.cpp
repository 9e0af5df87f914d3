/*
 * Holds the passive-mode settings as one State behind a mutex. Load and LoadDefaults build a
 * complete State and Install it in one step, while readers such as Save and NextPort take a
 * Snapshot copy and work on it unlocked. NextPort draws ports from a per-thread block of kernel
 * random numbers and rejects the top partial span, so each port of the range is equally likely.
 * Load also sets the shared passive host from <out_ip>.
 */
#include "engine/config/passive_mode.h"

#include <stdlib.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "engine/base/engine_util.h"
#include "engine/base/ipv4_text.h"
#include "engine/base/leaf_reader.h"
#include "engine/base/pasv_resolver.h"

namespace ZORAD {
namespace {

// A number below |bound| from the kernel's random numbers, fetched a block
// at a time so that one system call serves many ports; no client can learn
// the next port from the ports it was given. Uniform: a draw from the
// incomplete last span is drawn again.
uint32_t RandomBelow(uint32_t bound) {
  thread_local std::array<uint32_t, 64> block;
  thread_local size_t left = 0;
  // The largest multiple of |bound| not above UINT32_MAX. For bound 1001 (the default range) that
  // is 4294966676, so the 620 draws from there upward are drawn again.
  const uint32_t spans = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    if (left == 0) {
      if (::getrandom(block.data(), sizeof block, 0) != static_cast<ssize_t>(sizeof block)) {
        // When getrandom does not fill the whole block, arc4random_uniform is used instead; |left|
        // stays 0, so the next call tries getrandom again.
        return ::arc4random_uniform(bound);
      }
      left = block.size();
    }
    const uint32_t drawn = block[--left];
    if (drawn < spans) return drawn % bound;
  }
}

// 0 (no fixed address) for a text that is not an address, and for
// 255.255.255.255, which the conversion cannot tell from a failure.
uint32_t ConfiguredAddress(const std::string& text) {
  const uint32_t address = ParseDottedAddress(text);
  return address == 0xFFFFFFFFu ? 0 : address;
}

}  // namespace

// Copies from a Snapshot taken under |other|'s lock; the new object gets its own fresh mutex.
CPassiveMode::CPassiveMode(const CPassiveMode& other) : CConfUnit(), state_(other.Snapshot()) {}

CPassiveMode& CPassiveMode::operator=(const CPassiveMode& other) {
  if (this != &other) Install(other.Snapshot());
  return *this;
}

CPassiveMode::State CPassiveMode::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void CPassiveMode::Install(State state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

void CPassiveMode::Load(const XmlNode& element) {
  State loaded;
  if (element.FirstChild()) {
    CLeafReader reader(element);
    Settings& s = loaded.settings;
    reader.ReadUInt("port_begin", s.portBegin);
    reader.ReadUInt("port_end", s.portEnd);
    std::string text;
    if (reader.ReadText("ip", text)) s.ip = ConfiguredAddress(text);
    reader.ReadText("out_ip", s.outIp);
    // This runs for every element that has children, so an element without <out_ip> sets the
    // passive host to the empty text.
    SetPasvHost(s.outIp);
    text.clear();
    if (reader.ReadText("ignoreout_ip", text)) s.ignoreOutIp.Parse(text);
  }
  Install(std::move(loaded));
}

void CPassiveMode::LoadDefaults() { Install(State()); }

std::string CPassiveMode::Save() const {
  const Settings s = Snapshot().settings;
  std::string text = "<passivemode>\r\n<port_begin>" + std::to_string(s.portBegin) + "</port_begin>\r\n<port_end>" +
                     std::to_string(s.portEnd) + "</port_end>\r\n<ip>" + FormatDottedAddress(s.ip) + "</ip>\r\n<out_ip>";
  text += EngineUtil::XmlEscape(s.outIp);
  text += "</out_ip>\r\n<ignoreout_ip>";
  text += EngineUtil::XmlEscape(s.ignoreOutIp.GetText());
  text += "</ignoreout_ip>\r\n</passivemode>\r\n";
  return text;
}

uint16_t CPassiveMode::NextPort() {
  const Settings s = Snapshot().settings;
  // Ports above 65535 are clipped: begin 65530 and end 70000 give bound 6, and ports 65530 to
  // 65535.
  const uint32_t last = std::min<uint32_t>(s.portEnd, 0xFFFF);
  // This also covers port_end below port_begin (3000 and 2000 give 3000), and it keeps
  // RandomBelow's bound at 2 or more.
  if (s.portBegin >= last) return static_cast<uint16_t>(s.portBegin);
  return static_cast<uint16_t>(s.portBegin + RandomBelow(last - s.portBegin + 1));
}

uint32_t CPassiveMode::GetPortBeginForTesting() const {
  std::lock_guard lock(mutex_);
  return state_.settings.portBegin;
}

uint32_t CPassiveMode::GetPortEndForTesting() const {
  std::lock_guard lock(mutex_);
  return state_.settings.portEnd;
}

uint32_t CPassiveMode::GetIp() const {
  std::lock_guard lock(mutex_);
  return state_.settings.ip;
}

std::string CPassiveMode::GetOutIpForTesting() const {
  std::lock_guard lock(mutex_);
  return state_.settings.outIp;
}

CIpNet CPassiveMode::GetIgnoreOutIpForTesting() const {
  std::lock_guard lock(mutex_);
  return state_.settings.ignoreOutIp;
}

bool CPassiveMode::IsIgnoreOutClient(uint32_t client) const {
  std::lock_guard lock(mutex_);
  return state_.settings.ignoreOutIp.Matches(client);
}

}  // namespace ZORAD
