#include "testgrid.h"

#include <sstream>

namespace testgrid
{
std::string startup_line(std::uint16_t udp_port, std::uint16_t http_port, const std::string& seed_url)
{
    return "testgrid ready udp=" + std::to_string(udp_port) + " http=" + std::to_string(http_port) +
           " seed=" + seed_url;
}

bool parse_startup_line(const std::string& line, std::uint16_t& udp_port, std::uint16_t& http_port)
{
    std::istringstream in(line);
    std::string first;
    std::string second;
    std::string udp;
    std::string tcp;
    in >> first >> second >> udp >> tcp;
    if (first != "testgrid" || second != "ready" || !udp.starts_with("udp=") || !tcp.starts_with("http="))
    {
        return false;
    }
    try
    {
        const unsigned long u = std::stoul(udp.substr(4));
        const unsigned long h = std::stoul(tcp.substr(5));
        if (u == 0 || u > 65535 || h == 0 || h > 65535)
        {
            return false;
        }
        udp_port = static_cast<std::uint16_t>(u);
        http_port = static_cast<std::uint16_t>(h);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

TestGrid::TestGrid(TestGridOptions options)
    : mSimulator(std::move(options.simulator)), mCaps(std::move(options.caps))
{
}

TestGrid::~TestGrid()
{
    stop();
}

bool TestGrid::start()
{
    if (!mSimulator.start())
    {
        mError = mSimulator.error();
        return false;
    }
    if (!mCaps.start())
    {
        mError = "cannot listen for HTTP on 127.0.0.1:" + std::to_string(mCaps.port());
        mSimulator.stop();
        return false;
    }
    return true;
}

void TestGrid::stop()
{
    mCaps.stop();
    mSimulator.stop();
}

std::string TestGrid::startupLine() const
{
    return startup_line(mSimulator.port(), mCaps.port(), mCaps.seedUrl());
}
} // namespace testgrid
