#include "xeexperiencecache.h"

#include "httprequest.h"
#include "cachetestsupport.h"
#include "httpservicetestsupport.h"
#include "httpstandserver.h"
#include "xecoproceduremanager.h"
#include "xecoros.h"
#include "xecontrol.h"
#include "xedir.h"
#include "xeframestopwatch.h"
#include "xelogcapture.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xetestmainloop.h"
#include "xetesttempdir.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
XeUUID exp(int n)
{
    return numberedId("eeeeeeee", n);
}

// The ids a batch asks for, in order.
std::vector<XeUUID> idsOf(const std::string& target)
{
    std::vector<XeUUID> ids;
    const std::string key = "public_id=";
    for (std::size_t at = target.find(key); at != std::string::npos; at = target.find(key, at + key.size()))
    {
        ids.emplace_back(target.substr(at + key.size(), 36));
    }
    return ids;
}

httpstand::Reply answer(int status, const XeSD& body, std::vector<std::string> headers = {})
{
    httpstand::Reply reply;
    reply.status = status;
    reply.reason = status == 200 ? "OK" : "Error";
    reply.body = xmlOf(body);
    reply.headers = std::move(headers);
    reply.headers.push_back("Content-Type: application/xesd+xml");
    return reply;
}

// The grid's experience services: "GetExperienceInfo" knows the experiences
// it is given (as an "expiration" of 3600 seconds) and lists the others in
// "error_ids"; failing ids get the chosen status and headers; every other
// capability answers {"ok": true}.
struct ExperienceServices
{
    std::set<XeUUID> missing;
    int failStatus = 0;
    std::vector<std::string> failHeaders;

    httpstand::Reply operator()(const httpstand::Request& request) const
    {
        if (request.target.find("/GetExperienceInfo/") == std::string::npos)
        {
            XeSD body = XeSD::newMap();
            body["ok"] = true;
            body["experience_ids"] = XeSD::newArray();
            body["experience_ids"].pushBack(XeSD(exp(99)));
            return answer(200, body);
        }
        if (failStatus != 0)
        {
            return answer(failStatus, XeSD::newMap(), failHeaders);
        }
        XeSD body = XeSD::newMap();
        body["experience_keys"] = XeSD::newArray();
        body["error_ids"] = XeSD::newArray();
        for (const XeUUID& id : idsOf(request.target))
        {
            if (missing.contains(id))
            {
                body["error_ids"].pushBack(XeSD(id));
                continue;
            }
            XeSD record = XeSD::newMap();
            record["public_id"] = id;
            record["name"] = "Experience " + id.asString().substr(24);
            record["expiration"] = 3600;
            record["properties"] = 0;
            body["experience_keys"].pushBack(record);
        }
        return answer(200, body);
    }
};

// A cache with its file in a fresh cache folder, on a fake frame clock, with
// the HTTP service, a live application and the grid's services.
class ExperienceCacheTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
        ASSERT_TRUE(mDir.create("expcache"));
        ASSERT_TRUE(gDirectoryp->setCacheDir(mDir.dir()));
        mApp = std::make_unique<xetestmainloop::TestApp>();
        mHttp = std::make_unique<ScopedHttpService>();
        mServer = std::make_unique<httpstand::Server>(std::ref(mServices));
    }

    void TearDown() override
    {
        if (HasFailure())
        {
            for (const std::string& text : mRecorder->texts())
            {
                std::cerr << text << "\n";
            }
        }
        XeExperienceCache::deleteSingleton();
        XeCoprocedureManager::deleteSingleton();
        EXPECT_TRUE(xetestmainloop::runFramesUntil([] { return xetestmainloop::liveCoroutines() == 0; }));
        mServer.reset();
        mHttp.reset();
        mApp.reset();
        LogRecordsTest::TearDown();
    }

    XeExperienceCache* start(bool with_capabilities = true)
    {
        XeExperienceCache::resetShutdownForTest();
        XeExperienceCache* cache = XeExperienceCache::getInstance();
        if (with_capabilities)
        {
            cache->setCapabilityQueryMethod(capabilities());
        }
        return cache;
    }

    XeExperienceCache::CapabilityQuery capabilities(std::map<std::string, std::string> overrides = {})
    {
        return [this, overrides](const std::string& name) {
            const auto it = overrides.find(name);
            return it != overrides.end() ? it->second : mServer->url("/" + name);
        };
    }

    void advance(double seconds) { mClock.advance(seconds); }
    static double now() { return FakeFrameClock::now(); }

    static bool runUntil(const std::function<bool()>& condition)
    {
        return xetestmainloop::runFramesUntil(condition, 20.0);
    }

    // The requests whose target holds the text.
    std::vector<httpstand::Request> requestsTo(const std::string& text) const
    {
        std::vector<httpstand::Request> out;
        for (const auto& r : mServer->requests())
        {
            if (r.target.find(text) != std::string::npos)
            {
                out.push_back(r);
            }
        }
        return out;
    }

    static bool idleCoroutineRunning()
    {
        for (auto [key, data] : XeCoros::CoroData::snapshot())
        {
            if (data.mName.rfind("XeExperienceCache::idleCoro", 0) == 0)
            {
                return true;
            }
        }
        return false;
    }

    FakeFrameClock mClock;
    TempTestDir mDir;
    std::unique_ptr<xetestmainloop::TestApp> mApp;
    std::unique_ptr<ScopedHttpService> mHttp;
    ExperienceServices mServices;
    std::unique_ptr<httpstand::Server> mServer;
};
} // namespace

TEST_F(ExperienceCacheTest, LookupsQueueAnIdOnceAndBatchesEndPastThreeThousandCharacters)
{
    XeExperienceCache* cache = start();
    EXPECT_TRUE(cache->lookup(XeUUID()).isUndefined());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(cache->lookup(exp(1)).isUndefined());
    }
    EXPECT_EQ(cache->queuedIds(), std::set<XeUUID>{exp(1)});
    ASSERT_TRUE(runUntil([&] { return cache->lookup(exp(1)).isDefined(); }));
    const auto single = requestsTo("GetExperienceInfo");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].target, "/GetExperienceInfo/id/?page_size=81&public_id=" + exp(1).asString());
    EXPECT_DOUBLE_EQ(cache->lookup(exp(1)).at("expiration").toReal(), now() + 3600);

    // A base URL ending in "/" gets no second one; many ids make several
    // batches, each sent once its URL passed 3000 characters.
    cache->setCapabilityQueryMethod(capabilities({{"GetExperienceInfo", mServer->url("/GetExperienceInfo/")}}));
    for (int i = 100; i < 250; ++i)
    {
        cache->fetch(exp(i));
    }
    ASSERT_TRUE(runUntil([&] {
        for (int i = 100; i < 250; ++i)
        {
            if (cache->lookup(exp(i)).isUndefined())
            {
                return false;
            }
        }
        return true;
    }));
    const auto batches = requestsTo("GetExperienceInfo");
    ASSERT_EQ(batches.size(), 4u);
    const std::string host = mServer->url("");
    std::size_t total = 0;
    int full = 0;
    for (std::size_t b = 1; b < batches.size(); ++b)
    {
        const std::string url = host + batches[b].target;
        EXPECT_EQ(batches[b].target.rfind("/GetExperienceInfo/id/?page_size=81&public_id=", 0), 0u);
        total += idsOf(url).size();
        if (url.size() > 3000)
        {
            // The last id's "&public_id=<id>" took it past the limit.
            EXPECT_LE(url.size() - 47, 3000u);
            ++full;
        }
    }
    EXPECT_EQ(full, 2);
    EXPECT_EQ(total, 150u);
}

TEST_F(ExperienceCacheTest, RequestedIdsWaitThreeHundredSecondsBeforeTheyAreAskedAgain)
{
    XeExperienceCache* cache = start();
    // The service ignores the id: it stays pending.
    mServer->setScenario([](const httpstand::Request&) { return answer(200, XeSD::newMap()); });
    EXPECT_TRUE(cache->fetch(exp(1)));
    EXPECT_TRUE(cache->fetch(exp(1)));
    EXPECT_EQ(cache->queuedIds().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return cache->queuedIds().empty(); }));
    EXPECT_FALSE(cache->fetch(exp(1), true));
    advance(299);
    EXPECT_FALSE(cache->fetch(exp(1), true));
    advance(1);
    EXPECT_TRUE(cache->fetch(exp(1)));

    // A cached record is fetched again only when asked to refresh.
    XeSD record;
    record["public_id"] = exp(2);
    cache->insert(record);
    EXPECT_FALSE(cache->fetch(exp(2)));
    EXPECT_TRUE(cache->fetch(exp(2), true));
}

TEST_F(ExperienceCacheTest, WaitersGetTheRecordOnceAndPlaceholdersExpire)
{
    mServices.missing = {exp(2)};
    XeExperienceCache* cache = start();
    std::vector<std::string> heard;
    cache->lookup(XeUUID(), [&](const XeSD&) { heard.push_back("null"); });
    cache->lookup(exp(1), [&](const XeSD& r) { heard.push_back("first " + r.at("expiration").toString()); });
    cache->lookup(exp(1), [&](const XeSD& r) { heard.push_back("second " + r.at("expiration").toString()); });
    XeSD placeholder;
    cache->lookup(exp(2), [&](const XeSD& r) { placeholder = r; });
    ASSERT_TRUE(runUntil([&] { return heard.size() == 2 && placeholder.isDefined(); }));
    EXPECT_EQ(heard, (std::vector<std::string>{"first 3600", "second 3600"}));
    cache->lookup(exp(1), [&](const XeSD& r) { heard.push_back("cached " + r.at("expiration").toString()); });
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_DOUBLE_EQ(cache->lookup(exp(1)).at("expiration").toReal(), now() + 3600);
    // A later record of that id does not call the old waiters again.
    XeSD again;
    again["public_id"] = exp(1);
    cache->insert(again);
    EXPECT_EQ(heard.size(), 3u);

    const XeSD stored = cache->lookup(exp(2));
    EXPECT_DOUBLE_EQ(stored.at("expiration").toReal(), now() + 600);
    EXPECT_EQ(stored.at("properties").toInteger(), 1);
    EXPECT_TRUE(stored.at("DoesNotExist").toBoolean());
    EXPECT_EQ(stored.at("quota").toInteger(), 128);
    EXPECT_EQ(stored.at("public_id").toUUID(), exp(2));
    EXPECT_EQ(placeholder.at("expiration").toReal(), 600.0);

    // An expired record with a private id is refreshed, not removed.
    XeSD kept;
    kept["public_id"] = exp(3);
    kept["private_id"] = exp(33);
    kept["DoesNotExist"] = true;
    kept["name"] = "Private";
    kept["expiration"] = 10;
    cache->insert(kept);

    advance(601);
    ASSERT_TRUE(runUntil([&] {
        return count(XeError::LEVEL_WARN, "Removing invalid experience " + exp(2).asString()) == 1u &&
               requestsTo(exp(3).asString()).size() == 1u;
    }));
    EXPECT_TRUE(cache->lookup(exp(3)).isDefined());
}

TEST_F(ExperienceCacheTest, FailureDelaysComeFromHeadersThenStatus)
{
    struct Case
    {
        int status;
        const char* retry_after;
        const char* cache_control;
        double seconds;
    };
    const Case cases[] = {
        {503, "120", nullptr, 120},  {503, "0", nullptr, 600},
        {404, nullptr, "no-cache, max-age=30", 30},
        {404, nullptr, "max-age = 45", 45}, {404, nullptr, "max-age=0", 0},
        {404, nullptr, "max-age=abc", 3600}, {404, nullptr, "max-ager=5", 3600},
        {404, nullptr, "no-store", 3600},     {503, nullptr, nullptr, 600},
        {499, nullptr, nullptr, 10},         {500, nullptr, nullptr, 3600},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.status) + " " + (c.retry_after ? c.retry_after : "") + " " +
                     (c.cache_control ? c.cache_control : ""));
        XeSD headers = XeSD::newMap();
        if (c.retry_after)
        {
            headers["retry-after"] = c.retry_after;
        }
        if (c.cache_control)
        {
            headers["cache-control"] = c.cache_control;
        }
        EXPECT_EQ(XeExperienceCacheImpl::getErrorRetryDeltaTime(c.status, headers), c.seconds);
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "got EXPIRES from headers, max_age 30"), 1u);
}

TEST_F(ExperienceCacheTest, FailedBatchMarksCachedRecordsAndMakesPlaceholders)
{
    XeExperienceCache* cache = start();
    XeSD known;
    known["public_id"] = exp(1);
    known["name"] = "Known";
    known["properties"] = 0x10;
    cache->insert(known);
    mServices.failStatus = 404;
    mServices.failHeaders = {"Retry-After: 120"};
    XeSD unknown;
    cache->lookup(exp(2), [&](const XeSD& r) { unknown = r; });
    EXPECT_TRUE(cache->fetch(exp(1), true));
    ASSERT_TRUE(runUntil([&] { return unknown.isDefined() && cache->lookup(exp(1)).hasKey("error"); }));

    const XeSD marked = cache->lookup(exp(1));
    EXPECT_EQ(marked.at("name").toString(), "Known");
    EXPECT_EQ(marked.at("properties").toInteger(), 0x10);
    EXPECT_EQ(marked.at("error").toInteger(), 404);
    EXPECT_EQ(marked.at("key_type").toString(), "public_id");
    EXPECT_EQ(marked.at("uuid").toUUID(), exp(1));
    EXPECT_EQ(marked.at("quota").toInteger(), 128);
    EXPECT_DOUBLE_EQ(marked.at("expiration").toReal(), now() + 120);
    EXPECT_EQ(unknown.at("properties").toInteger(), 1);
    EXPECT_EQ(unknown.at("expiration").toReal(), 120.0);
}

TEST_F(ExperienceCacheTest, FileKeepsOnlyValidRecordsWithAbsoluteTimes)
{
    XeExperienceCache* cache = start();
    const auto add = [&](int n, const std::function<void(XeSD&)>& change) {
        XeSD record;
        record["public_id"] = exp(n);
        record["name"] = "E" + std::to_string(n);
        record["expiration"] = 100 * n;
        record["properties"] = 0;
        change(record);
        cache->insert(record);
    };
    add(1, [](XeSD&) {});
    add(2, [](XeSD& r) { r["DoesNotExist"] = true; });
    add(3, [](XeSD& r) { r["properties"] = 0x21; });
    add(4, [](XeSD& r) { r["public_id"] = XeUUID(); });
    add(5, [](XeSD& r) { r["properties"] = 0x40; });
    cache->cleanup();
    ASSERT_TRUE(runUntil([] { return !idleCoroutineRunning(); }));

    // Nothing more goes out once the cache is shutting down.
    EXPECT_TRUE(cache->lookup(exp(9)).isUndefined());
    EXPECT_EQ(requestsTo("GetExperienceInfo").size(), 0u);

    const XeSD written = parseXml(readTestFile(mDir.path("experience_cache.xml")));
    ASSERT_TRUE(written.hasKey("experiences"));
    std::vector<std::string> kept;
    for (auto it = written.at("experiences").mapBegin(); it != written.at("experiences").mapEnd(); ++it)
    {
        kept.push_back(it->second.at("name").toString());
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"E1", "E5"}));

    XeExperienceCache::deleteSingleton();
    XeCoprocedureManager::deleteSingleton();
    ASSERT_TRUE(runUntil([] { return xetestmainloop::liveCoroutines() == 0; }));
    advance(50);
    cache = start();
    EXPECT_DOUBLE_EQ(cache->lookup(exp(5)).at("expiration").toReal(), now() - 50 + 500);
    EXPECT_EQ(cache->lookup(exp(1)).at("name").toString(), "E1");
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "importFile() loaded 2"), 1u);

    // A file without "experiences" or not XML at all loads nothing.
    std::istringstream other("<xesd><map><key>other</key><integer>1</integer></map></xesd>");
    EXPECT_TRUE(cache->importFile(other));
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "importFile() loaded 2"), 2u);
    std::istringstream broken("<xesd><map><key>experien");
    EXPECT_FALSE(cache->importFile(broken));
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "importFile() loaded"), 2u);
}

TEST_F(ExperienceCacheTest, FileWithoutExperiencesLoadsNoneAndADamagedOneIsKept)
{
    const std::string path = mDir.path("experience_cache.xml");
    writeTestFile(path, "<xesd><map><key>other</key><integer>1</integer></map></xesd>\n");
    start();
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "importFile() loaded 0"), 1u);
    XeExperienceCache::deleteSingleton();
    XeCoprocedureManager::deleteSingleton();
    ASSERT_TRUE(runUntil([] { return xetestmainloop::liveCoroutines() == 0; }));

    writeTestFile(path, "<xesd><map><key>experiences</key><map><key>");
    XeExperienceCache* cache = start();
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Ignoring unreadable cache file " + path), 1u);
    EXPECT_EQ(readTestFile(path), "<xesd><map><key>experiences</key><map><key>");
    EXPECT_TRUE(cache->lookup(exp(1)).isUndefined());
}

namespace
{
const XeUUID kNoExperienceObject = exp(66);
const XeUUID kFailingObject = exp(67);

// The services other than "GetExperienceInfo": metadata names experience 7
// (none for one object, a 404 for another); a search finds experience 50
// (a 404 for "fail"); every other capability answers {"ok": true, ...}.
httpstand::Reply serviceAnswer(const httpstand::Request& request)
{
    XeSD body = XeSD::newMap();
    if (request.target.rfind("/GetMetadata", 0) == 0)
    {
        if (request.body.find(kFailingObject.asString()) != std::string::npos)
        {
            return answer(404, body);
        }
        if (request.body.find(kNoExperienceObject.asString()) == std::string::npos)
        {
            body["experience"] = exp(7);
        }
        return answer(200, body);
    }
    if (request.target.rfind("/FindExperienceByName", 0) == 0)
    {
        if (request.target.find("fail") != std::string::npos)
        {
            return answer(404, body);
        }
        XeSD found = XeSD::newMap();
        found["public_id"] = exp(50);
        found["name"] = "Found";
        body["experience_keys"] = XeSD::newArray();
        body["experience_keys"].pushBack(found);
        return answer(200, body);
    }
    body["ok"] = true;
    body["experience_ids"] = XeSD::newArray();
    body["experience_ids"].pushBack(XeSD(exp(99)));
    return answer(200, body);
}

using ServiceRequestTest = ExperienceCacheTest;
} // namespace

TEST_F(ServiceRequestTest, EachOperationUsesItsCapabilityUrlMethodAndBody)
{
    XeExperienceCache* cache = start();
    mServer->setScenario(serviceAnswer);
    XeSD cached;
    cached["public_id"] = exp(7);
    cached["name"] = "Seven";
    cache->insert(cached);
    const XeUUID id = exp(1);
    const XeUUID group = exp(2);
    XeSD lists = XeSD::newMap();
    lists["allowed"] = XeSD::newArray();
    lists["allowed"].pushBack(XeSD(id));
    XeSD update = XeSD::newMap();
    update["public_id"] = id;
    update["name"] = "Renamed";
    update["quota"] = 5;
    update["expiration"] = 10;
    update["agent_id"] = exp(3);

    XeSD permission_body = XeSD::newMap();
    permission_body[id.asString()]["permission"] = "Block";
    XeSD associated_body = XeSD::newMap();
    associated_body["object-id"] = exp(4);
    associated_body["item-id"] = exp(5);
    associated_body["fields"] = XeSD::newArray();
    associated_body["fields"].pushBack(XeSD("experience"));
    XeSD expected_update = XeSD::newMap();
    expected_update["public_id"] = id;
    expected_update["name"] = "Renamed";

    std::vector<XeSD> results;
    const XeExperienceCache::RecordCallback record = [&](const XeSD& result) { results.push_back(result); };
    const auto region = capabilities();
    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* method;
        std::string target;
        XeSD body;
    };
    const Case cases[] = {
        {"search", [&] { cache->findExperienceByName("a b/\xc3\xa9-._~", 0, record); }, "GET",
         "/FindExperienceByName?page=0&page_size=30&query=a%20b%2F%C3%A9-._~", XeSD()},
        {"group", [&] { cache->getGroupExperiences(group, record); }, "GET", "/GroupExperiences?" + group.asString(),
         XeSD()},
        {"set permission", [&] { cache->setExperiencePermission(id, "Block", record); }, "PUT",
         "/ExperiencePreferences", permission_body},
        {"get permission", [&] { cache->getExperiencePermission(id, record); }, "GET",
         "/ExperiencePreferences?" + id.asString(), XeSD()},
        {"forget permission", [&] { cache->forgetExperiencePermission(id, record); }, "DELETE",
         "/ExperiencePreferences?" + id.asString(), XeSD()},
        {"admin", [&] { cache->getExperienceAdmin(id, record); }, "GET",
         "/IsExperienceAdmin?experience_id=" + id.asString(), XeSD()},
        {"update", [&] { cache->updateExperience(update, record); }, "POST", "/UpdateExperience", expected_update},
        {"region query", [&] { cache->queryRegionExperiences(region, record); }, "GET", "/RegionExperiences", XeSD()},
        {"region update", [&] { cache->updateRegionExperiences(region, lists, record); }, "POST",
         "/RegionExperiences", lists},
        {"associated", [&] { cache->fetchAssociatedExperience(exp(4), exp(5), record); }, "POST", "/GetMetadata",
         associated_body},
        {"associated at a given URL",
         [&] { cache->fetchAssociatedExperience(exp(4), exp(5), mServer->url("/Other"), record); }, "POST", "/Other",
         associated_body},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::size_t before = results.size();
        c.call();
        ASSERT_TRUE(runUntil([&] { return results.size() == before + 1; }));
        const httpstand::Request sent = mServer->requests().back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.target, c.target);
        if (c.body.isDefined())
        {
            EXPECT_EQ(xmlOf(parseXml(sent.body)), xmlOf(c.body));
        }
    }
    // What each callback received.
    EXPECT_FALSE(results[0].hasKey("http_result"));
    EXPECT_EQ(cache->lookup(exp(50)).at("name").toString(), "Found");
    EXPECT_EQ(results[1].at(0).toUUID(), exp(99));
    EXPECT_FALSE(results[2].hasKey("http_result"));
    EXPECT_TRUE(results[5].hasKey("http_result"));
    EXPECT_TRUE(results[6].hasKey("http_result"));
    EXPECT_FALSE(results[7].hasKey("http_result"));
    EXPECT_EQ(results[9].at("name").toString(), "Seven");
}

TEST_F(ServiceRequestTest, FailuresReachEachCallbackInItsOwnForm)
{
    XeExperienceCache* cache = start();
    mServer->setScenario(serviceAnswer);
    std::vector<XeSD> results;
    const XeExperienceCache::RecordCallback record = [&](const XeSD& result) { results.push_back(result); };
    cache->fetchAssociatedExperience(kNoExperienceObject, exp(5), record);
    ASSERT_TRUE(runUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0].at("error").toInteger(), -1);
    EXPECT_EQ(results[0].at("message").toString(), "no experience");
    cache->fetchAssociatedExperience(kFailingObject, exp(5), record);
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1].at("error").toInteger(), 404);
    EXPECT_FALSE(results[1].at("message").toString().empty());
    cache->findExperienceByName("fail", 2, record);
    ASSERT_TRUE(runUntil([&] { return results.size() == 3; }));
    EXPECT_TRUE(results[2].isUndefined());
    EXPECT_EQ(mServer->requests().back().target, "/FindExperienceByName?page=2&page_size=30&query=fail");

    // An associated experience not cached yet arrives with its batch.
    mServer->setScenario([](const httpstand::Request& request) {
        return request.target.find("GetExperienceInfo") != std::string::npos ? ExperienceServices()(request)
                                                                              : serviceAnswer(request);
    });
    cache->fetchAssociatedExperience(exp(4), exp(5), record);
    ASSERT_TRUE(runUntil([&] { return results.size() == 4; }));
    EXPECT_EQ(results[3].at("public_id").toUUID(), exp(7));
    EXPECT_EQ(requestsTo("GetExperienceInfo").size(), 1u);
}

TEST_F(ServiceRequestTest, WithoutACapabilityQueryOnlyTheRegionOperationsGoOut)
{
    XeExperienceCache* cache = start(false);
    mServer->setScenario(serviceAnswer);
    int called = 0;
    const XeExperienceCache::RecordCallback record = [&](const XeSD&) { ++called; };
    const XeUUID id = exp(1);
    cache->fetchAssociatedExperience(id, id, record);
    cache->fetchAssociatedExperience(id, id, mServer->url("/GetMetadata"), record);
    cache->findExperienceByName("x", 0, record);
    cache->getGroupExperiences(id, record);
    cache->getExperiencePermission(id, record);
    cache->setExperiencePermission(id, "Allow", record);
    cache->forgetExperiencePermission(id, record);
    cache->getExperienceAdmin(id, record);
    cache->updateExperience(XeSD::newMap(), record);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Capability query method not set."), 9u);
    EXPECT_EQ(XeCoprocedureManager::getInstance()->pendingInPool("ExpCache"), 0u);

    const auto region = capabilities();
    cache->queryRegionExperiences(region, record);
    cache->updateRegionExperiences(region, XeSD::newMap(), record);
    ASSERT_TRUE(runUntil([&] { return called == 2; }));
    EXPECT_EQ(mServer->requestCount(), 2u);
}

TEST_F(ServiceRequestTest, EmptyCapabilityUrlsSendNothing)
{
    XeExperienceCache* cache = start(false);
    cache->setCapabilityQueryMethod([](const std::string&) { return std::string(); });
    std::vector<XeSD> results;
    const XeExperienceCache::RecordCallback record = [&](const XeSD& result) { results.push_back(result); };
    const XeUUID id = exp(1);
    // No request goes to a bare query string: the permission operations are
    // refused, the search reports its failure at once.
    cache->getExperiencePermission(id, record);
    cache->setExperiencePermission(id, "Block", record);
    cache->forgetExperiencePermission(id, record);
    EXPECT_EQ(XeCoprocedureManager::getInstance()->pendingInPool("ExpCache"), 0u);
    cache->findExperienceByName("x", 0, record);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].isUndefined());

    // The others find out inside their procedure and call nobody back.
    cache->fetchAssociatedExperience(id, id, record);
    cache->getGroupExperiences(id, record);
    cache->getExperienceAdmin(id, record);
    cache->updateExperience(XeSD::newMap(), record);
    cache->queryRegionExperiences(XeExperienceCache::CapabilityQuery(), record);
    const char* const warnings[] = {"No Metadata capability.", "No Group Experiences capability",
                                    "No Experience Admin capability.", "No Update Experience capability.",
                                    "No Region Experiences capability"};
    ASSERT_TRUE(runUntil([&] {
        for (const char* text : warnings)
        {
            if (count(XeError::LEVEL_WARN, text) != 1u)
            {
                return false;
            }
        }
        return true;
    }));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(mServer->requestCount(), 0u);
}

TEST_F(ExperienceCacheTest, PeriodicLogLinesFollowTheSetting)
{
    XeExperienceCache* cache = start();
    XeSD record;
    record["public_id"] = exp(1);
    record["name"] = "Loud";
    cache->insert(record);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Processing experience \"Loud\" with key " + exp(1).asString()), 1u);

    XeControlGroup settings("Global");
    settings.declareBool("TivraSuppressPeriodicLogging", true, "test");
    record["name"] = "Quiet";
    cache->insert(record);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Processing experience \"Quiet\""), 0u);
    EXPECT_EQ(cache->lookup(exp(1)).at("name").toString(), "Quiet");
}
