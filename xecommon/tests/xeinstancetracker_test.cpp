#include "xeinstancetracker.h"

#include "xeerror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Unkeyed : public XeInstanceTracker<Unkeyed>
{
    explicit Unkeyed(int v) : value(v) {}
    int value;
};

struct Named : public XeInstanceTracker<Named, std::string>
{
    explicit Named(const std::string& name) : XeInstanceTracker(name) {}
};

struct Replacing : public XeInstanceTracker<Replacing, std::string, ReplaceDuplicateKey>
{
    explicit Replacing(const std::string& name) : XeInstanceTracker(name) {}
};

enum class Channel
{
    Audio = 3,
    Video = 12,
};

struct Numbered : public XeInstanceTracker<Numbered, Channel>
{
    explicit Numbered(Channel c) : XeInstanceTracker(c) {}
};

} // namespace

TEST(InstanceTrackerUnkeyed, EmptyThenCountsLiveInstances)
{
    EXPECT_EQ(Unkeyed::instanceCount(), 0u);
    Unkeyed::instanceSnapshot empty;
    EXPECT_TRUE(empty.begin() == empty.end());
    {
        Unkeyed onStack(1);
        auto onHeap = std::make_unique<Unkeyed>(2);
        EXPECT_EQ(Unkeyed::instanceCount(), 2u);
        std::multiset<int> seen;
        for (Unkeyed& instance : Unkeyed::instanceSnapshot())
        {
            seen.insert(instance.value);
        }
        EXPECT_EQ(seen, (std::multiset<int>{1, 2}));
    }
    EXPECT_EQ(Unkeyed::instanceCount(), 0u);
}

TEST(InstanceTrackerUnkeyed, WalkSkipsInstancesDestroyedDuringIt)
{
    // Whichever instance the walk reaches first destroys two others, one of
    // which it would otherwise reach later.
    std::vector<std::unique_ptr<Unkeyed>> owned;
    for (int i = 0; i < 6; ++i)
    {
        owned.push_back(std::make_unique<Unkeyed>(i));
    }
    Unkeyed::instanceSnapshot snapshot;
    std::vector<int> visited;
    std::set<int> destroyed;
    for (Unkeyed& instance : snapshot)
    {
        visited.push_back(instance.value);
        if (destroyed.empty())
        {
            for (auto& slot : owned)
            {
                if (slot && slot->value != instance.value && destroyed.size() < 2)
                {
                    destroyed.insert(slot->value);
                    slot.reset();
                }
            }
        }
    }
    EXPECT_EQ(visited.size(), 4u);
    for (int value : visited)
    {
        EXPECT_EQ(destroyed.count(value), 0u) << value;
    }
    // Instances made after the snapshot are not visited.
    Unkeyed late(100);
    int lateSeen = 0;
    for (Unkeyed& instance : snapshot)
    {
        lateSeen += instance.value == 100;
    }
    EXPECT_EQ(lateSeen, 0);
}

TEST(InstanceTrackerKeyed, LooksUpWalksAndForgetsByKey)
{
    EXPECT_EQ(Named::instanceCount(), 0u);
    EXPECT_EQ(Named::getInstance("none"), nullptr);
    {
        Named b("b");
        Named a("a");
        EXPECT_EQ(Named::instanceCount(), 2u);
        EXPECT_EQ(Named::getInstance("a").get(), &a);
        EXPECT_EQ(Named::getInstance("b").get(), &b);
        EXPECT_EQ(a.getKey(), "a");

        std::vector<std::string> keys;
        for (auto [key, instance] : Named::snapshot())
        {
            keys.push_back(key);
            EXPECT_EQ(instance.getKey(), key);
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    }
    EXPECT_EQ(Named::instanceCount(), 0u);
    EXPECT_EQ(Named::getInstance("a"), nullptr);
}

TEST(InstanceTrackerKeyed, KeyedWalkSkipsDestroyedInstances)
{
    auto a = std::make_unique<Named>("a");
    auto b = std::make_unique<Named>("b");
    auto c = std::make_unique<Named>("c");
    std::vector<std::string> keys;
    for (auto [key, instance] : Named::snapshot())
    {
        keys.push_back(key);
        b.reset();
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));
}

TEST(InstanceTrackerKeyed, SetKeyMovesTheInstance)
{
    Named other("taken");
    Named moving("old");
    moving.setKey("new");
    EXPECT_EQ(moving.getKey(), "new");
    EXPECT_EQ(Named::getInstance("old"), nullptr);
    EXPECT_EQ(Named::getInstance("new").get(), &moving);
    EXPECT_EQ(Named::getInstance("taken").get(), &other);
    EXPECT_EQ(Named::instanceCount(), 2u);
}

TEST(InstanceTrackerKeyed, ReplacedKeyIsUnregisteredByTheReplacedInstance)
{
    auto a = std::make_unique<Replacing>("k");
    auto b = std::make_unique<Replacing>("k");
    EXPECT_EQ(Replacing::getInstance("k").get(), b.get());
    EXPECT_EQ(Replacing::instanceCount(), 1u);

    // The entry is found by key alone, so A's destruction removes B's entry.
    a.reset();
    EXPECT_EQ(Replacing::getInstance("k"), nullptr);
    EXPECT_EQ(Replacing::instanceCount(), 0u);
    b.reset(); // finds nothing to remove
    EXPECT_EQ(Replacing::instanceCount(), 0u);
}

TEST(InstanceTrackerKeyed, SetKeyOfAReplacedInstanceLeavesTheReplacement)
{
    Replacing a("k");
    Replacing b("k");
    a.setKey("k2");
    EXPECT_EQ(Replacing::getInstance("k").get(), &b);
    EXPECT_EQ(Replacing::getInstance("k2").get(), &a);
    EXPECT_EQ(Replacing::instanceCount(), 2u);
}

TEST(InstanceTrackerKeyed, EnumerationKeys)
{
    Numbered audio(Channel::Audio);
    EXPECT_EQ(Numbered::getInstance(Channel::Audio).get(), &audio);
    EXPECT_EQ(Numbered::getInstance(Channel::Video), nullptr);
}

TEST(InstanceTrackerReportForm, StringsQuotedOthersInStreamForm)
{
    EXPECT_EQ(XeInstanceTrackerPrivate::reportForm(std::string("name")), "'name'");
    EXPECT_EQ(XeInstanceTrackerPrivate::reportForm(42), "42");
    EXPECT_EQ(XeInstanceTrackerPrivate::reportForm(Channel::Video), "12");
}

TEST(InstanceTrackerDeathTest, DuplicateKeyIsFatal)
{
    const auto duplicate = [](auto makeSecond) {
        XeError::setFatalHook([](const std::string& message) { fprintf(stderr, "fatal: %s\n", message.c_str()); });
        Named first("dup");
        makeSecond();
    };
    EXPECT_DEATH(duplicate([] { Named second("dup"); }), "fatal: .*Named instance with key 'dup' already exists!");
    EXPECT_DEATH(duplicate([] {
                     Named second("other");
                     second.setKey("dup");
                 }),
                 "fatal: .*Named instance with key 'dup' already exists!");
    EXPECT_DEATH(
        {
            XeError::setFatalHook([](const std::string& message) { fprintf(stderr, "fatal: %s\n", message.c_str()); });
            Numbered first(Channel::Audio);
            Numbered second(Channel::Audio);
        },
        "fatal: .*Numbered instance with key 3 already exists!");
}

TEST(InstanceTrackerThreads, RegistryStaysConsistentUnderConcurrentChurn)
{
    // Workers create and destroy instances while this thread walks snapshots
    // and looks up its own instances. The walk only steps over entries (using
    // an instance another thread may destroy is the caller's business).
    Unkeyed mine(-1);
    Named myNamed("mine");
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
    {
        workers.emplace_back([&running, w] {
            for (int i = 0; i < 300; ++i)
            {
                Unkeyed a(w);
                auto b = std::make_unique<Named>("w" + std::to_string(w) + "-" + std::to_string(i));
                b->setKey("v" + std::to_string(w) + "-" + std::to_string(i));
            }
            --running;
        });
    }
    while (running.load() > 0)
    {
        std::size_t walked = 0;
        Unkeyed::instanceSnapshot snapshot;
        for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        {
            ++walked;
        }
        EXPECT_GE(walked, 1u);
        EXPECT_GE(Named::instanceCount(), 1u);
        EXPECT_EQ(Named::getInstance("mine").get(), &myNamed);
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    EXPECT_EQ(Unkeyed::instanceCount(), 1u);
    EXPECT_EQ(Named::instanceCount(), 1u);
}
