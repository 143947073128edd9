#include "xecircuitmessagesystem.h"

#include "xetimer.h"

namespace
{
XeCircuitMessageSystem* sProcessSystem = nullptr;
// A thread that runs a message system of its own (a simulator stand-in in
// the same process as the viewer's system) keeps its seam here instead.
thread_local bool tThreadBound = false;
thread_local XeCircuitMessageSystem* tThreadSystem = nullptr;

XeCircuitMessageSystem*& slot()
{
    return tThreadBound ? tThreadSystem : sProcessSystem;
}
} // namespace

void set_circuit_message_system(XeCircuitMessageSystem* system)
{
    slot() = system;
}

XeCircuitMessageSystem* get_circuit_message_system()
{
    return slot();
}

void bind_thread_circuit_message_system(bool bound)
{
    tThreadBound = bound;
    tThreadSystem = nullptr;
}

double getMessageTimeSeconds(bool update)
{
    if (XeCircuitMessageSystem* system = slot())
    {
        return system->getMessageTimeSeconds(update);
    }
    return static_cast<double>(XeTimer::totalMicroseconds()) * 0.000001;
}

std::uint64_t getMessageTimeUsecs(bool update)
{
    if (XeCircuitMessageSystem* system = slot())
    {
        return system->getMessageTimeUsecs(update);
    }
    return XeTimer::totalMicroseconds();
}
