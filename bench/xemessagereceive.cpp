// The UDP receive path: datagrams per second from a loopback sender through
// the socket, the packet ring, the header checks and the template decode to
// a registered handler, beside a bare recvfrom loop on the same kind of
// socket, the floor any receive pays. Compare the two rates from one run.
#include "message_prehash.h"
#include "xeapr.h"
#include "xemessagechecklock.h"
#include "xemessagesystem.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace
{
// flags 0, id 1, no extra header, StartPingCheck with ping 7 and oldest
// unacked 5.
const unsigned char kDatagram[] = {0x00, 0, 0, 0, 1, 0, 0x01, 7, 0, 0, 0, 5};

std::int64_t sHandled = 0;
void countHandled(XeMessageSystem*, void**)
{
    ++sHandled;
}

sockaddr_in loopbackTo(std::uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    return to;
}

void BM_BareRecvfrom(benchmark::State& state)
{
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at = loopbackTo(0);
    ::bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    socklen_t length = sizeof(at);
    ::getsockname(receiver, reinterpret_cast<sockaddr*>(&at), &length);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    char buffer[8192];
    for (auto _ : state)
    {
        ::sendto(sender, kDatagram, sizeof(kDatagram), 0, reinterpret_cast<sockaddr*>(&at), sizeof(at));
        sockaddr_in from{};
        socklen_t from_length = sizeof(from);
        benchmark::DoNotOptimize(
            ::recvfrom(receiver, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &from_length));
    }
    state.SetItemsProcessed(state.iterations());
    ::close(sender);
    ::close(receiver);
}
BENCHMARK(BM_BareRecvfrom);

void BM_ReceiveLoopToHandler(benchmark::State& state)
{
    if (!xe_apr_is_ready())
    {
        xe_init_apr();
    }
    if (!start_messaging_system(XE_MESSAGE_TEMPLATE, 0, 1, 0, 0, false, "", nullptr, false))
    {
        state.SkipWithError("message system did not start");
        return;
    }
    XeMessageSystem* system = gMessageSystem;
    system->setRejectOffCircuit(false);
    system->setHandlerFuncFast(_PREHASH_StartPingCheck, countHandled);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopbackTo(static_cast<std::uint16_t>(system->getReceivePort()));
    sHandled = 0;
    {
        XeMessageCheckLock lock(system);
        for (auto _ : state)
        {
            ::sendto(sender, kDatagram, sizeof(kDatagram), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            benchmark::DoNotOptimize(XeMessageSystem::checkMessagesAndPump(lock, nullptr));
        }
    }
    if (sHandled != static_cast<std::int64_t>(state.iterations()))
    {
        state.SkipWithError("not every datagram reached the handler");
    }
    state.SetItemsProcessed(state.iterations());
    ::close(sender);
    end_messaging_system(false);
}
BENCHMARK(BM_ReceiveLoopToHandler);
} // namespace
