#include "xecoproceduremanager.h"

#include "xeapp.h"
#include "xecoros.h"
#include "xeeventcoro.h"
#include "xeevents.h"
#include "xelogcapture.h"
#include "xemessagetestutil.h"
#include "xetestmainloop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using XeCoreHttpUtil::HttpCoroutineAdapter;

namespace
{
XeCoprocedureManager* manager()
{
    return XeCoprocedureManager::getInstance();
}

// The live coroutines of one pool.
int coroutinesOf(const std::string& pool)
{
    const std::string prefix = "XeCoprocedurePool(" + pool + ")::coprocedureInvokerCoro";
    int count = 0;
    for (auto [key, data] : XeCoros::CoroData::snapshot())
    {
        count += data.mName.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// A live application (pool coroutines need it running) and a manager that
// each test builds afresh and that goes away, with all its coroutines, at
// the end.
class CoprocedureTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
        mApp = std::make_unique<xetestmainloop::TestApp>();
    }

    void TearDown() override
    {
        XeCoprocedureManager::deleteSingleton();
        EXPECT_TRUE(xetestmainloop::runFramesUntil([] { return xetestmainloop::liveCoroutines() == 0; }))
            << "pool coroutines left running";
        mApp.reset();
        LogCaptureTest::TearDown();
    }

    // Settings holding the given pool sizes; other keys read as missing.
    static XeCoprocedureManager::SettingQuery_t sizes(std::map<std::string, std::uint32_t> stored)
    {
        return [stored](const std::string& key) {
            const auto it = stored.find(key);
            return it == stored.end() ? 0u : it->second;
        };
    }

    std::size_t count(XeError::ELevel level, const std::string& text) const { return mCapture->count(level, text); }

    std::unique_ptr<xetestmainloop::TestApp> mApp;
};

void postStatus(const char* status)
{
    XeSD event;
    event["status"] = status;
    XeEventPumps::getInstance()->obtain("XeApp").post(event);
}

struct SizeCase
{
    const char* pool;
    bool withCallables;
    // 0: the setting is missing or holds 0.
    std::uint32_t stored;
    int expectedSize;
};

class PoolSizeTest : public CoprocedureTest, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(PoolSizeTest, SettingGivesSizeElseDefaultIsDeclaredAndWarned)
{
    const SizeCase& c = GetParam();
    const std::string key = std::string("PoolSize") + c.pool;
    std::vector<std::tuple<std::string, std::uint32_t, std::string>> declared;
    if (c.withCallables)
    {
        manager()->setSettingFunctions(sizes({{key, c.stored}}),
                                       [&](const std::string& name, std::uint32_t value, const std::string& comment) {
                                           declared.emplace_back(name, value, comment);
                                       });
    }
    else
    {
        manager()->setSettingFunctions({}, {});
    }
    if (coroutinesOf(c.pool) == 0)
    {
        manager()->initializePool(c.pool);
    }

    EXPECT_EQ(coroutinesOf(c.pool), c.expectedSize);
    const std::string warning = "XeCoprocedureManager: No setting for \"" + key +
                                "\" setting pool size to default of " + std::to_string(c.expectedSize);
    const bool fromDefault = c.stored == 0;
    EXPECT_EQ(count(XeError::LEVEL_WARN, warning), fromDefault ? 1u : 0u);
    const auto mine = std::count_if(declared.begin(), declared.end(), [&](const auto& d) {
        return d == std::make_tuple(key, std::uint32_t(c.expectedSize), "Coroutine Pool size for " + std::string(c.pool));
    });
    EXPECT_EQ(mine, fromDefault && c.withCallables ? 1 : 0);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Created coprocedure pool named \"" + std::string(c.pool) + "\" with " +
                                             std::to_string(c.expectedSize) + " items, queue max 1048576"),
              1u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PoolSizeTest,
                         testing::Values(SizeCase{"Upload", false, 0, 1}, SizeCase{"AIS", false, 0, 1},
                                         SizeCase{"AssetStorage", false, 0, 5}, SizeCase{"Upload", true, 0, 1},
                                         SizeCase{"ExperienceCache", true, 0, 5},
                                         SizeCase{"ExperienceCache", true, 3, 3}, SizeCase{"AIS", true, 2, 2}));

class PoolOrderTest : public CoprocedureTest, public testing::WithParamInterface<std::uint32_t>
{
};

TEST_P(PoolOrderTest, ProceduresStartInQueueOrderAtMostPoolSizeAtOnce)
{
    const std::uint32_t size = GetParam();
    manager()->setSettingFunctions(sizes({{"PoolSizeWork", size}}), {});
    manager()->initializePool("Work");

    struct Run
    {
        std::string name;
        XeUUID id;
        std::uint64_t pendingAtStart;
        HttpCoroutineAdapter* adapter;
    };
    std::vector<Run> runs;
    std::vector<XeUUID> queued;
    int running = 0;
    int mostRunning = 0;
    int finished = 0;
    for (const std::string name : {"a", "b", "c", "d", "e"})
    {
        queued.push_back(manager()->enqueueCoprocedure(
            "Work", name, [&, name](HttpCoroutineAdapter::ptr_t& adapter, const XeUUID& id) {
                runs.push_back({name, id, manager()->pendingInPool("Work"), adapter.get()});
                mostRunning = std::max(mostRunning, ++running);
                // Stay in progress for a few turns so that others could start.
                for (int turn = 0; turn < 3; ++turn)
                {
                    xecoro::yieldOneTick();
                }
                --running;
                ++finished;
            }));
    }
    EXPECT_EQ(manager()->pendingInPool("Work"), 5u);
    ASSERT_TRUE(xetestmainloop::runFramesUntil([&] { return finished == 5; }));

    ASSERT_EQ(runs.size(), 5u);
    std::set<HttpCoroutineAdapter*> adapters;
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ(runs[i].name, std::string(1, char('a' + i)));
        EXPECT_EQ(runs[i].id, queued[i]);
        EXPECT_TRUE(runs[i].id.isNonZero());
        EXPECT_EQ(runs[i].pendingAtStart, 4 - i);
        EXPECT_EQ(runs[i].adapter->getName(), "WorkAdapter");
        adapters.insert(runs[i].adapter);
    }
    EXPECT_EQ(mostRunning, int(size));
    // Each coroutine hands the same adapter to every procedure it runs.
    EXPECT_EQ(adapters.size(), size);
    EXPECT_EQ(std::set<XeUUID>(queued.begin(), queued.end()).size(), 5u);
    EXPECT_EQ(manager()->pendingInPool("Work"), 0u);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Finished coprocedure(e) in pool \"Work\""), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PoolOrderTest, testing::Values(1u, 3u));

struct CloseCase
{
    const char* label;
    std::function<void()> close;
    bool uploadCloses;
    bool aisCloses;
};

class PoolCloseTest : public CoprocedureTest, public testing::WithParamInterface<CloseCase>
{
};

TEST_P(PoolCloseTest, QueuedWorkStillRunsAndLaterWorkIsDiscarded)
{
    const CloseCase& c = GetParam();
    manager()->setSettingFunctions({}, {});
    std::vector<std::string> ran;
    auto proc = [&](const std::string& name) {
        return [&ran, name](HttpCoroutineAdapter::ptr_t&, const XeUUID&) { ran.push_back(name); };
    };
    EXPECT_TRUE(manager()->enqueueCoprocedure("Upload", "first", proc("first")).isNonZero());
    EXPECT_TRUE(manager()->enqueueCoprocedure("Upload", "second", proc("second")).isNonZero());

    c.close();

    const XeUUID late = manager()->enqueueCoprocedure("Upload", "late", proc("late"));
    const XeUUID other = manager()->enqueueCoprocedure("AIS", "other", proc("other"));
    EXPECT_EQ(late.isZero(), c.uploadCloses);
    EXPECT_EQ(other.isZero(), c.aisCloses);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Discarding coprocedure 'late' because shutdown"), c.uploadCloses ? 1u : 0u);

    std::vector<std::string> expected{"first", "second"};
    if (!c.uploadCloses)
    {
        expected.push_back("late");
    }
    ASSERT_TRUE(xetestmainloop::runFramesUntil([&] {
        return std::count(ran.begin(), ran.end(), "other") == (c.aisCloses ? 0 : 1) &&
               ran.size() == expected.size() + (c.aisCloses ? 0 : 1);
    }));
    ran.erase(std::remove(ran.begin(), ran.end(), "other"), ran.end());
    EXPECT_EQ(ran, expected);
    // A closed, empty queue ends its pool's coroutines.
    if (c.uploadCloses)
    {
        EXPECT_TRUE(xetestmainloop::runFramesUntil([] { return coroutinesOf("Upload") == 0; }));
    }
    EXPECT_EQ(coroutinesOf("AIS"), c.aisCloses ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, PoolCloseTest,
    testing::Values(CloseCase{"Quitting", [] { XeApp::setStatus(XeApp::APP_STATUS_QUITTING); }, true, true},
                    CloseCase{"StatusEvent", [] { postStatus("stopped"); }, true, true},
                    CloseCase{"Running", [] { postStatus("running"); }, false, false},
                    CloseCase{"ClosePool", [] { manager()->closePool("Upload"); }, true, false},
                    CloseCase{"CloseUnknownPool", [] { manager()->closePool("Nowhere"); }, false, false}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.label); });

TEST_F(CoprocedureTest, ThrowingProcedureIsLoggedAndStopEndsTheCoroutine)
{
    manager()->setSettingFunctions({}, {});
    bool afterThrowRan = false;
    const XeUUID thrower = manager()->enqueueCoprocedure(
        "Upload", "thrower", [](HttpCoroutineAdapter::ptr_t&, const XeUUID&) { throw std::runtime_error("boom"); });
    manager()->enqueueCoprocedure("Upload", "next",
                                  [&](HttpCoroutineAdapter::ptr_t&, const XeUUID&) { afterThrowRan = true; });
    manager()->enqueueCoprocedure("Upload", "stopper", [](HttpCoroutineAdapter::ptr_t&, const XeUUID&) {
        throw XeCoros::Stopping("told to stop");
    });
    manager()->enqueueCoprocedure("Upload", "stranded", [](HttpCoroutineAdapter::ptr_t&, const XeUUID&) {
        ADD_FAILURE() << "ran after its coroutine was stopped";
    });

    ASSERT_TRUE(xetestmainloop::runFramesUntil([] { return coroutinesOf("Upload") == 0; }));
    EXPECT_TRUE(afterThrowRan);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Coprocedure('thrower', id=" + thrower.str() + ") in pool 'Upload'"), 1u);
    const auto lines = messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "coprocedureInvokerCoro terminating because told to stop"), 1);
    EXPECT_EQ(manager()->pendingInPool("Upload"), 1u);
}

TEST_F(CoprocedureTest, DestroyingManagerWhileProcedureIsSuspendedIsSafe)
{
    manager()->setSettingFunctions({}, {});
    bool started = false;
    bool release = false;
    std::string adapterName;
    bool queuedBehindRan = false;
    manager()->enqueueCoprocedure("Upload", "slow", [&](HttpCoroutineAdapter::ptr_t& adapter, const XeUUID&) {
        started = true;
        while (!release)
        {
            xecoro::yieldOneTick();
        }
        // The adapter and what the coroutine touches after this must still
        // be there.
        adapterName = adapter->getName();
    });
    manager()->enqueueCoprocedure("Upload", "behind",
                                  [&](HttpCoroutineAdapter::ptr_t&, const XeUUID&) { queuedBehindRan = true; });
    ASSERT_TRUE(xetestmainloop::runFramesUntil([&] { return started; }));

    XeCoprocedureManager::deleteSingleton();
    release = true;
    ASSERT_TRUE(xetestmainloop::runFramesUntil([] { return coroutinesOf("Upload") == 0; }));
    EXPECT_EQ(adapterName, "UploadAdapter");
    EXPECT_TRUE(queuedBehindRan);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Finished coprocedure(slow) in pool \"Upload\""), 1u);
}

TEST_F(CoprocedureTest, PoolWhoseListenerNameIsTakenClosesOnlyByName)
{
    XeTempBoundListener squatter =
        XeEventPumps::getInstance()->obtain("XeApp").listen("Dup_pool", [](const XeSD&) { return false; });
    manager()->setSettingFunctions(sizes({{"PoolSizeDup", 1}}), {});
    manager()->initializePool("Dup");
    EXPECT_EQ(count(XeError::LEVEL_WARN,
                    "Attempted to register dupplicate listener name: Dup_pool. Failed to start listener."),
              1u);

    postStatus("quitting");
    EXPECT_TRUE(manager()->enqueueCoprocedure("Dup", "kept", [](HttpCoroutineAdapter::ptr_t&, const XeUUID&) {})
                    .isNonZero());
    EXPECT_TRUE(manager()->enqueueCoprocedure("Upload", "dropped", [](HttpCoroutineAdapter::ptr_t&, const XeUUID&) {})
                    .isZero());
    manager()->closePool("Dup");
    EXPECT_TRUE(manager()->enqueueCoprocedure("Dup", "late", [](HttpCoroutineAdapter::ptr_t&, const XeUUID&) {})
                    .isZero());
    EXPECT_TRUE(xetestmainloop::runFramesUntil([] { return coroutinesOf("Dup") == 0; }));
}

TEST_F(CoprocedureTest, UnknownPoolReadsEmpty)
{
    manager()->setSettingFunctions({}, {});
    EXPECT_EQ(manager()->pendingInPool("Nowhere"), 0u);
}

struct FatalCase
{
    const char* label;
    std::function<void()> call;
    const char* message;
};

class CoprocedureDeathTest : public CoprocedureTest, public testing::WithParamInterface<FatalCase>
{
};

TEST_P(CoprocedureDeathTest, MisuseIsFatal)
{
    const FatalCase& c = GetParam();
    manager()->setSettingFunctions({}, {});
    EXPECT_DEATH((recordToStderr(), c.call()), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Misuse, CoprocedureDeathTest,
    testing::Values(FatalCase{"UnknownPool",
                              [] {
                                  manager()->enqueueCoprocedure("Nowhere", "p",
                                                                [](HttpCoroutineAdapter::ptr_t&, const XeUUID&) {});
                              },
                              "Uninitialized pool Nowhere"},
                    FatalCase{"PoolTwice", [] { manager()->initializePool("Upload"); }, "Pool is already present Upload"},
                    FatalCase{"EmptyName", [] { manager()->initializePool(""); },
                              "\\(poolName.empty\\(\\)\\)Poolname must not be empty"}),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.label); });
} // namespace
