#include "xematerialmgr.h"

#include "rendermaterialsstand.h"

#include "httpstatus.h"
#include "xeframestopwatch.h"
#include "xeidlecallbacks.h"
#include "xetimer.h"
#include "xetestmainloop.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Whole seconds a little after the real time: the frame clock measures from
// the real program start, and a fake time before it would wrap around.
std::uint64_t startSeconds()
{
    static const std::uint64_t start = XeTimer::totalMicroseconds() / 1000000 + 10;
    return start;
}

XeMaterialID materialId(std::uint8_t tag)
{
    std::uint8_t bytes[16] = {};
    bytes[0] = tag;
    bytes[15] = 0xA5;
    return XeMaterialID(bytes, sizeof(bytes));
}

std::string idBytes(const XeMaterialID& id)
{
    return std::string(reinterpret_cast<const char*>(id.get()), XeMaterialID::MATERIAL_ID_SIZE);
}

XeMaterial materialWithExponent(std::uint8_t exponent)
{
    XeMaterial material;
    material.setSpecularLightExponent(exponent);
    return material;
}

// A region as far as the manager sees it: capabilities that arrive when the
// test says, a materials throttle of one request per second on the frame
// clock, and a per-transaction limit.
//
// The throttle counts whole microseconds of the frame clock. A frame timer
// measures in floating-point seconds from the real program start, which the
// test's clock is not aligned to; there, a step of exactly one period can
// land a rounding step short of the expiry, depending on when the process
// started, and the request of that period is not sent.
class FakeRegion : public XeMaterialMgr::Region
{
public:
    explicit FakeRegion(const std::string& name) : mID(XeUUID::generateNewID()), mName(name) {}

    XeUUID getRegionID() const override { return mID; }
    std::string getName() const override { return mName; }
    std::string getCapability(const std::string& name) const override
    {
        return name == "RenderMaterials" ? mCapURL : std::string();
    }
    bool capabilitiesReceived() const override
    {
        if (!mCapsScript.empty())
        {
            const bool received = mCapsScript.front();
            mCapsScript.pop_front();
            return received;
        }
        return mCapsReceived;
    }
    boost::signals2::connection
    addCapabilitiesReceivedCallback(const std::function<void(const XeUUID&)>& cb) override
    {
        return mCapsSignal.connect(cb);
    }
    int maxMaterialsPerTransaction() const override { return mLimit; }
    bool materialsCapThrottleExpired() const override
    {
        return XeFrameStopwatch::totalMicroseconds() >= mThrottleExpiry;
    }
    void resetMaterialsCapThrottle() override
    {
        ++mThrottleResets;
        mThrottleExpiry = XeFrameStopwatch::totalMicroseconds() + THROTTLE_PERIOD_MICROSECONDS;
    }

    void receiveCapabilities()
    {
        mCapsReceived = true;
        mCapsSignal(mID);
    }

    XeUUID mID;
    std::string mName;
    std::string mCapURL;
    bool mCapsReceived = true;
    // Answers of capabilitiesReceived to give before mCapsReceived.
    mutable std::deque<bool> mCapsScript;
    int mLimit = 50;
    int mThrottleResets = 0;
    static constexpr std::uint64_t THROTTLE_PERIOD_MICROSECONDS = 1000000;
    // Expired from the start.
    std::uint64_t mThrottleExpiry = 0;
    boost::signals2::signal<void(const XeUUID&)> mCapsSignal;
};

// Log lines kept under a lock: the HTTP thread logs while the test reads.
class MaterialLog : public XeError::Recorder
{
public:
    void record(XeError::ELevel level, const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.emplace_back(level, message);
    }
    std::size_t count(XeError::ELevel level, const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::size_t n = 0;
        for (const auto& [l, text] : mLines)
        {
            n += l == level && text.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    // Whole messages, whatever the record's prefix.
    std::size_t countMessage(XeError::ELevel level, const std::string& message) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::size_t n = 0;
        for (const auto& [l, text] : mLines)
        {
            n += l == level && text.ends_with(" : " + message) ? 1 : 0;
        }
        return n;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::pair<XeError::ELevel, std::string>> mLines;
};

// One answer delivered to a face callback.
struct Delivery
{
    std::string who;
    XeMaterialID id;
    XePointer<XeMaterial> material;
    std::uint32_t face;
};
} // namespace

class MaterialMgrTest : public testing::Test
{
protected:
    void SetUp() override
    {
        XeError::resetSettings();
        XeError::attachRecorder(mLog);
        // The manager's own debug lines only: a record that meets another
        // thread's record (the HTTP thread's traces) is dropped, and the
        // tests count these lines.
        XeSD logSettings = XeSD::newMap();
        logSettings["default-level"] = XeSD("INFO");
        XeSD rule = XeSD::newMap();
        rule["level"] = XeSD("DEBUG");
        rule["tags"][0] = XeSD("Materials");
        logSettings["settings"][0] = rule;
        XeError::applyLogSettings(logSettings);
        XeFrameStopwatch::resetFrameClockForTest();
        setClock(0.0);
        mApp = std::make_unique<xetestmainloop::TestApp>();
        XeCore::HttpRequest::createService();
        XeCore::HttpRequest::startThread();

        mRegion = addRegion("Bay");
        XeMaterialMgr::Hooks& hooks = mHooks;
        hooks.getRegionFromID = [this](const XeUUID& id) -> XeMaterialMgr::Region* {
            auto it = mWorld.find(id);
            return it == mWorld.end() ? nullptr : it->second.get();
        };
        hooks.findObject = [this](const XeUUID& id) -> std::optional<XeMaterialMgr::Object> {
            auto it = mObjects.find(id);
            return it == mObjects.end() ? std::nullopt : std::optional<XeMaterialMgr::Object>(it->second);
        };
        hooks.addRegionRemovedCallback = [this](const std::function<void(XeMaterialMgr::Region&)>& cb) {
            return mRegionRemoved.connect(cb);
        };
        XeMaterialMgr::setHooks(hooks);
    }

    void TearDown() override
    {
        mStand.release();
        EXPECT_TRUE(runUntil([] { return xetestmainloop::liveCoroutines() == 0; }));
        // Replies still in flight reach the manager's handlers before it goes.
        EXPECT_TRUE(runUntil([this] { return answeredCount() >= mStand.received().size(); }));
        XeMaterialMgr::deleteSingleton();
        XeMaterialMgr::setHooks(XeMaterialMgr::Hooks());
        stopHttp();
        mApp.reset();
        XeFrameStopwatch::setWallClockForTest(std::nullopt);
        XeFrameStopwatch::resetFrameClockForTest();
        XeError::resetSettings();
    }

    void stopHttp()
    {
        struct StopHandler : XeCore::HttpHandler
        {
            void onCompleted(XeCore::HttpHandle, XeCore::HttpResponse*) override { mDone = true; }
            bool mDone = false;
        };
        auto request = std::make_shared<XeCore::HttpRequest>();
        auto stopHandler = std::make_shared<StopHandler>();
        EXPECT_NE(request->requestStopThread(stopHandler), XeCore::HTTP_HANDLE_INVALID);
        EXPECT_TRUE(waitFor([&] {
            request->update(0);
            return stopHandler->mDone;
        }));
        request.reset();
        XeCore::HttpRequest::destroyService();
    }

    static void setClock(double seconds)
    {
        XeFrameStopwatch::setWallClockForTest(startSeconds() * 1000000 + std::uint64_t(seconds * 1e6));
        XeFrameStopwatch::updateFrameClock();
    }

    FakeRegion* addRegion(const std::string& name, const XeUUID& id = XeUUID::null)
    {
        auto region = std::make_unique<FakeRegion>(name);
        if (id.isNonZero())
        {
            region->mID = id;
        }
        region->mCapURL = mStand.url();
        FakeRegion* raw = region.get();
        mWorld[raw->mID] = std::move(region);
        return raw;
    }

    void removeRegion(FakeRegion* region)
    {
        mRegionRemoved(*region);
        mWorld.erase(region->mID);
    }

    XeMaterialMgr* mgr() { return XeMaterialMgr::getInstance(); }

    // One main-loop frame: coroutines, the "mainloop" pump, the idle list.
    static void frame()
    {
        xetestmainloop::frame();
        idle_callbacks.callAll();
    }

    static bool runUntil(const std::function<bool()>& condition)
    {
        return xetestmainloop::runFramesUntil(
            [&] {
                idle_callbacks.callAll();
                return condition();
            },
            30.0);
    }

    // Frames until every request the stand received has been answered and
    // handled; the HTTP layer delivers replies only through the frames.
    void settle(std::size_t requests)
    {
        ASSERT_TRUE(runUntil([&] { return mStand.received().size() >= requests; }));
        ASSERT_TRUE(runUntil([&] { return answeredCount() >= requests; }));
        for (int i = 0; i < 3; ++i)
        {
            frame();
        }
    }

    // Replies that reached a handler: counted from the log lines that every
    // reply produces. They are written on the main thread; the only record
    // the HTTP thread writes here (a failed request's warning) is written
    // before that request's reply is queued, so it never meets them.
    std::size_t answeredCount() const
    {
        return mLog->count(XeError::LEVEL_DEBUG, "response has ") +
               mLog->countMessage(XeError::LEVEL_WARN, "failed") +
               mLog->count(XeError::LEVEL_WARN, "Cannot unzip XeSD binary content: ");
    }

    FaceMaterialSignal::slot_type recorder(const std::string& who)
    {
        return [this, who](const XeMaterialID& id, const XePointer<XeMaterial>& material, std::uint32_t face) {
            mDeliveries.push_back({who, id, material, face});
        };
    }

    std::vector<XeSD> payloads(const std::string& method) const
    {
        std::vector<XeSD> out;
        for (const auto& r : mStand.received())
        {
            if (r.method == method)
            {
                out.push_back(r.payload);
            }
        }
        return out;
    }

    // Replaces the hooks' policy class; before the manager's first use.
    void usePolicy(XeCore::policy_t policy)
    {
        mHooks.policyId = policy;
        XeMaterialMgr::setHooks(mHooks);
    }

    std::size_t warnings(const std::string& text) const { return mLog->count(XeError::LEVEL_WARN, text); }

    std::shared_ptr<MaterialLog> mLog = std::make_shared<MaterialLog>();
    std::unique_ptr<xetestmainloop::TestApp> mApp;
    httpstand::RenderMaterialsStand mStand;
    std::map<XeUUID, std::unique_ptr<FakeRegion>> mWorld;
    std::map<XeUUID, XeMaterialMgr::Object> mObjects;
    boost::signals2::signal<void(XeMaterialMgr::Region&)> mRegionRemoved;
    FakeRegion* mRegion = nullptr;
    std::vector<Delivery> mDeliveries;
    XeMaterialMgr::Hooks mHooks;
};

TEST(FaceMaterialKey, HashesTheIdHalvesTimesFacePlusOne)
{
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
    {
        bytes[i] = std::uint8_t(i + 1);
    }
    const XeMaterialID id(bytes, sizeof(bytes));
    const std::uint64_t first = 0x0807060504030201ull;
    const std::uint64_t last = 0x100F0E0D0C0B0A09ull;
    struct Case
    {
        std::uint32_t face;
        std::uint64_t factor;
    } cases[] = {{0, 1}, {1, 2}, {44, 45}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(hash_value(FaceMaterialKey{c.face, id}), std::size_t((first ^ last) * c.factor)) << c.face;
    }
    EXPECT_EQ(hash_value(FaceMaterialKey{3, XeMaterialID::null}), 0u);
    EXPECT_TRUE((FaceMaterialKey{3, id} == FaceMaterialKey{3, id}));
    EXPECT_FALSE((FaceMaterialKey{3, id} == FaceMaterialKey{4, id}));
}

TEST_F(MaterialMgrTest, NullIdIsAnsweredAtOnceWithAnEmptyPointerAndQueuesNothing)
{
    boost::signals2::connection c = mgr()->getTE(mRegion->mID, XeMaterialID::null, 7, recorder("a"));
    EXPECT_FALSE(c.connected());
    ASSERT_EQ(mDeliveries.size(), 1u);
    EXPECT_TRUE(mDeliveries[0].material.isNull());
    EXPECT_EQ(mDeliveries[0].face, 7u);
    EXPECT_FALSE(mgr()->isMaterialFetchPending(mRegion->mID, XeMaterialID::null));
    for (int i = 0; i < 5; ++i)
    {
        frame();
    }
    EXPECT_EQ(mStand.received().size(), 0u);
}

TEST_F(MaterialMgrTest, ArrivingMaterialAnswersEveryWaiterOfItsFaceAndLaterCallsComeFromTheCache)
{
    const XeMaterialID id = materialId(1);
    mStand.addMaterial(idBytes(id), materialWithExponent(9).asXeSD());

    auto a = mgr()->getTE(mRegion->mID, id, 3, recorder("a"));
    auto b = mgr()->getTE(mRegion->mID, id, 3, recorder("b"));
    auto last = mgr()->getTE(mRegion->mID, id, 44, recorder("face44"));
    auto beyond = mgr()->getTE(mRegion->mID, id, 45, recorder("face45"));
    EXPECT_TRUE(a.connected());
    EXPECT_TRUE(mDeliveries.empty());

    settle(1);
    ASSERT_EQ(mStand.count("GET"), 1u);
    EXPECT_EQ(mStand.count("POST"), 0u);
    ASSERT_EQ(mDeliveries.size(), 3u);
    EXPECT_EQ(mDeliveries[0].who, "a");
    EXPECT_EQ(mDeliveries[1].who, "b");
    EXPECT_EQ(mDeliveries[2].who, "face44");
    EXPECT_EQ(mDeliveries[2].face, 44u);
    EXPECT_EQ(mDeliveries[0].material.get(), mDeliveries[1].material.get());
    ASSERT_FALSE(mDeliveries[0].material.isNull());
    EXPECT_EQ(mDeliveries[0].material->getSpecularLightExponent(), 9);
    EXPECT_FALSE(mgr()->isMaterialFetchPending(mRegion->mID, id));

    // Cached: answered before getTE returns, with the same shared record.
    mDeliveries.clear();
    auto cached = mgr()->getTE(mRegion->mID, id, 12, recorder("cached"));
    EXPECT_FALSE(cached.connected());
    ASSERT_EQ(mDeliveries.size(), 1u);
    EXPECT_EQ(mDeliveries[0].face, 12u);
    EXPECT_EQ(mDeliveries[0].material->getSpecularLightExponent(), 9);
    for (int i = 0; i < 5; ++i)
    {
        frame();
    }
    EXPECT_EQ(mStand.received().size(), 1u);
    EXPECT_EQ(mDeliveries.size(), 1u); // the face-45 waiter never hears
}

TEST_F(MaterialMgrTest, PostsWaitForTheFetchAllAndCarryOnlyWhatItDidNotReturn)
{
    mRegion->mLimit = 2;
    const XeMaterialID known = materialId(1);
    mStand.addMaterial(idBytes(known), materialWithExponent(1).asXeSD());
    mStand.setHold(true);
    for (std::uint8_t tag = 1; tag <= 6; ++tag)
    {
        mgr()->getTE(mRegion->mID, materialId(tag), 0, recorder("w"));
    }
    ASSERT_TRUE(runUntil([&] { return mStand.count("GET") == 1; }));
    for (int i = 0; i < 10; ++i)
    {
        setClock(10.0 * (i + 1)); // throttle long expired, fetch-all still pending
        frame();
    }
    EXPECT_EQ(mStand.count("GET"), 1u);
    EXPECT_EQ(mStand.count("POST"), 0u);

    mStand.setHold(false);
    mStand.release();
    settle(1);
    // The five ids the fetch-all did not return go out two at a time, one
    // request per throttle period, in id order.
    for (int period = 0; period < 3; ++period)
    {
        setClock(200.0 + period);
        frame();
        settle(std::size_t(2 + period));
        frame();
        EXPECT_EQ(mStand.count("POST"), std::size_t(period + 1)) << "one POST per period";
    }
    std::vector<std::size_t> sizes;
    for (const auto& p : payloads("POST"))
    {
        sizes.push_back(p.size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
    const XeSD first = payloads("POST")[0];
    EXPECT_EQ(XeMaterialID(first.at(std::size_t(0))), materialId(2));
    EXPECT_EQ(mStand.count("GET"), 1u);
}

TEST_F(MaterialMgrTest, FailedFetchAllIsRelaunchedOnly1200SecondsAfterItsLaunch)
{
    mStand.setFailureStatus("GET", 404);
    mgr()->getTE(mRegion->mID, materialId(1), 0, recorder("w"));
    settle(1);
    EXPECT_EQ(warnings("GET Error["), 0u); // the coroutine's failure is not the handler's
    EXPECT_EQ(mLog->countMessage(XeError::LEVEL_WARN, "failed"), 1u);

    for (double t : {100.0, 600.0, 1199.0})
    {
        setClock(t);
        frame();
        frame();
    }
    EXPECT_EQ(mStand.count("GET"), 1u);
    EXPECT_EQ(mStand.count("POST"), 0u);

    // The id is still queued, so the fetch-all is tried again on time.
    setClock(1199.5);
    frame();
    EXPECT_EQ(mStand.count("GET"), 1u);
    setClock(1200.0);
    frame();
    settle(2);
    EXPECT_EQ(mStand.count("GET"), 2u);
}

TEST_F(MaterialMgrTest, PendingWindowLastsExactly300SecondsFromTheLastRequest)
{
    const XeMaterialID id = materialId(4);
    mgr()->getTE(mRegion->mID, id, 0, recorder("w"));
    settle(1); // fetch-all: nothing known
    setClock(1.0);
    frame();
    settle(2); // the POST of the id: nothing known either
    ASSERT_EQ(payloads("POST").size(), 1u);
    EXPECT_TRUE(mgr()->isMaterialFetchPending(mRegion->mID, id));

    struct Case
    {
        double at;
        bool queuesAgain;
    } cases[] = {{150.0, false}, {300.999, false}, {301.0, true}};
    for (const auto& c : cases)
    {
        setClock(c.at);
        // Read before the frame: the request it sends may reach the stand
        // before the test looks again.
        const std::size_t posts = mStand.count("POST");
        const std::size_t requests = mStand.received().size();
        mgr()->getTE(mRegion->mID, id, 1, recorder("again"));
        frame();
        if (c.queuesAgain)
        {
            settle(requests + 1);
        }
        EXPECT_EQ(mStand.count("POST"), posts + (c.queuesAgain ? 1 : 0)) << c.at;
    }
    EXPECT_TRUE(mDeliveries.empty());
}

TEST_F(MaterialMgrTest, LaterDataForACachedIdDoesNotReplaceIt)
{
    const XeMaterialID id = materialId(5);
    mStand.addMaterial(idBytes(id), materialWithExponent(1).asXeSD());
    mgr()->getTE(mRegion->mID, id, 0, recorder("first"));
    settle(1);
    ASSERT_EQ(mDeliveries.size(), 1u);
    const XeMaterial* original = mDeliveries[0].material.get();

    // A second region serves other data under the same id.
    FakeRegion* other = addRegion("Cove");
    httpstand::RenderMaterialsStand otherStand;
    other->mCapURL = otherStand.url();
    otherStand.addMaterial(idBytes(id), materialWithExponent(2).asXeSD());
    const XeMaterialID waited = materialId(6);
    otherStand.addMaterial(idBytes(waited), materialWithExponent(3).asXeSD());
    mgr()->getTE(other->mID, waited, 2, recorder("other"));
    ASSERT_TRUE(runUntil([&] { return mDeliveries.size() == 2; }));

    mDeliveries.clear();
    mgr()->getTE(other->mID, id, 0, recorder("again"));
    ASSERT_EQ(mDeliveries.size(), 1u);
    EXPECT_EQ(mDeliveries[0].material.get(), original);
    EXPECT_EQ(mDeliveries[0].material->getSpecularLightExponent(), 1);
}

TEST_F(MaterialMgrTest, StoreSendsTheLastPutPerFaceAndRemovalWithoutMaterial)
{
    const XeUUID objectId = XeUUID::generateNewID();
    mObjects[objectId] = {mRegion, 0xFFFFFFF0u};
    mgr()->put(objectId, 2, materialWithExponent(1));
    mgr()->put(objectId, 2, materialWithExponent(2));
    mgr()->removeMaterial(objectId, 5);
    frame();
    settle(1);

    const auto puts = payloads("PUT");
    ASSERT_EQ(puts.size(), 1u);
    const XeSD& faces = puts[0].at("FullMaterialsPerFace");
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces.at(std::size_t(0)).at("Face").toInteger(), 2);
    EXPECT_EQ(faces.at(std::size_t(0)).at("ID").toInteger(), -16); // the local id bit for bit
    EXPECT_EQ(XeMaterial(faces.at(std::size_t(0)).at("Material")).getSpecularLightExponent(), 2);
    EXPECT_EQ(faces.at(std::size_t(1)).at("Face").toInteger(), 5);
    EXPECT_TRUE(faces.at(std::size_t(1)).hasKey("ID"));
    EXPECT_FALSE(faces.at(std::size_t(1)).hasKey("Material"));
    EXPECT_EQ(mRegion->mThrottleResets, 1);
}

TEST_F(MaterialMgrTest, OneRegionsFacesGoOutInBatchesOfTheLimitOnePerThrottlePeriod)
{
    for (int o = 0; o < 3; ++o)
    {
        const XeUUID objectId = XeUUID::generateNewID();
        mObjects[objectId] = {mRegion, std::uint32_t(100 + o)};
        for (int face = 0; face < 40; ++face)
        {
            mgr()->put(objectId, std::uint8_t(face), materialWithExponent(std::uint8_t(face)));
        }
    }
    std::vector<std::size_t> sizes;
    for (int period = 1; period <= 3; ++period)
    {
        frame();
        frame(); // within the period: nothing more
        settle(std::size_t(period));
        EXPECT_EQ(mStand.count("PUT"), std::size_t(period));
        setClock(2.0 * period);
    }
    frame();
    for (const auto& p : payloads("PUT"))
    {
        sizes.push_back(p.at("FullMaterialsPerFace").size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
    EXPECT_EQ(mStand.storedFaces().size(), 120u);
}

TEST_F(MaterialMgrTest, StoreDropsFacesOfMissingObjectsAndRegions)
{
    const XeUUID gone = XeUUID::generateNewID();
    const XeUUID homeless = XeUUID::generateNewID();
    mObjects[homeless] = {nullptr, 9};
    mgr()->put(gone, 0, materialWithExponent(1));
    mgr()->put(homeless, 0, materialWithExponent(1));
    mgr()->put(XeUUID::null, 0, materialWithExponent(1));
    frame();
    EXPECT_EQ(warnings("Object is NULL"), 2u);
    EXPECT_EQ(warnings("Object region is NULL"), 1u);
    // Even once they turn up, the dropped faces are not sent.
    mObjects[gone] = {mRegion, 1};
    mObjects[homeless] = {mRegion, 9};
    for (int i = 0; i < 5; ++i)
    {
        frame();
    }
    EXPECT_EQ(mStand.count("PUT"), 0u);
}

TEST_F(MaterialMgrTest, RegionRemovalForgetsItsFetchSoReenteringFetchesAllAgain)
{
    const XeUUID regionId = mRegion->mID;
    mgr()->getTE(regionId, materialId(1), 0, recorder("w"));
    settle(1);
    mgr()->getTE(regionId, materialId(2), 0, recorder("w"));
    removeRegion(mRegion);
    EXPECT_FALSE(mgr()->isMaterialFetchPending(regionId, materialId(2)));
    for (int i = 0; i < 5; ++i)
    {
        frame();
    }
    EXPECT_EQ(mStand.received().size(), 1u);

    FakeRegion* again = addRegion("Bay", regionId);
    mgr()->getTE(again->mID, materialId(2), 0, recorder("w"));
    settle(2);
    EXPECT_EQ(mStand.count("GET"), 2u);
    EXPECT_EQ(mStand.count("POST"), 0u);
}

TEST_F(MaterialMgrTest, UnknownRegionAndMissingCapabilityDropTheQueuedIds)
{
    mgr()->getTE(XeUUID::generateNewID(), materialId(1), 0, recorder("w"));
    frame();
    EXPECT_EQ(warnings("Unknown region with id "), 1u);

    mRegion->mCapURL.clear();
    mgr()->getTE(mRegion->mID, materialId(2), 0, recorder("w"));
    ASSERT_TRUE(runUntil([&] { return warnings("' is not defined on the current region 'Bay'") == 1; }));
    EXPECT_FALSE(mgr()->isMaterialFetchPending(mRegion->mID, materialId(2)));
    EXPECT_FALSE(mgr()->isRegionFetchPending(mRegion->mID));
    EXPECT_EQ(mStand.received().size(), 0u);
    EXPECT_TRUE(mDeliveries.empty());
}

TEST_F(MaterialMgrTest, CorruptZippedReplyIsLoggedAndChangesNothing)
{
    const XeMaterialID id = materialId(1);
    mStand.addMaterial(idBytes(id), materialWithExponent(1).asXeSD());
    mStand.setCorruptZip(true);
    mgr()->getTE(mRegion->mID, id, 0, recorder("w"));
    settle(1);
    EXPECT_EQ(warnings("Cannot unzip XeSD binary content: 3"), 1u);
    EXPECT_TRUE(mDeliveries.empty());
    EXPECT_TRUE(mgr()->isRegionFetchPending(mRegion->mID)); // not marked fetched
    for (int i = 0; i < 5; ++i)
    {
        setClock(10.0 * (i + 1));
        frame();
    }
    EXPECT_EQ(mStand.count("POST"), 0u);
}

TEST_F(MaterialMgrTest, ReplyElementsWithoutA16ByteIdAreSkipped)
{
    const XeMaterialID good = materialId(1);
    mStand.addMaterial(idBytes(good), materialWithExponent(4).asXeSD());
    mStand.addMaterial(std::string(8, 'x'), materialWithExponent(5).asXeSD());
    mStand.addMaterial(std::string(20, 'y'), materialWithExponent(6).asXeSD());
    mgr()->getTE(mRegion->mID, good, 0, recorder("w"));
    settle(1);
    EXPECT_EQ(warnings("Skipping a material without a 16-byte id"), 2u);
    ASSERT_EQ(mDeliveries.size(), 1u);
    EXPECT_EQ(mDeliveries[0].material->getSpecularLightExponent(), 4);
    // The 20-byte id's first 16 bytes did not become a cached material.
    std::uint8_t prefix[16];
    std::fill(prefix, prefix + 16, std::uint8_t('y'));
    mgr()->getTE(mRegion->mID, XeMaterialID(prefix, 16), 0, recorder("prefix"));
    EXPECT_EQ(mDeliveries.size(), 1u);
}

TEST_F(MaterialMgrTest, FailedPostIsLoggedWithMethodStatusAndUrl)
{
    mgr()->getTE(mRegion->mID, materialId(1), 0, recorder("w"));
    settle(1);
    mStand.setFailureStatus("POST", 403);
    setClock(1.0);
    frame();
    settle(2);
    const std::uint32_t number = 403u << 16 | std::uint16_t(XeCore::HttpStatus(403).getStatus());
    EXPECT_EQ(warnings("POST Error[" + std::to_string(number) + "] cannot access cap"), 1u);
    EXPECT_EQ(mLog->count(XeError::LEVEL_WARN, "] cannot access cap 'RenderMaterials'\\n  with url '" +
                                                   mStand.url() + "' because "),
              1u);
    EXPECT_EQ(warnings("POST Error["), 1u);
    EXPECT_EQ(mLog->countMessage(XeError::LEVEL_WARN, "failed"), 1u);
    EXPECT_TRUE(mgr()->isMaterialFetchPending(mRegion->mID, materialId(1)));
}

// The queue only asks for a fetch-all once the region has its capabilities,
// so the region here loses them between that check and the launch.
class MaterialMgrCapsWaitTest : public MaterialMgrTest
{
protected:
    void startWaiting()
    {
        mRegion->mCapsScript = {true, false};
        mgr()->getTE(mRegion->mID, materialId(1), 0, recorder("w"));
        frame();
        ASSERT_EQ(xetestmainloop::liveCoroutines(), 1);
    }
};

TEST_F(MaterialMgrCapsWaitTest, FetchAllResumesOnlyForItsOwnRegionsCapabilities)
{
    startWaiting();
    FakeRegion* other = addRegion("Other");
    other->receiveCapabilities();
    for (int i = 0; i < 5; ++i)
    {
        frame();
    }
    EXPECT_EQ(mStand.received().size(), 0u);
    mRegion->receiveCapabilities();
    settle(1);
    EXPECT_EQ(mStand.count("GET"), 1u);
    EXPECT_EQ(xetestmainloop::liveCoroutines(), 0);
}

TEST_F(MaterialMgrCapsWaitTest, RegionRemovedWhileWaitingEndsTheFetchAll)
{
    startWaiting();
    const XeUUID regionId = mRegion->mID;
    removeRegion(mRegion);
    ASSERT_TRUE(runUntil([] { return xetestmainloop::liveCoroutines() == 0; }));
    EXPECT_EQ(warnings("Region with ID " + regionId.asString() + " is no longer valid."), 1u);
    EXPECT_EQ(mStand.received().size(), 0u);
}

TEST_F(MaterialMgrTest, ZeroTransactionLimitFallsBackToTheDefault)
{
    mRegion->mLimit = 0;
    const XeUUID objectId = XeUUID::generateNewID();
    mObjects[objectId] = {mRegion, 1};
    for (int face = 0; face < 60; ++face)
    {
        mgr()->put(objectId, std::uint8_t(face), materialWithExponent(1));
    }
    frame();
    settle(1);
    ASSERT_EQ(payloads("PUT").size(), 1u);
    EXPECT_EQ(payloads("PUT")[0].at("FullMaterialsPerFace").size(), 50u);
}

TEST_F(MaterialMgrTest, RefusedRequestsAreWarnedAboutAndTheRunGoesOn)
{
    // A class id that names no class: the HTTP layer refuses the POST and
    // the PUT at once (the fetch-all uses the default class and goes out).
    usePolicy(0x7777);
    mgr()->getTE(mRegion->mID, materialId(1), 0, recorder("w"));
    settle(1);
    setClock(1.0);
    frame();
    EXPECT_EQ(warnings("Failed to execute material POST. Status = "), 1u);
    EXPECT_TRUE(mgr()->isMaterialFetchPending(mRegion->mID, materialId(1)));

    const XeUUID objectId = XeUUID::generateNewID();
    mObjects[objectId] = {mRegion, 5};
    mgr()->put(objectId, 1, materialWithExponent(1));
    setClock(2.0);
    frame();
    EXPECT_EQ(warnings("Failed to execute material PUT. Status = "), 1u);
    setClock(3.0);
    frame();
    EXPECT_EQ(mStand.received().size(), 1u); // only the fetch-all reached the region
}
