#include "xesingleton.h"

#include "xeeventtimer.h"
#include "xeexception.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

// What the test singletons did, in order ("Name deleted", "Name cleanup").
std::vector<std::string>& trace()
{
    static std::vector<std::string> sTrace;
    return sTrace;
}

template <typename T>
std::string nameOf()
{
    return XeSingletonBase::demangle(typeid(T).name());
}

// Base of the test singletons: each class has its own hooks for its
// constructor, initSingleton() and cleanupSingleton().
template <typename T>
class Probe : public XeSingleton<T>
{
public:
    static inline std::function<void()> sOnConstruct;
    static inline std::function<void()> sOnInit;
    static inline std::function<void()> sOnCleanup;
    static inline int sConstructions = 0;
    static inline int sInits = 0;
    static inline std::thread::id sConstructedOn;

protected:
    Probe()
    {
        ++sConstructions;
        sConstructedOn = std::this_thread::get_id();
        if (sOnConstruct)
        {
            sOnConstruct();
        }
    }
    ~Probe() override { trace().push_back(nameOf<T>() + " deleted"); }

    void initSingleton() override
    {
        ++sInits;
        if (sOnInit)
        {
            sOnInit();
        }
    }
    void cleanupSingleton() override
    {
        trace().push_back(nameOf<T>() + " cleanup");
        if (sOnCleanup)
        {
            sOnCleanup();
        }
    }
    void mustDeclareAsSingleton() override {}
};

} // namespace

// Test singletons live outside the anonymous namespace so that their names
// in records are short.
#define TEST_SINGLETON(NAME)                        \
    class NAME : public Probe<NAME>                 \
    {                                               \
        friend class XeSingleton<NAME>;             \
        NAME() = default;                           \
    }

TEST_SINGLETON(SgFirst);
TEST_SINGLETON(SgUser);
TEST_SINGLETON(SgUsed);
TEST_SINGLETON(SgLower);
TEST_SINGLETON(SgUpper);
TEST_SINGLETON(SgSelfInCtor);
TEST_SINGLETON(SgSelfInInit);
TEST_SINGLETON(SgCycleA);
TEST_SINGLETON(SgCycleB);
TEST_SINGLETON(SgCycleC);
TEST_SINGLETON(SgOuter);
TEST_SINGLETON(SgBadCtor);
TEST_SINGLETON(SgOddCtor);
TEST_SINGLETON(SgBadInit);
TEST_SINGLETON(SgBadCleanup);
TEST_SINGLETON(SgNeverMade);
TEST_SINGLETON(SgRemote);
TEST_SINGLETON(SgShared);
TEST_SINGLETON(SgReady);
TEST_SINGLETON(SgDeletedLater);

// Base of the parameter singletons: keeps what the singleton was made with
// and on which thread.
template <typename T>
class ParamProbe : public XeParamSingleton<T>
{
protected:
    ParamProbe(int number, const std::string& text)
        : mNumber(number), mText(text), mConstructedOn(std::this_thread::get_id())
    {
    }
    void mustDeclareAsSingleton() override {}

public:
    int mNumber;
    std::string mText;
    std::thread::id mConstructedOn;
};

class SgParam : public ParamProbe<SgParam>
{
    friend class XeSingleton<SgParam>;
    SgParam(int number, const std::string& text) : ParamProbe(number, text) {}
};

// A parameter singleton can be made once per process, so each test that
// makes one has its own class.
class SgParamFromWorker : public ParamProbe<SgParamFromWorker>
{
    friend class XeSingleton<SgParamFromWorker>;
    SgParamFromWorker(int number, const std::string& text) : ParamProbe(number, text) {}
};

class SgParamTwice : public XeParamSingleton<SgParamTwice>
{
    friend class XeSingleton<SgParamTwice>;
    SgParamTwice() = default;
    void mustDeclareAsSingleton() override {}
};

namespace
{

class SingletonTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        // The test runner's thread is the main thread.
        ASSERT_TRUE(is_main_thread());
        LogCaptureTest::SetUp();
        XeSingletonBase::deleteAllSingletons();
        // Every test starts with a live master list, so its re-creation
        // warning does not show up in the test's records.
        XeSingletonBase::MasterList::getInstance();
        mCapture->mRecords.clear();
        trace().clear();
    }
    void TearDown() override
    {
        XeSingletonBase::deleteAllSingletons();
        LogCaptureTest::TearDown();
    }

    // The messages at the given level that contain the text.
    std::vector<std::string> find(XeError::ELevel level, const std::string& text) const
    {
        std::vector<std::string> out;
        for (const auto& [recordLevel, record] : mCapture->mRecords)
        {
            const std::string message = messageOf(record);
            if (recordLevel == level && message.find(text) != std::string::npos)
            {
                out.push_back(message);
            }
        }
        return out;
    }

    // Stands in for the main loop: ticks the event timers until done() holds
    // or a generous time has passed. It pumps only while every request it
    // serves has been handed over whole (see XeMainThreadTask::pendingCount).
    static bool pumpUntil(const std::function<bool()>& done, long requests = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool pumping = false;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            pumping = pumping || XeMainThreadTask::pendingCount() >= requests;
            if (pumping)
            {
                XeEventTimer::updateClass();
            }
            std::this_thread::yield();
        }
        return true;
    }
};

using SingletonDeathTest = SingletonTest;

std::size_t indexOf(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) - list.begin();
}

} // namespace

TEST_F(SingletonTest, FirstAccessCreatesAndInitialisesOnce)
{
    bool readyDuringInit = true;
    SgFirst::sOnInit = [&] { readyDuringInit = SgFirst::isInitialized(); };

    EXPECT_FALSE(SgFirst::isInitialized());
    EXPECT_EQ(SgFirst::sConstructions, 0); // asking does not create

    SgFirst* first = SgFirst::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(readyDuringInit);
    EXPECT_TRUE(SgFirst::isInitialized());
    EXPECT_EQ(SgFirst::getInstance(), first);
    EXPECT_EQ(SgFirst::sConstructions, 1);
    EXPECT_EQ(SgFirst::sInits, 1);
    EXPECT_EQ(XeSingletonBase::countInitializing(), 0u);
    // The hook captured this frame: drop it before the frame ends.
    SgFirst::sOnInit = nullptr;

    // Deleting a class without an instance does nothing.
    SgNeverMade::deleteSingleton();
    EXPECT_FALSE(SgNeverMade::isInitialized());
    EXPECT_EQ(SgNeverMade::sConstructions, 0);
}

TEST_F(SingletonTest, WasDeletedOnlyBetweenDeletionAndTheNextInstance)
{
    EXPECT_FALSE(SgDeletedLater::wasDeleted()); // never made
    SgDeletedLater::getInstance();
    EXPECT_FALSE(SgDeletedLater::wasDeleted());
    SgDeletedLater::deleteSingleton();
    EXPECT_TRUE(SgDeletedLater::wasDeleted());
    EXPECT_FALSE(SgDeletedLater::isInitialized());
    SgDeletedLater::getInstance(); // warns and makes a new one
    EXPECT_FALSE(SgDeletedLater::wasDeleted());
}

TEST_F(SingletonTest, FetchDuringInitRecordsDependencyOnceAndOrdersDeletion)
{
    SgUser::sOnInit = [] {
        SgUsed::getInstance();
        SgUsed::getInstance();
    };
    // The other pair is built the other way round, so that creation order or
    // address cannot make the deletion order come out right by chance.
    SgLower::getInstance();
    SgUpper::sOnInit = [] { SgLower::getInstance(); };
    SgUpper::getInstance();
    SgUser::getInstance();

    EXPECT_EQ(find(XeError::LEVEL_DEBUG, " depends on "),
              (std::vector<std::string>{"SgUpper depends on SgLower", "SgUser depends on SgUsed"}));
    EXPECT_EQ(SgUser::getInstance()->getDependencies().count(SgUsed::getInstance()), 1u);
    EXPECT_TRUE(SgUsed::getInstance()->getDependencies().empty());

    const std::vector<XeSingletonBase*> order = XeSingletonBase::sortByDependencies();
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order.back(), XeSingletonBase::MasterList::getInstance());

    mCapture->mRecords.clear();
    XeSingletonBase::deleteAllSingletons();
    const std::vector<std::string>& done = trace();
    EXPECT_LT(indexOf(done, "SgUser deleted"), indexOf(done, "SgUsed deleted"));
    EXPECT_LT(indexOf(done, "SgUpper deleted"), indexOf(done, "SgLower deleted"));
    // Each is cleaned up just before its own deletion.
    EXPECT_EQ(indexOf(done, "SgUser cleanup") + 1, indexOf(done, "SgUser deleted"));
    ASSERT_LT(indexOf(done, "SgLower deleted"), done.size());

    const std::vector<std::string> calls = find(XeError::LEVEL_DEBUG, "::deleteSingleton()");
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.back(), "calling XeSingletonBase::MasterList::deleteSingleton()");
    EXPECT_FALSE(SgUser::isInitialized());
    EXPECT_FALSE(SgUsed::isInitialized());

    mCapture->mRecords.clear();
    SgUsed* again = SgUsed::getInstance();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(SgUsed::sConstructions, 2);
    EXPECT_EQ(find(XeError::LEVEL_WARN, "Trying to access deleted singleton"),
              (std::vector<std::string>{
                  "Trying to access deleted singleton SgUsed -- creating new instance",
                  "Trying to access deleted singleton XeSingletonBase::MasterList -- creating new instance"}));
}

TEST_F(SingletonDeathTest, ConstructorFetchingItsOwnClassIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            SgSelfInCtor::sOnConstruct = [] { SgSelfInCtor::getInstance(); };
            SgSelfInCtor::getInstance();
        },
        "Tried to access singleton SgSelfInCtor from singleton constructor!");
}

TEST_F(SingletonTest, CircularitiesAreReportedButNotRecorded)
{
    // A singleton fetching itself from initSingleton() is harmless.
    SgSelfInInit* fetched = nullptr;
    SgSelfInInit::sOnInit = [&] { fetched = SgSelfInInit::getInstance(); };
    SgSelfInInit* self = SgSelfInInit::getInstance();
    EXPECT_EQ(fetched, self);
    EXPECT_TRUE(self->getDependencies().empty());
    EXPECT_EQ(find(XeError::LEVEL_DEBUG, "circularity"),
              (std::vector<std::string>{"XeSingleton circularity: SgSelfInInit -> SgSelfInInit"}));

    // A cycle through others is worth a warning.
    SgCycleA::sOnInit = [] { SgCycleB::getInstance(); };
    SgCycleB::sOnInit = [] { SgCycleC::getInstance(); };
    SgCycleC::sOnInit = [] { SgCycleA::getInstance(); };
    SgCycleA::getInstance();
    EXPECT_EQ(find(XeError::LEVEL_WARN, "circularity"),
              (std::vector<std::string>{"XeSingleton circularity: SgCycleA -> SgCycleB -> SgCycleC -> SgCycleA"}));
    EXPECT_TRUE(SgCycleC::getInstance()->getDependencies().empty());
    EXPECT_EQ(SgCycleB::getInstance()->getDependencies().count(SgCycleC::getInstance()), 1u);

    XeSingletonBase::deleteAllSingletons();
    const std::vector<std::string>& done = trace();
    EXPECT_LT(indexOf(done, "SgCycleA deleted"), indexOf(done, "SgCycleB deleted"));
    EXPECT_LT(indexOf(done, "SgCycleB deleted"), indexOf(done, "SgCycleC deleted"));
}

TEST_F(SingletonTest, ConstructorFailureRestoresTheStackAndAllowsRetry)
{
    // Built from another singleton's initSingleton(), so the stack is not
    // empty when the constructor throws.
    std::size_t stackBefore = 99;
    std::size_t stackAfter = 99;
    std::string caught;
    SgBadCtor::sOnConstruct = [] { throw std::runtime_error("no room"); };
    SgOddCtor::sOnConstruct = [] { throw 42; };
    bool oddCaught = false;
    SgOuter::sOnInit = [&] {
        stackBefore = XeSingletonBase::countInitializing();
        try
        {
            SgBadCtor::getInstance();
        }
        catch (const std::runtime_error& err)
        {
            caught = err.what();
        }
        try
        {
            SgOddCtor::getInstance();
        }
        catch (int)
        {
            oddCaught = true;
        }
        stackAfter = XeSingletonBase::countInitializing();
    };
    SgOuter::getInstance();

    EXPECT_EQ(caught, "no room");
    EXPECT_TRUE(oddCaught);
    EXPECT_EQ(stackBefore, 1u);
    EXPECT_EQ(stackAfter, 1u);
    EXPECT_EQ(XeSingletonBase::countInitializing(), 0u);
    EXPECT_FALSE(SgBadCtor::isInitialized());
    EXPECT_EQ(find(XeError::LEVEL_WARN, "Error constructing"),
              (std::vector<std::string>{"Error constructing SgBadCtor: no room"}));
    EXPECT_TRUE(SgOuter::getInstance()->getDependencies().empty());

    SgBadCtor::sOnConstruct = nullptr;
    SgOddCtor::sOnConstruct = nullptr;
    EXPECT_NE(SgBadCtor::getInstance(), nullptr);
    EXPECT_NE(SgOddCtor::getInstance(), nullptr);
    EXPECT_EQ(find(XeError::LEVEL_WARN, "Trying to access deleted singleton"),
              (std::vector<std::string>{"Trying to access deleted singleton SgBadCtor -- creating new instance",
                                        "Trying to access deleted singleton SgOddCtor -- creating new instance"}));
}

TEST_F(SingletonTest, InitFailureCleansUpDeletesAndRethrows)
{
    SgBadInit::sOnInit = [] { throw std::logic_error("bad settings"); };
    EXPECT_THROW(SgBadInit::getInstance(), std::logic_error);
    EXPECT_EQ(trace(), (std::vector<std::string>{"SgBadInit cleanup", "SgBadInit deleted"}));
    EXPECT_FALSE(SgBadInit::isInitialized());
    EXPECT_EQ(XeSingletonBase::countInitializing(), 0u);
    EXPECT_EQ(find(XeError::LEVEL_WARN, "Error in"),
              (std::vector<std::string>{"Error in SgBadInit::initSingleton(): bad settings"}));
    EXPECT_EQ(XeSingletonBase::sortByDependencies().size(), 1u); // only the master list
}

TEST_F(SingletonTest, CleanupFailureIsReportedAndDeletionGoesOn)
{
    SgBadCleanup::sOnCleanup = [] { throw std::runtime_error("stuck"); };
    SgBadCleanup::getInstance();
    XeSingletonBase::deleteAllSingletons();
    EXPECT_EQ(trace(), (std::vector<std::string>{"SgBadCleanup cleanup", "SgBadCleanup deleted"}));
    const std::vector<std::string> reports = find(XeError::LEVEL_WARN, "SgBadCleanup::cleanupSingleton()");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("stuck"), std::string::npos);
}

TEST_F(SingletonTest, InitialisingStackCanBeResetAndCleanedUp)
{
    XeSingletonBase* a = SgFirst::getInstance();
    XeSingletonBase* b = SgUsed::getInstance();
    mCapture->mRecords.clear();
    XeSingletonBase::pushInitializing(a, typeid(SgFirst).name());
    XeSingletonBase::pushInitializing(b, typeid(SgUsed).name());
    EXPECT_EQ(find(XeError::LEVEL_DEBUG, "Pushing"),
              (std::vector<std::string>{"Pushing SgFirst;", "Pushing SgUsed; SgFirst"}));

    XeSingletonBase::resetInitializing(5);
    EXPECT_EQ(XeSingletonBase::countInitializing(), 2u);
    XeSingletonBase::resetInitializing(1);
    EXPECT_EQ(XeSingletonBase::countInitializing(), 1u);
    XeSingletonBase::resetInitializing(0);
    EXPECT_EQ(XeSingletonBase::MasterList::getInstance()->mInitializingStacks.get(), nullptr);

    XeSingletonBase::pushInitializing(a, typeid(SgFirst).name());
    XeSingletonBase::popInitializing(a);
    EXPECT_EQ(find(XeError::LEVEL_DEBUG, "Popping"), (std::vector<std::string>{"Popping SgFirst;"}));
    EXPECT_EQ(XeSingletonBase::MasterList::getInstance()->mInitializingStacks.get(), nullptr);

    XeSingletonBase::MasterList::LockedInitializing locked;
    locked.cleanup_initializing();
    try
    {
        locked.get();
        FAIL() << "no exception";
    }
    catch (const XeException& err)
    {
        EXPECT_STREQ(err.what(), "Trying to use LockedInitializing after cleanup_initializing()");
    }
}

TEST_F(SingletonDeathTest, UnbalancedStackIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeSingletonBase::popInitializing(SgFirst::getInstance());
        },
        "Underflow in stack of currently-initializing XeSingletons at SgFirst::getInstance\\(\\)");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeSingletonBase::pushInitializing(SgUsed::getInstance(), typeid(SgUsed).name());
            XeSingletonBase::popInitializing(SgFirst::getInstance());
        },
        "Push/pop mismatch in stack of currently-initializing XeSingletons: SgFirst::getInstance\\(\\) "
        "trying to pop SgUsed");
}

TEST_F(SingletonTest, SecondaryThreadGetsInstanceBuiltOnMainThread)
{
    std::atomic<bool> done{false};
    SgRemote* fromWorker = nullptr;
    std::thread worker([&] {
        fromWorker = SgRemote::getInstance();
        done = true;
    });
    const bool served = pumpUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(served);

    EXPECT_EQ(fromWorker, SgRemote::getInstance());
    EXPECT_EQ(SgRemote::sConstructedOn, std::this_thread::get_id());
    EXPECT_EQ(find(XeError::LEVEL_INFO, "SgRemote::getInstance()"),
              (std::vector<std::string>{"SgRemote::getInstance() dispatching to main thread",
                                        "SgRemote::getInstance() on main thread",
                                        "SgRemote::getInstance() returning on requesting thread"}));
    EXPECT_EQ(XeEventTimer::instanceCount(), 0u); // the task is gone

    // A ready singleton is handed out on the worker directly.
    mCapture->mRecords.clear();
    SgReady::getInstance();
    SgReady* ready = nullptr;
    std::thread reader([&] { ready = SgReady::getInstance(); });
    reader.join();
    EXPECT_EQ(ready, SgReady::getInstance());
    EXPECT_TRUE(find(XeError::LEVEL_INFO, "SgReady").empty());
}

TEST_F(SingletonTest, ConcurrentRequestsShareOneInstance)
{
    constexpr int WORKERS = 4;
    std::atomic<int> finished{0};
    std::vector<SgShared*> got(WORKERS, nullptr);
    std::vector<std::thread> workers;
    for (int i = 0; i < WORKERS; ++i)
    {
        workers.emplace_back([&, i] {
            got[i] = SgShared::getInstance();
            ++finished;
        });
    }
    // The instance is only made by the pump, so every worker has to ask it.
    const bool served = pumpUntil([&] { return finished.load() == WORKERS; }, WORKERS);
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    ASSERT_TRUE(served);
    EXPECT_EQ(SgShared::sConstructions, 1);
    for (SgShared* instance : got)
    {
        EXPECT_EQ(instance, SgShared::getInstance());
    }
}

TEST_F(SingletonTest, ParamSingletonIsBuiltFromItsArguments)
{
    SgParam* made = SgParam::initParamSingleton(7, "seven");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mNumber, 7);
    EXPECT_EQ(made->mText, "seven");
    EXPECT_EQ(SgParam::getInstance(), made);
    EXPECT_TRUE(SgParam::isInitialized());
    EXPECT_EQ(find(XeError::LEVEL_DEBUG, "initParamSingleton"),
              (std::vector<std::string>{"SgParam::initParamSingleton()"}));

    SgParam::deleteSingleton();
    EXPECT_FALSE(SgParam::isInitialized());
}

TEST_F(SingletonTest, ParamSingletonFromWorkerIsBuiltOnMainThread)
{
    std::atomic<bool> done{false};
    SgParamFromWorker* fromWorker = nullptr;
    std::thread worker([&] {
        const std::string text = "from worker";
        fromWorker = SgParamFromWorker::initParamSingleton(3, text);
        done = true;
    });
    const bool served = pumpUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(served);

    ASSERT_EQ(fromWorker, SgParamFromWorker::getInstance());
    EXPECT_EQ(fromWorker->mText, "from worker");
    EXPECT_EQ(fromWorker->mConstructedOn, std::this_thread::get_id());
    EXPECT_EQ(find(XeError::LEVEL_INFO, "SgParamFromWorker::initParamSingleton()"),
              (std::vector<std::string>{"SgParamFromWorker::initParamSingleton() dispatching to main thread",
                                        "SgParamFromWorker::initParamSingleton() on main thread",
                                        "SgParamFromWorker::initParamSingleton() returning on requesting thread"}));
}

TEST_F(SingletonDeathTest, ParamSingletonMisuseIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            SgParamTwice::getInstance();
        },
        "Uninitialized param singleton SgParamTwice");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            SgParamTwice::initParamSingleton();
            SgParamTwice::initParamSingleton();
        },
        "Tried to initialize singleton SgParamTwice twice!");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            SgParamTwice::initParamSingleton();
            SgParamTwice::deleteSingleton();
            SgParamTwice::getInstance();
        },
        "Trying to access deleted param singleton SgParamTwice");
}
