#include "xeavatarnamecache.h"

#include "cachetestsupport.h"
#include "httpservicetestsupport.h"
#include "httpstandserver.h"
#include "httprequest.h"
#include "xedate.h"
#include "workqueue.h"
#include "xecachefiles.h"
#include "xecachename.h"
#include "xehost.h"
#include "xecoros.h"
#include "xeframestopwatch.h"
#include "xelogcapture.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xetestmainloop.h"
#include "xetesttempdir.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
XeUUID agent(int n)
{
    return numberedId("00000000", n);
}

// The ids a name request asks for, in order.
std::vector<XeUUID> idsOf(const std::string& target)
{
    std::vector<XeUUID> ids;
    for (std::size_t at = target.find("ids="); at != std::string::npos; at = target.find("ids=", at + 4))
    {
        ids.emplace_back(target.substr(at + 4, 36));
    }
    return ids;
}

XeSD serviceRecord(const XeUUID& id, const std::string& display)
{
    XeSD record = XeSD::newMap();
    record["id"] = id;
    record["username"] = "user." + id.asString().substr(24);
    record["display_name"] = display;
    record["legacy_first_name"] = "User";
    record["legacy_last_name"] = id.asString().substr(24);
    record["is_display_name_default"] = false;
    record["display_name_expires"] = XeDate(1.0);
    return record;
}

// The "GetDisplayNames" service: names every asked id except the bad ones,
// which it lists in "bad_ids", with the chosen "cache-control".
httpstand::Scenario nameService(std::set<XeUUID> bad, std::string cache_control, int status = 200)
{
    return [bad, cache_control, status](const httpstand::Request& request) {
        XeSD body = XeSD::newMap();
        body["agents"] = XeSD::newArray();
        body["bad_ids"] = XeSD::newArray();
        for (const XeUUID& id : idsOf(request.target))
        {
            if (bad.contains(id))
            {
                body["bad_ids"].pushBack(XeSD(id));
            }
            else
            {
                body["agents"].pushBack(serviceRecord(id, "Shown " + id.asString().substr(24)));
            }
        }
        httpstand::Reply reply;
        reply.status = status;
        reply.reason = status == 200 ? "OK" : "Error";
        reply.body = status == 200 ? xmlOf(body) : std::string();
        reply.headers.push_back("Content-Type: application/xesd+xml");
        if (!cache_control.empty())
        {
            reply.headers.push_back("Cache-Control: " + cache_control);
        }
        return reply;
    };
}

// A fresh cache on a fake frame clock, with the HTTP service, a live
// application for coroutines and the "mainloop" work queue.
class AvatarNameCacheTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        XeAvatarName::setUseDisplayNames(true);
        XeAvatarName::setUseUsernames(true);
        mApp = std::make_unique<xetestmainloop::TestApp>();
        mHttp = std::make_unique<ScopedHttpService>();
        mMainQueue = std::make_shared<Xe::WorkQueue>("mainloop");
        XeAvatarNameCache::deleteSingleton();
        mCache = XeAvatarNameCache::getInstance();
        mLegacy = std::make_unique<XeCacheName>(nullptr);
        gCacheName = mLegacy.get();
    }

    void TearDown() override
    {
        const bool ended = xetestmainloop::runFramesUntil([] { return xetestmainloop::liveCoroutines() == 0; });
        EXPECT_TRUE(ended);
        if (!ended)
        {
            for (auto [key, data] : XeCoros::CoroData::snapshot())
            {
                std::cerr << "left: " << data.mName << " (" << data.mStatus << ")\n";
            }
            for (const std::string& text : mRecorder->texts())
            {
                std::cerr << text << "\n";
            }
        }
        gCacheName = nullptr;
        mLegacy.reset();
        XeAvatarNameCache::deleteSingleton();
        mMainQueue->close();
        mMainQueue.reset();
        mHttp.reset();
        mApp.reset();
        LogRecordsTest::TearDown();
    }

    void advance(double seconds) { mClock.advance(seconds); }
    static double now() { return FakeFrameClock::now(); }

    // Frames (without moving the clock) until the condition holds.
    bool runUntil(const std::function<bool()>& condition)
    {
        return xetestmainloop::runFramesUntil(
            [&] {
                mMainQueue->runPending();
                return condition();
            },
            20.0);
    }

    // Loads the legacy cache with agents whose names it then knows at once.
    void knowLegacy(const std::vector<std::pair<XeUUID, std::pair<std::string, std::string>>>& names)
    {
        XeSD file;
        for (const auto& [id, name] : names)
        {
            XeSD& entry = file["agents"][id.asString()];
            entry["first"] = name.first;
            entry["last"] = name.second;
            entry["ctime"] = static_cast<std::int32_t>(std::time(nullptr));
        }
        std::istringstream in(xmlOf(file));
        ASSERT_TRUE(mLegacy->importFile(in));
    }

    XeAvatarName record(const std::string& display, double expires, bool temporary = false)
    {
        XeAvatarName name;
        name.mDisplayName = display;
        name.mUsername = "user";
        name.mLegacyFirstName = "Ann";
        name.mLegacyLastName = "Smith";
        name.mExpires = expires;
        name.mIsTemporaryName = temporary;
        return name;
    }

    FakeFrameClock mClock;
    std::unique_ptr<xetestmainloop::TestApp> mApp;
    std::unique_ptr<ScopedHttpService> mHttp;
    std::shared_ptr<Xe::WorkQueue> mMainQueue;
    XeAvatarNameCache* mCache = nullptr;
    std::unique_ptr<XeCacheName> mLegacy;
};
} // namespace

TEST_F(AvatarNameCacheTest, QueuedIdsGoOutInUrlsOfAboutThirtyFiveHundredCharacters)
{
    httpstand::Server server(nameService({}, "max-age=600"));
    // A base URL of 60 characters, ending in "/" as the application sets it.
    std::string base = server.url("/");
    base = server.url("/" + std::string(60 - base.size() - 1, 'p') + "/");
    ASSERT_EQ(base.size(), 60u);
    mCache->setNameLookupURL(base);
    for (int i = 1; i <= 100; ++i)
    {
        mCache->fetch(agent(i));
    }

    mCache->idle();
    mCache->idle();
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 2; }));
    // The two requests run side by side: take them in batch order.
    auto requests = server.requests();
    if (idsOf(requests[0].target).size() < idsOf(requests[1].target).size())
    {
        std::swap(requests[0], requests[1]);
    }
    const std::string prefix = base.substr(base.find('/', 7));
    const std::vector<XeUUID> first = idsOf(requests[0].target);
    ASSERT_EQ(first.size(), 84u);
    EXPECT_EQ(base.size() - prefix.size() + requests[0].target.size(), 3504u);
    EXPECT_EQ(requests[0].target.substr(0, prefix.size() + 5), prefix + "?ids=");
    EXPECT_EQ(first.front(), agent(1));
    EXPECT_EQ(first.back(), agent(84));
    const std::vector<XeUUID> second = idsOf(requests[1].target);
    ASSERT_EQ(second.size(), 16u);
    EXPECT_EQ(second.front(), agent(85));

    // Every name arrives with the service's max-age; the queue being empty
    // pauses requests for 0.1 s.
    ASSERT_TRUE(runUntil([&] { return !mCache->isRequestPending(agent(100)); }));
    XeAvatarName name;
    ASSERT_TRUE(mCache->getName(agent(100), &name));
    EXPECT_EQ(name.mDisplayName, "Shown 000000000100");
    EXPECT_DOUBLE_EQ(name.mExpires, now() + 600);
    mCache->fetch(agent(101));
    mCache->idle();
    EXPECT_FALSE(mCache->isRequestPending(agent(101))) << "requests pause once the queue ran empty";
    advance(0.2);
    mCache->idle();
    EXPECT_TRUE(mCache->isRequestPending(agent(101)));
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 3 && !mCache->isRequestPending(agent(101)); }));
}

TEST_F(AvatarNameCacheTest, UnresolvedAndFailedIdsFallBackToCachedOrLegacyNames)
{
    const XeUUID cached = agent(1);
    const XeUUID legacy = agent(2);
    const XeUUID good = agent(3);
    knowLegacy({{legacy, {"Leg", "Acy"}}});
    mCache->insert(cached, record("Cached", now() - 5));
    httpstand::Server server(nameService({cached, legacy}, "no-cache, max-age=600"));
    mCache->setNameLookupURL(server.url("/names/"));
    mCache->idle();

    std::vector<XeUUID> changed;
    mCache->setUsernameChangedCallback([&](const XeUUID& id, const XeAvatarName&) { changed.push_back(id); });
    for (const XeUUID& id : {cached, legacy, good})
    {
        mCache->fetch(id);
    }
    advance(0.2);
    mCache->idle();
    ASSERT_TRUE(mCache->isRequestPending(legacy));
    ASSERT_TRUE(runUntil([&] { return !mCache->isRequestPending(legacy) && !mCache->isRequestPending(cached); }));

    XeAvatarName name;
    ASSERT_TRUE(mCache->getName(cached, &name));
    EXPECT_EQ(name.mDisplayName, "Cached");
    EXPECT_DOUBLE_EQ(name.mExpires, now() + 60);
    ASSERT_TRUE(mCache->getName(legacy, &name));
    EXPECT_EQ(name.mDisplayName, "Leg Acy");
    EXPECT_TRUE(name.mIsTemporaryName);
    EXPECT_DOUBLE_EQ(name.mExpires, now() + 60);
    ASSERT_TRUE(mCache->getName(good, &name));
    EXPECT_DOUBLE_EQ(name.mExpires, now() + 600);
    EXPECT_EQ(changed, (std::vector<XeUUID>{good, legacy}));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeAvatarNameResponder::result 2 unresolved ids; expires in 600 seconds"),
              1u);

    // A failed request treats every id of its batch the same way.
    const XeUUID unknown = agent(4);
    knowLegacy({{unknown, {"Un", "Known"}}});
    server.setScenario(nameService({}, "", 404));
    mCache->fetch(good);
    mCache->fetch(unknown);
    advance(1);
    mCache->idle();
    ASSERT_TRUE(runUntil([&] { return !mCache->isRequestPending(good) && !mCache->isRequestPending(unknown); }));
    ASSERT_TRUE(mCache->getName(good, &name));
    EXPECT_EQ(name.mDisplayName, "Shown 000000000003");
    EXPECT_DOUBLE_EQ(name.mExpires, now() + 60);
    ASSERT_TRUE(mCache->getName(unknown, &name));
    EXPECT_EQ(name.mDisplayName, "Un Known");

    // A null id among the bad ones is only dropped.
    XeSD reply;
    reply["bad_ids"].pushBack(XeSD(XeUUID()));
    mCache->handleAvNameCacheSuccess(reply, XeSD());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeAvatarNameCache handling error for agent with null uuid"), 1u);
}

TEST_F(AvatarNameCacheTest, MaxAgeComesFromTheFirstMaxAgeDirectiveOnly)
{
    struct Case
    {
        const char* header;
        bool found;
        int seconds;
    };
    const Case cases[] = {
        {"no-cache, max-age=600", true, 600},
        {"max-age = 0", true, 0},
        {"max-age=45", true, 45},
        {"  max-age=7  ,private", true, 7},
        {"max-ages=5", false, 0},
        {"max-age=abc", false, 0},
        {"max-age=-5", false, 0},
        {"max-age=", false, 0},
        {"max-age=2147483647", false, 0},
        {"max-age=2147483646", true, 2147483646},
        {"max-age=abc, max-age=5", false, 0},
        {"Max-Age=5", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.header);
        int seconds = -1;
        EXPECT_EQ(XeAvatarNameCache::maxAgeFromCacheControl(c.header, seconds), c.found);
        if (c.found)
        {
            EXPECT_EQ(seconds, c.seconds);
        }
        XeSD headers = XeSD::newMap();
        headers["cache-control"] = c.header;
        EXPECT_DOUBLE_EQ(mCache->expiryFromHeaders(headers), now() + (c.found ? c.seconds : 3600));
    }
    EXPECT_DOUBLE_EQ(mCache->expiryFromHeaders(XeSD()), now() + 3600);
}

TEST_F(AvatarNameCacheTest, LookupsServeCachedNamesOnlyOnceRunningAndRefreshStaleOnes)
{
    const XeUUID known = agent(1);
    const XeUUID stale = agent(2);
    httpstand::Server server(nameService({}, "max-age=600"));
    mCache->setNameLookupURL(server.url("/names/"));
    mCache->insert(known, record("Known", now() + 100));
    mCache->insert(stale, record("Stale", now() - 10));

    // Before the first idle step a cached name is not served but asked for.
    XeAvatarName name;
    EXPECT_FALSE(mCache->getName(known, &name));
    EXPECT_FALSE(mCache->getName(XeUUID(), &name));
    mCache->idle();
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(idsOf(server.requests()[0].target), std::vector<XeUUID>{known});
    ASSERT_TRUE(runUntil([&] { return !mCache->isRequestPending(known); }));

    // A stale name is served while its refresh goes out; a callback waits
    // for the fresh one.
    ASSERT_TRUE(mCache->getName(stale, &name));
    EXPECT_EQ(name.mDisplayName, "Stale");
    std::vector<std::string> heard;
    auto connection = XeAvatarNameCache::get(stale, [&](const XeUUID&, const XeAvatarName& av) {
        heard.push_back(av.mDisplayName);
    });
    EXPECT_TRUE(heard.empty());
    XeAvatarNameCache::get(known, [&](const XeUUID&, const XeAvatarName& av) { heard.push_back(av.mDisplayName); });
    EXPECT_EQ(heard, std::vector<std::string>{"Shown 000000000001"});
    advance(0.2);
    mCache->idle();
    ASSERT_TRUE(runUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[1], "Shown 000000000002");
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(AvatarNameCacheTest, OverrideReplacesTheDisplayName)
{
    const XeUUID id = agent(1);
    mCache->insert(id, record("Chosen", now() + 100));
    mCache->idle();
    struct Case
    {
        bool use_legacy;
        const char* display;
        bool is_default;
    };
    const Case cases[] = {{true, "Ann Smith", true}, {false, "Alias", false}};
    for (const Case& c : cases)
    {
        mCache->setNameOverrideCallback([&](const XeUUID& who, bool& use_legacy, std::string& name) {
            use_legacy = c.use_legacy;
            name = "Alias";
            return who == id;
        });
        XeAvatarName name;
        ASSERT_TRUE(mCache->getName(id, &name));
        EXPECT_EQ(name.mDisplayName, c.display);
        EXPECT_EQ(name.mIsDisplayNameDefault, c.is_default);
        EXPECT_EQ(name.mUsername, "user");
    }
    mCache->setNameOverrideCallback({});
    XeAvatarName name;
    ASSERT_TRUE(mCache->getName(id, &name));
    EXPECT_EQ(name.mDisplayName, "Chosen");
    EXPECT_EQ(mCache->findIdByName("Ann Smith"), id);
    EXPECT_EQ(mCache->findIdByName("Nobody Here"), XeUUID());
}

TEST_F(AvatarNameCacheTest, LegacyPathHandsAtMostAHundredIdsPerStep)
{
    std::vector<std::pair<XeUUID, std::pair<std::string, std::string>>> names;
    for (int i = 1; i <= 101; ++i)
    {
        names.push_back({agent(i), {"Old", "Name" + std::to_string(i)}});
        mCache->fetch(agent(i));
    }
    knowLegacy(names);
    mCache->idle();
    XeAvatarName name;
    ASSERT_TRUE(mCache->getName(agent(100), &name));
    EXPECT_EQ(name.mDisplayName, "Old Name100");
    EXPECT_DOUBLE_EQ(name.mExpires, now() + 1200);
    EXPECT_FALSE(mCache->getName(agent(101), &name));
    mCache->idle();
    ASSERT_TRUE(mCache->getName(agent(101), &name));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeAvatarNameCache still using legacy api"), 1u);
}

TEST_F(AvatarNameCacheTest, FileKeepsRecentlyExpiredNamesButNeverTemporaryOnes)
{
    mCache->insert(agent(1), record("Ten minutes", now() - 600));
    mCache->insert(agent(2), record("Thirty minutes", now() - 1800));
    mCache->insert(agent(3), record("Temporary", now() + 600, true));
    mCache->insert(agent(4), record("Fresh", now() + 600));
    std::ostringstream out;
    mCache->exportFile(out);
    XeSD written;
    std::istringstream in(out.str());
    ASSERT_GT(XeSDXMLParser().parse(in, written, -1), 0);
    EXPECT_EQ(written.size(), 1u);
    std::vector<std::string> kept;
    for (auto it = written["agents"].mapBegin(); it != written["agents"].mapEnd(); ++it)
    {
        kept.push_back(it->second["display_name"].toString());
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"Ten minutes", "Fresh"}));

    // Read back into a fresh cache with every field.
    XeAvatarNameCache::deleteSingleton();
    mCache = XeAvatarNameCache::getInstance();
    std::istringstream reread(out.str());
    ASSERT_TRUE(mCache->importFile(reread));
    mCache->idle();
    XeAvatarName name;
    ASSERT_TRUE(mCache->getName(agent(4), &name));
    EXPECT_EQ(name.mDisplayName, "Fresh");
    EXPECT_DOUBLE_EQ(name.mExpires, now() + 600);
    // The first idle step sweeps only names expired over twenty minutes ago.
    EXPECT_TRUE(mCache->getName(agent(1), &name));

    std::istringstream bad("<xesd><map><key>agents</key><map>");
    EXPECT_FALSE(mCache->importFile(bad));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "avatar name cache data xml parse failed"), 1u);
}

TEST_F(AvatarNameCacheTest, SweepErasesNamesUnrefreshedForTwentyMinutesAtMostEveryTwentyMinutes)
{
    mCache->insert(agent(1), record("Ten minutes", now() - 600));
    mCache->insert(agent(2), record("Thirty minutes", now() - 1800));
    mCache->idle();
    XeAvatarName name;
    EXPECT_TRUE(mCache->getName(agent(1), &name));
    EXPECT_FALSE(mCache->getName(agent(2), &name));
    // Another ten minutes on: no sweep yet, then one twenty minutes after
    // the first.
    advance(600);
    mCache->idle();
    EXPECT_TRUE(mCache->getName(agent(1), &name));
    advance(601);
    mCache->idle();
    EXPECT_FALSE(mCache->getName(agent(1), &name));
}

TEST_F(AvatarNameCacheTest, SwitchChangesAreSignalledOnce)
{
    int signalled = 0;
    mCache->addUseDisplayNamesCallback([&] { ++signalled; });
    mCache->setUseDisplayNames(true);
    mCache->setUseUsernames(true);
    EXPECT_EQ(signalled, 0);
    mCache->setUseDisplayNames(false);
    mCache->setUseUsernames(false);
    EXPECT_EQ(signalled, 2);
    EXPECT_FALSE(XeAvatarName::useDisplayNames());
    EXPECT_FALSE(XeAvatarName::useUsernames());
    XeAvatarName::setUseDisplayNames(true);
    XeAvatarName::setUseUsernames(true);
}

TEST_F(AvatarNameCacheTest, CacheFileOfAnotherGridSurvivesAMalformedCopy)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("avnamecache"));
    const std::string path = dir.path(xe_cache_file_name("avatar_name_cache", "xml", "Outer.Vale/../x", false));
    EXPECT_EQ(path, dir.path("avatar_name_cache.outer.vale.x.xml"));
    mCache->insert(agent(7), record("Saved", now() + 600));
    ASSERT_TRUE(xe_save_cache_file(path, [&](std::ostream& out) { mCache->exportFile(out); }));

    XeAvatarNameCache::deleteSingleton();
    mCache = XeAvatarNameCache::getInstance();
    ASSERT_TRUE(xe_load_cache_file(path, [&](std::istream& in) { return mCache->importFile(in); }));
    mCache->idle();
    XeAvatarName name;
    ASSERT_TRUE(mCache->getName(agent(7), &name));
    EXPECT_EQ(name.mDisplayName, "Saved");

    // A damaged file is reported and left alone for the user to inspect.
    const std::string damaged = readTestFile(path).substr(0, 40);
    writeTestFile(path, damaged);
    EXPECT_FALSE(xe_load_cache_file(path, [&](std::istream& in) { return mCache->importFile(in); }));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "avatar name cache data xml parse failed"), 1u);
    EXPECT_EQ(readTestFile(path), damaged);
}

TEST_F(AvatarNameCacheTest, LegacyNameArrivingAfterTheCacheWentAwayIsDropped)
{
    mCache->fetch(agent(5));
    mCache->idle();
    EXPECT_TRUE(mCache->isRequestPending(agent(5)));
    XeAvatarNameCache::deleteSingleton();
    mCache = nullptr;

    knowLegacy({{agent(5), {"Late", "Name"}}});
    mLegacy->setUpstream(XeHost(0x7f000001, 9));
    mLegacy->processPending();
    EXPECT_FALSE(XeAvatarNameCache::isInitialized());
}
