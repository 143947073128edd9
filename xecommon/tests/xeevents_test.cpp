#include "xeevents.h"

#include "xeexception.h"
#include "xelogcapture.h"
#include "xesdutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using Names = std::vector<std::string>;

XeEventPumps& registry()
{
    return *XeEventPumps::getInstance();
}

bool contains(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts)
    {
        if (text.find(part) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

class EventPumpTest : public LogCaptureTest
{
protected:
    // A listener that records its name and returns the given verdict.
    XeEventListener recorder(const std::string& name, bool handled = false)
    {
        return [this, name, handled](const XeSD&) {
            mCalls.push_back(name);
            return handled;
        };
    }

    Names mCalls;
};

// ---------------------------------------------------------------------------
// Listener placement

struct Connect
{
    Connect(std::string n, Names a = {}, Names b = {}) : name(std::move(n)), after(std::move(a)), before(std::move(b)) {}

    std::string name; // empty: anonymous
    Names after;
    Names before;
};

struct OrderCase
{
    const char* label;
    std::vector<Connect> connects;
    Names calls; // anonymous listeners record as "anon<index of connect>"
};

void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.label;
}

class ListenerOrder : public EventPumpTest, public testing::WithParamInterface<OrderCase>
{
};

TEST_P(ListenerOrder, PlacesNamedListenersAroundTheAnonymousGroup)
{
    // Anonymous listeners all sit in the group 1.0, so they show where the
    // named ones were placed relative to it.
    const OrderCase& c = GetParam();
    XeEventStream pump("order_" + std::string(c.label));
    for (std::size_t i = 0; i < c.connects.size(); ++i)
    {
        const Connect& connect = c.connects[i];
        const std::string label = connect.name.empty() ? "anon" + std::to_string(i) : connect.name;
        pump.listen(connect.name, recorder(label), connect.after, connect.before);
    }
    EXPECT_FALSE(pump.post(XeSD("go")));
    EXPECT_EQ(mCalls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerOrder,
    testing::Values(
        // a gets 1.0; b sorts first among unconstrained names and gets 0.5.
        OrderCase{"unconstrained", {{"a"}, {"b"}, {""}}, {"b", "a", "anon2"}},
        // a name sorting below every other is placed last: 1.0, then 2.0.
        OrderCase{"lowest_name_goes_last", {{"b"}, {"a"}, {""}}, {"b", "anon2", "a"}},
        OrderCase{"after", {{"a"}, {"b", {"a"}}, {""}}, {"a", "anon2", "b"}},
        OrderCase{"before", {{"a"}, {"b", {}, {"a"}}, {""}}, {"b", "a", "anon2"}},
        // Constraints on names not yet connected hold when they arrive.
        OrderCase{"later_listener", {{"z", {"m"}}, {"m"}}, {"m", "z"}},
        // Anonymous listeners and the first named one share a group, in
        // connection order.
        OrderCase{"shared_group", {{""}, {"x"}, {""}}, {"anon0", "x", "anon2"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.label); });

// b at 1.0 and a at 2.0 without constraints between them: b connects, a
// connects after b (2.0), a leaves and comes back unconstrained, keeping 2.0.
class OrderChangeTest : public EventPumpTest
{
protected:
    void SetUp() override
    {
        EventPumpTest::SetUp();
        mPump.listen("b", recorder("b"));
        mPump.listen("a", recorder("a"), {"b"});
        mPump.stopListening("a");
        mPump.listen("a", recorder("a"));
    }

    XeEventStream mPump{"orderchange"};
};

TEST_F(OrderChangeTest, RefusesAListenerThatWouldReorderOthers)
{
    mPump.post(XeSD());
    ASSERT_EQ(mCalls, (Names{"b", "a"}));

    const std::string expected =
        "OrderChange: New listener 'c' on class XeEventStream 'orderchange' would move previous "
        "listener 'b'\nwas: b, a\nnow: a, c, b";
    try
    {
        mPump.listen("c", recorder("c"), {"a"}, {"b"});
        FAIL() << "no OrderChange";
    }
    catch (const XeEventPump::OrderChange& e)
    {
        EXPECT_EQ(std::string(e.what()), expected);
    }

    // c was neither connected nor kept: a second attempt lists only b and a
    // as the old order.
    EXPECT_FALSE(mPump.getListener("c").connected());
    try
    {
        mPump.listen("d", recorder("d"), {"a"}, {"b"});
        FAIL() << "no OrderChange";
    }
    catch (const XeEventPump::ListenError& e)
    {
        EXPECT_NE(std::string(e.what()).find("\nwas: b, a\nnow: a, d, b"), std::string::npos) << e.what();
    }
    mCalls.clear();
    mPump.post(XeSD());
    EXPECT_EQ(mCalls, (Names{"b", "a"}));
}

TEST_F(EventPumpTest, RefusesACycleAndForgetsTheNewEntry)
{
    XeEventStream pump("cyclic");
    pump.listen("a", recorder("a"));
    try
    {
        pump.listen("b", recorder("b"), {"a"}, {"a"});
        FAIL() << "no Cycle";
    }
    catch (const XeEventPump::Cycle& e)
    {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("Cycle: New listener 'b' on class XeEventStream 'cyclic' would cause cycle: "
                             "XeDependencies cycle: The graph must be a DAG.\n",
                             0),
                  0u)
            << what;
    }
    // Without its contradictory constraints b connects normally.
    pump.listen("b", recorder("b"), {"a"});
    pump.post(XeSD());
    EXPECT_EQ(mCalls, (Names{"a", "b"}));
}

TEST_F(EventPumpTest, DuplicateNameRefusedOnlyWhileConnected)
{
    XeEventStream pump("dupnames");
    XeBoundListener first = pump.listen("x", recorder("x1"));
    try
    {
        pump.listen("x", recorder("x2"));
        FAIL() << "no DupListenerName";
    }
    catch (const XeEventPump::DupListenerName& e)
    {
        EXPECT_EQ(std::string(e.what()),
                  "DupListenerName: Attempt to register duplicate listener name 'x' on class "
                  "XeEventStream 'dupnames'");
    }
    EXPECT_EQ(pump.getListener("x"), first);

    pump.stopListening("x");
    EXPECT_FALSE(first.connected());
    XeBoundListener second = pump.listen("x", recorder("x2"));

    // A connection dropped by its holder frees the name too.
    second.disconnect();
    pump.listen("x", recorder("x3"));
    pump.post(XeSD());
    EXPECT_EQ(mCalls, (Names{"x3"}));
}

// ---------------------------------------------------------------------------
// Delivery

TEST_F(EventPumpTest, FirstHandlingListenerEndsDelivery)
{
    XeEventStream pump("stopwhenhandled");
    pump.listen("c", recorder("c"));
    pump.listen("b", recorder("b", true));
    pump.listen("a", recorder("a"));
    EXPECT_TRUE(pump.post(XeSD()));
    EXPECT_EQ(mCalls, (Names{"c", "b"}));
}

TEST_F(EventPumpTest, ContinueErrorIsLoggedAndDeliveryGoesOn)
{
    XeEventStream pump("continue");
    pump.listen("b", [](const XeSD&) -> bool { XE_THROW(XeContinueError("soldier on")); });
    pump.listen("a", recorder("a"));
    EXPECT_FALSE(pump.post(XeSD()));
    EXPECT_EQ(mCalls, (Names{"a"}));
    EXPECT_TRUE(contains(messages(), "Unhandled exception caught in XeStopWhenHandled::operator(): XeEventPump"));

    // Anything else leaves the post.
    pump.stopListening("b");
    pump.listen("b", [](const XeSD&) -> bool { throw std::runtime_error("fatal"); });
    mCalls.clear();
    EXPECT_THROW(pump.post(XeSD()), std::runtime_error);
    EXPECT_TRUE(mCalls.empty());
}

TEST_F(EventPumpTest, DisabledStreamCallsNobody)
{
    XeEventStream pump("disabled");
    pump.listen("a", recorder("a", true));
    pump.enable(false);
    EXPECT_FALSE(pump.enabled());
    EXPECT_FALSE(pump.post(XeSD()));
    EXPECT_TRUE(mCalls.empty());
    pump.enable(true);
    EXPECT_TRUE(pump.post(XeSD()));
}

TEST_F(EventPumpTest, ClearDropsEveryListenerButKeepsThePumpUsable)
{
    XeEventStream pump("cleared");
    pump.listen("a", recorder("a"));
    pump.listen("", recorder("anon"));
    pump.clear();
    EXPECT_FALSE(pump.post(XeSD()));
    EXPECT_TRUE(mCalls.empty());
    pump.listen("a", recorder("a2", true));
    EXPECT_TRUE(pump.post(XeSD()));
    EXPECT_EQ(mCalls, (Names{"a2"}));
}

TEST_F(EventPumpTest, MailDropKeepsUnhandledEventsForTheNextListener)
{
    XeEventMailDrop pump("maildrop");
    for (int i = 1; i <= 3; ++i)
    {
        EXPECT_FALSE(pump.post(XeSD(i)));
    }
    // The first listener takes the odd ones; the even one waits on.
    std::vector<int> seenA;
    pump.listen("a", [&](const XeSD& e) {
        seenA.push_back(e.toInteger());
        return e.toInteger() % 2 == 1;
    });
    EXPECT_EQ(seenA, (std::vector<int>{1, 2, 3}));

    // Posts now go to a; unhandled ones are kept too, even while disabled.
    EXPECT_TRUE(pump.post(XeSD(5)));
    EXPECT_FALSE(pump.post(XeSD(4)));
    pump.enable(false);
    EXPECT_FALSE(pump.post(XeSD(7)));

    std::vector<int> seenB;
    pump.listen("b", [&](const XeSD& e) {
        seenB.push_back(e.toInteger());
        return false;
    });
    EXPECT_EQ(seenB, (std::vector<int>{2, 4, 7}));

    pump.discard();
    seenB.clear();
    pump.stopListening("b");
    pump.listen("b", [&](const XeSD& e) {
        seenB.push_back(e.toInteger());
        return false;
    });
    EXPECT_TRUE(seenB.empty());
}

enum class SelfHarm
{
    Clear,
    Reset,
    Destroy
};

struct SelfHarmCase
{
    const char* label;
    SelfHarm action;
    bool mailDrop;
    Names calls;
};

class SelfHarmingListener : public EventPumpTest, public testing::WithParamInterface<SelfHarmCase>
{
};

TEST_P(SelfHarmingListener, PostSurvivesItsPumpChanging)
{
    const SelfHarmCase& c = GetParam();
    const std::string name = std::string("selfharm_") + c.label;
    XeEventPump* pump = c.mailDrop ? static_cast<XeEventPump*>(new XeEventMailDrop(name))
                                   : new XeEventStream(name);
    pump->listen("b", [&](const XeSD&) {
        mCalls.push_back("b");
        switch (c.action)
        {
        case SelfHarm::Clear:
            pump->clear();
            break;
        case SelfHarm::Reset:
            pump->reset();
            break;
        case SelfHarm::Destroy:
            delete pump;
            pump = nullptr;
            break;
        }
        return false;
    });
    pump->listen("a", recorder("a"));

    // The delivery works on its own snapshot of the listeners; only a reset,
    // which disconnects them, keeps a from hearing this event.
    EXPECT_FALSE(pump->post(XeSD()));
    EXPECT_EQ(mCalls, c.calls);
    if (pump)
    {
        mCalls.clear();
        EXPECT_FALSE(pump->post(XeSD()));
        EXPECT_TRUE(mCalls.empty());
        delete pump;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfHarmingListener,
                         testing::Values(SelfHarmCase{"stream_clear", SelfHarm::Clear, false, {"b", "a"}},
                                         SelfHarmCase{"stream_reset", SelfHarm::Reset, false, {"b"}},
                                         SelfHarmCase{"stream_destroy", SelfHarm::Destroy, false, {"b", "a"}},
                                         SelfHarmCase{"maildrop_reset", SelfHarm::Reset, true, {"b"}},
                                         SelfHarmCase{"maildrop_destroy", SelfHarm::Destroy, true, {"b", "a"}}),
                         [](const testing::TestParamInfo<SelfHarmCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(EventPumpTest, TrackedListenerGoesWithItsObject)
{
    XeEventStream pump("tracked");
    auto owner = std::make_shared<int>(0);
    pump.listen("t", XeEventListener([&](const XeSD&) {
                         mCalls.push_back("t");
                         return false;
                     }).track_foreign(owner));
    pump.post(XeSD());
    owner.reset();
    pump.post(XeSD());
    EXPECT_EQ(mCalls, (Names{"t"}));
}

class ForwardEven : public XeEventFilter
{
public:
    ForwardEven(XeEventPump& source, const std::string& name) : XeEventFilter(source, name) {}
    bool post(const XeSD& event) override
    {
        return event.toInteger() % 2 == 0 && XeEventStream::post(event);
    }
};

TEST_F(EventPumpTest, FilterPassesOnWhatItChooses)
{
    XeEventStream source("filtersource");
    std::vector<int> seen;
    {
        ForwardEven filter(source, "evenfilter");
        EXPECT_TRUE(source.getListener("evenfilter").connected());
        filter.listen("sink", [&](const XeSD& e) {
            seen.push_back(e.toInteger());
            return true;
        });
        EXPECT_FALSE(source.post(XeSD(1)));
        EXPECT_TRUE(source.post(XeSD(2)));
    }
    EXPECT_FALSE(source.getListener("evenfilter").connected());
    EXPECT_FALSE(source.post(XeSD(4)));
    EXPECT_EQ(seen, (std::vector<int>{2}));
}

TEST(EventPumpNames, InventedNamesDiffer)
{
    const std::string first = XeEventPump::inventName("tmp");
    const std::string second = XeEventPump::inventName("tmp");
    ASSERT_EQ(first.rfind("tmp", 0), 0u);
    EXPECT_EQ(std::stoi(second.substr(3)), std::stoi(first.substr(3)) + 1);
}

// ---------------------------------------------------------------------------
// The registry

struct TweakCase
{
    const char* base;
    Names existing; // suffixes of base already registered
    std::string expected;
};

TEST(EventPumpRegistry, TweakTakesTheSmallestFreeSuffix)
{
    const TweakCase cases[] = {
        {"tw_a", {""}, "tw_a1"},
        {"tw_b", {"", "1", "3"}, "tw_b2"},
        {"tw_c", {"", "2"}, "tw_c1"},
        // Suffixes that are not whole numbers do not count.
        {"tw_d", {"", "1x", "-1", "99999999999"}, "tw_d1"},
        // Names continuing with letters sort after every digit suffix.
        {"tw_e", {"", "1", "x"}, "tw_e2"},
        {"tw_f", {}, "tw_f"},
    };
    for (const TweakCase& c : cases)
    {
        std::vector<XeEventPump*> made;
        for (const std::string& suffix : c.existing)
        {
            made.push_back(&registry().make(c.base + suffix));
        }
        XeEventPump& tweaked = registry().make(c.base, true);
        EXPECT_EQ(tweaked.getName(), c.expected) << c.base;
        made.push_back(&tweaked);
        for (XeEventPump* pump : made)
        {
            delete pump;
        }
    }
}

TEST(EventPumpRegistry, MakeObtainAndPost)
{
    XeEventPump& first = registry().obtain("reg_obtained");
    EXPECT_EQ(&registry().obtain("reg_obtained"), &first);
    EXPECT_EQ(first.getName(), "reg_obtained");
    EXPECT_NE(dynamic_cast<XeEventStream*>(&first), nullptr);
    EXPECT_EQ(dynamic_cast<XeEventMailDrop*>(&first), nullptr);

    XeEventPump& drop = registry().make("reg_drop", false, "XeEventMailDrop");
    EXPECT_NE(dynamic_cast<XeEventMailDrop*>(&drop), nullptr);

    try
    {
        registry().make("reg_bad", false, "XeNoSuchPump");
        FAIL() << "no BadType";
    }
    catch (const XeEventPumps::BadType& e)
    {
        EXPECT_EQ(std::string(e.what()), "BadType: XeNoSuchPump");
    }
    try
    {
        XeEventStream again("reg_obtained");
        FAIL() << "no DupPumpName";
    }
    catch (const XeEventPump::DupPumpName& e)
    {
        EXPECT_EQ(std::string(e.what()), "DupPumpName: Duplicate XeEventPump name 'reg_obtained'");
    }

    int heard = 0;
    first.listen("l", [&](const XeSD&) { return ++heard > 0; });
    EXPECT_TRUE(registry().post("reg_obtained", XeSD()));
    EXPECT_EQ(heard, 1);

    // Posting to an unknown name creates nothing: the name is still free.
    EXPECT_FALSE(registry().post("reg_unknown", XeSD()));
    XeEventPump& made = registry().make("reg_unknown");
    EXPECT_EQ(made.getName(), "reg_unknown");

    // A deleted pump leaves the registry.
    delete &made;
    EXPECT_FALSE(registry().post("reg_unknown", XeSD()));
    delete &first;
    delete &drop;
}

TEST_F(EventPumpTest, ResetAndTeardownLeaveSurvivingPumpsInert)
{
    XeEventStream local("teardown_local");
    XeEventMailDrop localDrop("teardown_drop");
    registry().obtain("teardown_owned");

    registry().reset(true);
    const Names logged = messages();
    EXPECT_TRUE(contains(logged, "Resetting pump teardown_local"));
    EXPECT_TRUE(contains(logged, "Resetting pump teardown_owned"));
    EXPECT_TRUE(contains(logged, " pumps"));

    XeBoundListener refused = local.listen("a", recorder("a"));
    EXPECT_FALSE(refused.connected());
    EXPECT_TRUE(contains(messages(), "Can't connect listener"));
    EXPECT_FALSE(local.post(XeSD()));
    // A reset mail drop still collects.
    EXPECT_FALSE(localDrop.post(XeSD(1)));

    // Tearing the registry down deletes what it owns; pumps that belong to
    // others survive it and no longer reach it.
    XeEventPumps::deleteSingleton();
    XeEventStream fresh("teardown_local");
    EXPECT_EQ(fresh.getName(), "teardown_local");
}

// The registry has no lock; reaching it from another thread is caught.
TEST(EventPumpRegistryDeathTest, OtherThreadIsFatalInDebugBuilds)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the check exists in debug builds only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeEventPumps* pumps = XeEventPumps::getInstance();
            std::thread([pumps] { pumps->post("anything", XeSD()); }).join();
        },
        "XeEventPumps used outside the main thread");
#endif
}

// ---------------------------------------------------------------------------
// Requests and replies

struct StampCase
{
    const char* label;
    XeSD response;
    XeSD reqid;
    XeSD expected;
    bool logged;
};

XeSD mapOf(const std::string& key, const XeSD& value)
{
    XeSD map = XeSD::newMap();
    map[key] = value;
    return map;
}

TEST_F(EventPumpTest, StampAddsTheReqidUnlessOneIsThere)
{
    XeSD withOther = mapOf("reqid", XeSD(9));
    withOther["x"] = XeSD(1);
    const StampCase cases[] = {
        {"undefined", XeSD(), XeSD(7), mapOf("reqid", XeSD(7)), false},
        {"map", mapOf("x", XeSD(1)), XeSD(7), [] {
             XeSD m = mapOf("x", XeSD(1));
             m["reqid"] = XeSD(7);
             return m;
         }(), false},
        {"same", mapOf("reqid", XeSD(7)), XeSD(7), mapOf("reqid", XeSD(7)), false},
        {"other", withOther, XeSD(7), withOther, true},
        {"string", XeSD("text"), XeSD(7), XeSD("text"), true},
    };
    for (const StampCase& c : cases)
    {
        mCapture->mRecords.clear();
        XeSD request;
        request["reqid"] = c.reqid;
        XeSD response = c.response;
        XeReqID(request).stamp(response);
        EXPECT_TRUE(xesd_equals(response, c.expected)) << c.label;
        EXPECT_EQ(!mCapture->mRecords.empty(), c.logged) << c.label;
    }
    EXPECT_TRUE(contains(messages(), "stamp(i7) leaving non-map response unmodified: 'text'"));
}

TEST_F(EventPumpTest, SendReplyPostsTheStampedReplyToTheNamedPump)
{
    XeSD request;
    request["reqid"] = XeSD("r1");
    XeSD reply = mapOf("answer", XeSD(42));

    // No reply key: nothing sent, nothing created.
    EXPECT_FALSE(sendReply(reply, request));
    EXPECT_FALSE(registry().post("", XeSD()));

    XeEventStream replies("reply_pump");
    XeSD received;
    replies.listen("r", [&](const XeSD& e) {
        received = e;
        return true;
    });
    request["reply"] = XeSD("reply_pump");
    EXPECT_TRUE(sendReply(reply, request));
    XeSD expected = reply;
    expected["reqid"] = XeSD("r1");
    EXPECT_TRUE(xesd_equals(received, expected));
    // The caller's reply is left as it was.
    EXPECT_FALSE(reply.hasKey("reqid"));

    // A reply pump that does not exist yet is made as a stream.
    request["reply"] = XeSD("reply_new");
    EXPECT_FALSE(sendReply(reply, request));
    XeEventPump& made = registry().obtain("reply_new");
    EXPECT_NE(dynamic_cast<XeEventStream*>(&made), nullptr);
    delete &made;
}

} // namespace
