// Runs the HTTP stand-in on 127.0.0.1 until interrupted, answering every
// request with 200 and an empty body; with a certificate and key, over TLS;
// with --viewer-asset, as a region's asset capability serving the fixture
// directory's "<uuid>.<type>" files (content type optional):
//   httpstand_server [certificate.pem key.pem]
//   httpstand_server --viewer-asset DIR [CONTENT-TYPE]

#include "httpstandserver.h"
#include "viewerassetscenario.h"

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool viewerAsset = argc >= 3 && std::strcmp(argv[1], "--viewer-asset") == 0;
    httpstand::TlsFiles tls;
    const bool useTls = !viewerAsset && argc == 3;
    if (useTls)
    {
        tls.certificate = argv[1];
        tls.key = argv[2];
    }
    httpstand::Scenario scenario = httpstand::always(httpstand::Reply());
    if (viewerAsset)
    {
        httpstand::ViewerAssetOptions options;
        if (argc >= 4)
        {
            options.contentType = argv[3];
        }
        scenario = httpstand::viewerAsset(argv[2], options);
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    httpstand::Server server(scenario, useTls ? &tls : nullptr);
    std::printf("HTTP stand-in on %s\n", server.url("/").c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
