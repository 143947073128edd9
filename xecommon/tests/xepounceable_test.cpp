#include "xepounceable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Service
{
    std::string mName;
};

TEST(XePounceable, QueuedCallbacksRunInOrderWhenTheValueIsSet)
{
    XePounceable<Service*> holder;
    std::vector<std::string> calls;
    holder.callWhenReady([&](Service* s) { calls.push_back("first " + s->mName); });
    holder.callWhenReady([&](Service* s) { calls.push_back("second " + s->mName); });
    EXPECT_TRUE(calls.empty());

    holder = nullptr; // setting nothing only stores it
    EXPECT_TRUE(calls.empty());

    Service service{"msg"};
    holder = &service;
    EXPECT_EQ(calls, (std::vector<std::string>{"first msg", "second msg"}));
    EXPECT_EQ(holder.get(), &service);
    EXPECT_EQ(holder->mName, "msg");

    // Once set, a callback runs at once; the old queue is gone.
    holder.callWhenReady([&](Service* s) { calls.push_back("late " + s->mName); });
    Service other{"other"};
    holder = &other;
    EXPECT_EQ(calls, (std::vector<std::string>{"first msg", "second msg", "late msg"}));
}

TEST(XePounceable, EachHolderKeepsItsOwnQueue)
{
    XePounceable<Service*> a;
    XePounceable<Service*> b;
    int a_calls = 0;
    int b_calls = 0;
    a.callWhenReady([&](Service*) { ++a_calls; });
    b.callWhenReady([&](Service*) { ++b_calls; });

    Service service{"x"};
    a = &service;
    EXPECT_EQ(a_calls, 1);
    EXPECT_EQ(b_calls, 0);

    // A callback that resets the holder does not starve the ones after it.
    XePounceable<Service*> c;
    std::vector<Service*> seen;
    c.callWhenReady([&](Service* s) {
        seen.push_back(s);
        c.reset();
    });
    c.callWhenReady([&](Service* s) { seen.push_back(s); });
    c = &service;
    EXPECT_EQ(seen, (std::vector<Service*>{&service, &service}));
    EXPECT_EQ(c.get(), nullptr);
}

TEST(XePounceable, ADestroyedHolderTakesItsQueueWithIt)
{
    int calls = 0;
    {
        XePounceable<Service*> gone;
        gone.callWhenReady([&](Service*) { ++calls; });
    }
    // A new holder (possibly at the same address) starts with no callbacks.
    XePounceable<Service*> fresh;
    Service service{"x"};
    fresh = &service;
    EXPECT_EQ(calls, 0);
}

} // namespace
