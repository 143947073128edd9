// Runs the SOCKS 5 stand-in on 127.0.0.1 until interrupted:
//   socks5stand_server [user password]
// With credentials it chooses user name and password authentication.

#include "socks5standserver.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    socks5stand::Script script;
    if (argc == 3)
    {
        script.chooseMethod = 0x02;
        script.user = argv[1];
        script.password = argv[2];
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    socks5stand::Server server(script);
    std::printf("SOCKS 5 on 127.0.0.1:%u, UDP relay on port %u\n", server.port(), server.relayPort());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
