/*
 * Walks the interface list from getifaddrs and keeps the dotted IPv4 address of each interface
 * that is up. It frees the list, then appends the distinct addresses to the caller's vector.
 */
#include "admin/base/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace ZORASRV {

void ListLocalAddresses(std::vector<std::string>& out) {
  struct ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return;
  std::vector<std::string> found;
  for (struct ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP)) continue;
    const auto* address = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
    // A linear search keeps only the first occurrence, so an address held by two interfaces
    // appears once, in list order.
    if (std::find(found.begin(), found.end(), text) == found.end()) found.emplace_back(text);
  }
  freeifaddrs(interfaces);
  out.insert(out.end(), found.begin(), found.end());
}

}  // namespace ZORASRV
