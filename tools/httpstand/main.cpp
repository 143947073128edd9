// Runs the HTTP stand-in on 127.0.0.1 until interrupted, answering every
// request with 200 and an empty body; with a certificate and key, over TLS:
//   httpstand_server [certificate.pem key.pem]

#include "httpstandserver.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    httpstand::TlsFiles tls;
    if (argc == 3)
    {
        tls.certificate = argv[1];
        tls.key = argv[2];
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    httpstand::Server server(httpstand::always(httpstand::Reply()), argc == 3 ? &tls : nullptr);
    std::printf("HTTP stand-in on %s\n", server.url("/").c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
