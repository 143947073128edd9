// The test grid as a program: a simulator and capability stand-in on
// 127.0.0.1 that prints where it listens and runs until SIGINT, SIGTERM or
// a POST to "/testgrid/stop".

#include "testgrid.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace
{
void usage()
{
    std::cerr << "usage: testgrid_server [--udp-port N] [--http-port N] [--template FILE]\n"
                 "                       [--event-timeout SECONDS] [--circuit-timeout SECONDS]\n"
                 "                       [--drop-percentage P]\n"
                 "Ports default to 0 (chosen by the system); both are printed on start-up.\n";
}

bool parseNumber(const char* text, double low, double high, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out >= low && out <= high;
}
} // namespace

int main(int argc, char** argv)
{
    testgrid::TestGridOptions options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            usage();
            return 0;
        }
        if (i + 1 >= argc)
        {
            usage();
            return 2;
        }
        const char* value = argv[++i];
        double number = 0.0;
        if (arg == "--template")
        {
            options.simulator.templatePath = value;
        }
        else if (arg == "--udp-port" && parseNumber(value, 0, 65535, number))
        {
            options.simulator.port = static_cast<std::uint16_t>(number);
        }
        else if (arg == "--http-port" && parseNumber(value, 0, 65535, number))
        {
            options.caps.port = static_cast<std::uint16_t>(number);
        }
        else if (arg == "--event-timeout" && parseNumber(value, 0.01, 3600, number))
        {
            options.caps.eventQueueTimeout = static_cast<float>(number);
        }
        else if (arg == "--circuit-timeout" && parseNumber(value, 0.01, 3600, number))
        {
            options.simulator.circuitTimeout = static_cast<float>(number);
        }
        else if (arg == "--drop-percentage" && parseNumber(value, 0, 100, number))
        {
            options.simulator.dropPercentage = static_cast<float>(number);
        }
        else
        {
            std::cerr << "testgrid_server: bad argument " << arg << " " << value << "\n";
            usage();
            return 2;
        }
    }

    // Every thread started from here on leaves the stop signals to sigwait.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // A closed standard output must not end the grid before its clean stop.
    std::signal(SIGPIPE, SIG_IGN);

    testgrid::TestGrid grid(options);
    grid.caps().setStopRequestHandler([] { ::kill(::getpid(), SIGTERM); });
    if (!grid.start())
    {
        std::cerr << "testgrid_server: " << grid.error() << "\n";
        return 1;
    }
    std::cout << grid.startupLine() << std::endl;

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    grid.stop();
    std::cout << "testgrid stopped" << std::endl;
    return 0;
}
