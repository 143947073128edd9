#include "testgridfixture.h"

#include "viewerside.h"

#include "xetestwait.h"

#include <gtest/gtest.h>

using namespace testgrid;

TEST(StartupLine, RoundTripsAndRefusesOtherLines)
{
    std::uint16_t udp = 0;
    std::uint16_t http = 0;
    ASSERT_TRUE(parse_startup_line(startup_line(13001, 8080, "http://127.0.0.1:8080/cap/seed"), udp, http));
    EXPECT_EQ(udp, 13001);
    EXPECT_EQ(http, 8080);
    for (const char* line : {"", "testgrid ready", "testgrid ready udp=0 http=1", "testgrid ready udp=70000 http=1",
                             "testgrid ready udp=x http=1", "other ready udp=1 http=1"})
    {
        EXPECT_FALSE(parse_startup_line(line, udp, http)) << line;
    }
}

// The program started from its command line, driven from this process the
// way a viewer would: a circuit with pings, then events over HTTP.
class ChildGrid : public testing::TestWithParam<bool>
{
};

TEST_P(ChildGrid, ServesAViewerAndStopsCleanly)
{
    const bool by_request = GetParam();
    auto grid = TestGridFixture::startChild({"--event-timeout", "0.2"});
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->grid(), nullptr);

    viewerside::Viewer viewer;
    const XeUUID session("11111111-2222-3333-4444-555555555555");
    viewer.useCircuitCode(grid->simulatorHost(), 77, session, session);
    ASSERT_TRUE(waitFor(
        [&]
        {
            viewer.frame();
            return viewer.unacked(grid->simulatorHost()) == 0 && viewer.pingReplies > 0;
        }));

    ASSERT_TRUE(grid->queueEvent("Hello", XeSD(5)));
    XeSD ack = XeSD::newMap();
    ack["done"] = false;
    XeSD reply;
    ASSERT_EQ(post_xml(grid->httpPort(), CapServer::EVENT_QUEUE_PATH, ack, &reply), 200);
    EXPECT_EQ(reply.at("events").at(0).at("message").toString(), "Hello");
    EXPECT_EQ(reply.at("events").at(0).at("body").toInteger(), 5);

    EXPECT_TRUE(grid->stop(by_request));
}

INSTANTIATE_TEST_SUITE_P(StopBySignalOrRequest, ChildGrid, testing::Bool());

TEST(ChildGrid, ABadArgumentStartsNothing)
{
    EXPECT_EQ(TestGridFixture::startChild({"--udp-port", "not-a-port"}), nullptr);
}

TEST(InProcessGrid, GivesTheAddressesOfBothSides)
{
    auto grid = TestGridFixture::startInProcess(TestGridOptions{});
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->grid(), nullptr);
    EXPECT_EQ(grid->simulatorHost().getPort(), grid->grid()->simulator().port());
    EXPECT_EQ(grid->seedUrl(), grid->grid()->caps().seedUrl());
    EXPECT_TRUE(grid->queueEvent("Hello", XeSD()));
    EXPECT_TRUE(waitFor([&] { return grid->grid()->caps().stats().eventsWaiting == 1; }));
    EXPECT_TRUE(grid->stop());
}
