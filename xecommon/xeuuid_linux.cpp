// Platform pieces of the id generator: adapter addresses, the system clock in
// 100 ns units and the process id.

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "xeuuid_platform.h"

int xe_uuid_node_id(unsigned char* node_id)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return 0;
    }
    int found = 0;
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next)
    {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET ||
            (ifa->ifa_flags & IFF_LOOPBACK))
        {
            continue;
        }
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
        if (ll->sll_halen != 6)
        {
            continue;
        }
        static const unsigned char zeros[6] = {};
        if (std::memcmp(ll->sll_addr, zeros, 6) == 0)
        {
            continue;
        }
        // Every answering adapter is copied in turn: the last one wins.
        std::memcpy(node_id, ll->sll_addr, 6);
        found = 1;
    }
    freeifaddrs(list);
    return found;
}

std::uint64_t xe_uuid_system_time_1601()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // 100 ns units since 1601-01-01, the epoch of the original file-time clock.
    constexpr std::uint64_t kUnixEpochIn1601 = 116444736000000000ull;
    return static_cast<std::uint64_t>(ts.tv_sec) * 10000000ull +
           static_cast<std::uint64_t>(ts.tv_nsec) / 100 + kUnixEpochIn1601;
}

std::uint32_t xe_uuid_process_id()
{
    return static_cast<std::uint32_t>(getpid());
}
