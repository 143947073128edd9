#include "xeinitdestroyclass.h"

#include "xelogcapture.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

std::vector<std::string>& calls()
{
    static std::vector<std::string> sCalls;
    return sCalls;
}

// Registered in this order by deriving alone: no object of either is made.
class InitProbeFirst : public XeInitClass<InitProbeFirst>, public XeDestroyClass<InitProbeFirst>
{
public:
    static void initClass() { calls().push_back("first init"); }
    static void destroyClass() { calls().push_back("first destroy"); }
};

class InitProbeSecond : public XeInitClass<InitProbeSecond>
{
public:
    static void initClass() { calls().push_back("second init"); }
};

class CallbackRegistryTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        settings().defaultLevel = XeError::LEVEL_DEBUG;
        mCapture->setAllFields(true);
        calls().clear();
    }

    // A callback that notes the newest record at its call, then itself.
    std::function<void()> tracing(const std::string& name)
    {
        return [this, name] {
            const std::vector<std::string> seen = messages();
            mTrace.push_back(seen.empty() ? "(no record)" : seen.back());
            mTrace.push_back(name);
        };
    }

    std::vector<std::string> mTrace;
};

} // namespace

TEST_F(CallbackRegistryTest, FiresInRegistrationOrderEachAfterItsRecord)
{
    XeCallbackRegistry registry;
    registry.addCallback("Alpha::initClass", tracing("alpha ran"));
    registry.addCallback("Beta::initClass", tracing("beta ran"));
    registry.fireCallbacks();
    EXPECT_EQ(mTrace, (std::vector<std::string>{"calling Alpha::initClass()", "alpha ran",
                                                 "calling Beta::initClass()", "beta ran"}));
    ASSERT_EQ(mCapture->mRecords.size(), 2u);
    for (const auto& [level, record] : mCapture->mRecords)
    {
        EXPECT_EQ(level, XeError::LEVEL_INFO);
        EXPECT_NE(record.find("#XeInitDestroyClass#"), std::string::npos) << record;
    }
}

TEST_F(CallbackRegistryTest, EmptyRegistryFiresNothingAndWritesNothing)
{
    XeCallbackRegistry registry;
    registry.fireCallbacks();
    EXPECT_TRUE(mCapture->mRecords.empty());
}

TEST_F(CallbackRegistryTest, FailureEndsThePassAndReachesTheCaller)
{
    XeCallbackRegistry throwing;
    throwing.addCallback("Bad::initClass", [] { throw std::runtime_error("no settings"); });
    throwing.addCallback("Later::initClass", [] { calls().push_back("later"); });
    EXPECT_THROW(throwing.fireCallbacks(), std::runtime_error);

    XeCallbackRegistry empty;
    empty.addCallback("Empty::initClass", XeCallbackRegistry::callback_t());
    empty.addCallback("Later::initClass", [] { calls().push_back("later"); });
    EXPECT_THROW(empty.fireCallbacks(), std::bad_function_call);

    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(messages(), (std::vector<std::string>{"calling Bad::initClass()", "calling Empty::initClass()"}));
}

TEST_F(CallbackRegistryTest, DerivingRegistersWithTheClassListsAtStartUp)
{
    if (!XeInitClassList::isInitialized() || !XeDestroyClassList::isInitialized())
    {
        // Only when every test runs in one process: another one has deleted
        // every singleton, the registrations with them.
        GTEST_SKIP() << "the class lists were deleted by an earlier test";
    }
    XeInitClassList::getInstance()->fireCallbacks();
    EXPECT_EQ(calls(), (std::vector<std::string>{"first init", "second init"}));
    const std::vector<std::string> records = messages();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find("InitProbeFirst::initClass()"), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("InitProbeSecond::initClass()"), std::string::npos) << records[1];

    calls().clear();
    XeDestroyClassList::getInstance()->fireCallbacks();
    EXPECT_EQ(calls(), (std::vector<std::string>{"first destroy"}));
}
