#pragma once

// The test grid: the simulator stand-in and the capability server started
// and stopped together, and the one line that tells a caller where they
// listen.

#include "testgridcapserver.h"
#include "testgridsimulator.h"

#include <string>

namespace testgrid
{
struct TestGridOptions
{
    SimulatorOptions simulator;
    CapServerOptions caps;
};

// The line printed once both sides listen:
// "testgrid ready udp=<port> http=<port> seed=<url>".
std::string startup_line(std::uint16_t udp_port, std::uint16_t http_port, const std::string& seed_url);
// Reads the ports back from that line; false for any other line.
bool parse_startup_line(const std::string& line, std::uint16_t& udp_port, std::uint16_t& http_port);

class TestGrid
{
public:
    explicit TestGrid(TestGridOptions options);
    ~TestGrid();
    TestGrid(const TestGrid&) = delete;
    TestGrid& operator=(const TestGrid&) = delete;

    // Both sides, or neither (false, with the reason in error()).
    bool start();
    void stop();
    const std::string& error() const { return mError; }

    Simulator& simulator() { return mSimulator; }
    CapServer& caps() { return mCaps; }
    std::string startupLine() const;

private:
    Simulator mSimulator;
    CapServer mCaps;
    std::string mError;
};
} // namespace testgrid
