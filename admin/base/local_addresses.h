#pragma once

// The local machine's IPv4 addresses, for the address pick lists of the
// server dialogs and the server wizard.

#include <string>
#include <vector>

namespace ZORASRV {

// Appends to |out| (not cleared first) the dotted IPv4 address of every
// network interface that is up, loopback included, in the order the system
// lists them, each address once. Nothing when the interfaces cannot be read.
void ListLocalAddresses(std::vector<std::string>& out);

}  // namespace ZORASRV
