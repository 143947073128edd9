#include "xesimpleton.h"

#include "xeerror.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

class RenderThread : public XeSimpleton<RenderThread>
{
public:
    RenderThread(std::string name, int lanes) : mName(std::move(name)), mLanes(lanes) { ++sLive; }
    ~RenderThread() override { --sLive; }
    std::string mName;
    int mLanes;
    static inline int sLive = 0;
};

TEST(XeSimpleton, LivesExactlyBetweenCreateAndDelete)
{
    EXPECT_EQ(RenderThread::getInstance(), nullptr);
    EXPECT_FALSE(RenderThread::instanceExists());

    RenderThread* created = RenderThread::createInstance("gl", 3);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(RenderThread::getInstance(), created);
    EXPECT_EQ(created->mName, "gl");
    EXPECT_EQ(created->mLanes, 3);
    EXPECT_EQ(RenderThread::sLive, 1);

    RenderThread::deleteSingleton();
    EXPECT_EQ(RenderThread::getInstance(), nullptr);
    EXPECT_EQ(RenderThread::sLive, 0);
    RenderThread::deleteSingleton(); // nothing left to delete

    // It can be created again after deletion.
    RenderThread::createInstance("again", 1);
    EXPECT_EQ(RenderThread::getInstance()->mName, "again");
    RenderThread::deleteSingleton();
}

TEST(XeSimpletonDeathTest, SecondCreationIsFatal)
{
    const auto createTwice = [] {
        XeError::setFatalHook([](const std::string& message) { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
        RenderThread::createInstance("first", 1);
        RenderThread::createInstance("second", 1);
    };
    EXPECT_DEATH(createTwice(), "fatal: Tried to create singleton .*RenderThread twice!");
}

} // namespace
