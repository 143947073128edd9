#pragma once

// Whether datagrams go through a SOCKS 5 UDP relay, and to which host.
//
// The SOCKS 5 proxy client (XeProxy) owns this state; it installs its two
// questions here when it is created and removes them when it goes, so the
// packet layer never creates the proxy singleton itself. Until something is
// installed, no relay is active and datagrams go straight to their hosts.

#include "xehost.h"

namespace XeUDPRelay
{
using ActiveFunction = bool (*)();
using HostFunction = XeHost (*)();

// Installs the proxy client's two questions; null for either removes both.
void install(ActiveFunction is_active, HostFunction relay_host);

// True while a SOCKS 5 UDP relay is in use.
bool isUDPRelayActive();
// The relay's UDP host; invalid when no relay is active.
XeHost getUDPRelayHost();
} // namespace XeUDPRelay
