#pragma once

// The passive-mode host: the outside address or host name that PASV replies
// announce (<out_ip> of <passivemode>), and its current IPv4 address.
//
// SetPasvHost is called by the passive-mode configuration reader each time
// it reads a <passivemode> element. A dotted IPv4 text takes effect at once;
// a host name gives no address (0) until a resolver resolves it. Setting the
// text it already holds changes nothing.
//
// Thread safety: all functions may be called from any thread.

#include <cstdint>
#include <string>

namespace ZORAD {

void SetPasvHost(const std::string& host);

// The host text last set (empty: none).
std::string GetPasvHost();

// The address to announce, IPv4 in network byte order; 0 when there is none
// (no host, or a name not resolved yet).
uint32_t GetPasvAddress();

// Stores the address a resolver found for |host|; ignored when the host
// text has changed meanwhile.
void SetPasvAddress(const std::string& host, uint32_t address);

}  // namespace ZORAD
