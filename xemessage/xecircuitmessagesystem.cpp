#include "xecircuitmessagesystem.h"

#include "xetimer.h"

namespace
{
XeCircuitMessageSystem* sSystem = nullptr;
} // namespace

void set_circuit_message_system(XeCircuitMessageSystem* system)
{
    sSystem = system;
}

XeCircuitMessageSystem* get_circuit_message_system()
{
    return sSystem;
}

double getMessageTimeSeconds(bool update)
{
    if (sSystem)
    {
        return sSystem->getMessageTimeSeconds(update);
    }
    return static_cast<double>(XeTimer::totalMicroseconds()) * 0.000001;
}

std::uint64_t getMessageTimeUsecs(bool update)
{
    if (sSystem)
    {
        return sSystem->getMessageTimeUsecs(update);
    }
    return XeTimer::totalMicroseconds();
}
