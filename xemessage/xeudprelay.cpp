#include "xeudprelay.h"

namespace
{
XeUDPRelay::ActiveFunction sIsActive = nullptr;
XeUDPRelay::HostFunction sRelayHost = nullptr;
} // namespace

namespace XeUDPRelay
{
void install(ActiveFunction is_active, HostFunction relay_host)
{
    if (is_active == nullptr || relay_host == nullptr)
    {
        sIsActive = nullptr;
        sRelayHost = nullptr;
        return;
    }
    sIsActive = is_active;
    sRelayHost = relay_host;
}

bool isUDPRelayActive()
{
    return sIsActive != nullptr && sIsActive();
}

XeHost getUDPRelayHost()
{
    return isUDPRelayActive() ? sRelayHost() : XeHost();
}
} // namespace XeUDPRelay
