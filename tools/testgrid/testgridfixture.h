#pragma once

// A test grid for any test: started in the test's own process or as a child
// process running the testgrid_server program, with the addresses the
// viewer-side libraries are pointed at, and a clean stop.

#include "testgrid.h"
#include "xehost.h"
#include "xesd.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testgrid
{
class TestGridFixture
{
public:
    // In this process; null (with the reason logged) when it cannot start.
    static std::unique_ptr<TestGridFixture> startInProcess(TestGridOptions options);
    // testgrid_server with these extra arguments; null when it does not
    // print its start-up line.
    static std::unique_ptr<TestGridFixture> startChild(const std::vector<std::string>& arguments = {});

    ~TestGridFixture();
    TestGridFixture(const TestGridFixture&) = delete;
    TestGridFixture& operator=(const TestGridFixture&) = delete;

    XeHost simulatorHost() const;
    std::uint16_t udpPort() const { return mUdpPort; }
    std::uint16_t httpPort() const { return mHttpPort; }
    std::string url(const std::string& path) const;
    std::string seedUrl() const { return url(CapServer::SEED_PATH); }
    std::string eventQueueUrl() const { return url(CapServer::EVENT_QUEUE_PATH); }

    // Queues an event: directly in process, through "/testgrid/event" in a
    // child; false when that request failed.
    bool queueEvent(const std::string& message, const XeSD& body);

    // The grid itself; null for a child process.
    TestGrid* grid() { return mGrid.get(); }

    // Stops the grid: in process at once; a child by SIGTERM (or by the
    // stop request when asked) and waited for. True when a child ended with
    // status 0 (always true in process).
    bool stop(bool by_request = false);

private:
    TestGridFixture() = default;

    std::unique_ptr<TestGrid> mGrid;
    pid_t mChild = -1;
    int mOutput = -1;
    std::uint16_t mUdpPort = 0;
    std::uint16_t mHttpPort = 0;
};

// A blocking POST of the body as XML to the URL's path on 127.0.0.1 (for the
// fixture's control requests and for tests); the status, or 0 when the
// exchange failed. The reply body goes to *reply when given.
int post_xml(std::uint16_t port, const std::string& path, const XeSD& body, XeSD* reply = nullptr);
} // namespace testgrid
