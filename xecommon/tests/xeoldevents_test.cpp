#include "xeoldevents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace XeOldEvents;

namespace
{

using Journal = std::vector<std::string>;

// Writes "<name>:event:<user data>", "<name>:attach" and "<name>:detach" to a
// shared journal; an optional action runs inside onEvent.
class RecordingListener : public XeSimpleListener
{
public:
    RecordingListener(std::string name, Journal& journal) : mName(std::move(name)), mJournal(journal)
    {
    }
    ~RecordingListener() override { mJournal.push_back(mName + ":destroyed"); }

    bool onEvent(XePointer<XeEvent> event, const XeSD& userdata) override
    {
        EXPECT_TRUE(event.notNull());
        mJournal.push_back(mName + ":event:" + userdata.toString());
        if (mAction)
        {
            mAction();
        }
        return true;
    }
    bool onAttach(XeEventDispatcher* dispatcher) override
    {
        mJournal.push_back(mName + ":attach");
        return XeSimpleListener::onAttach(dispatcher);
    }
    bool onDetach(XeEventDispatcher* dispatcher) override
    {
        mJournal.push_back(mName + ":detach");
        return XeSimpleListener::onDetach(dispatcher);
    }

    std::function<void()> mAction;

private:
    std::string mName;
    Journal& mJournal;
};

using ListenerPtr = XePointer<RecordingListener>;

class OldEventsTest : public ::testing::Test
{
protected:
    ListenerPtr makeListener(const std::string& name) { return ListenerPtr(new RecordingListener(name, mJournal)); }

    XePointer<XeEvent> event() { return XePointer<XeEvent>(new XeEvent(&mObservable, "test")); }

    // The journal lines of onEvent calls only.
    Journal events() const
    {
        Journal out;
        for (const std::string& line : mJournal)
        {
            if (line.find(":event:") != std::string::npos)
            {
                out.push_back(line);
            }
        }
        return out;
    }

    Journal mJournal;
    XeObservable mObservable;
};

TEST_F(OldEventsTest, FiltersMatchByTheirStringForm)
{
    ListenerPtr all = makeListener("undef");
    ListenerPtr one = makeListener("one");
    ListenerPtr two = makeListener("two");
    ListenerPtr int_one = makeListener("int1");
    mObservable.addListener(all.get());
    mObservable.addListener(one.get(), XeSD("1"), XeSD("u1"));
    mObservable.addListener(two.get(), XeSD("2"), XeSD("u2"));
    mObservable.addListener(int_one.get(), XeSD(XeSD::Integer(1)), XeSD("ui"));

    struct Case
    {
        XeSD filter;
        Journal called;
    };
    const Journal everyone = {"undef:event:", "one:event:u1", "two:event:u2", "int1:event:ui"};
    const Case cases[] = {
        {XeSD(), everyone},
        {XeSD(""), everyone},
        {XeSD(XeSD::Integer(1)), {"one:event:u1", "int1:event:ui"}},
        {XeSD("1"), {"one:event:u1", "int1:event:ui"}},
        {XeSD("2"), {"two:event:u2"}},
        {XeSD("3"), {}},
    };
    for (const Case& c : cases)
    {
        mJournal.clear();
        mObservable.fireEvent(event(), c.filter);
        EXPECT_EQ(events(), c.called) << "filter '" << c.filter.toString() << "'";
    }
}

TEST_F(OldEventsTest, EventDefaultsAndSource)
{
    XePointer<XeEvent> e = event();
    EXPECT_TRUE(e->value().isUndefined());
    EXPECT_TRUE(e->accepts(nullptr));
    EXPECT_EQ(e->description(), "test");
    EXPECT_EQ(e->getSource(), &mObservable);
}

TEST_F(OldEventsTest, ReAddingMovesListenerToTheEndWithNewFilter)
{
    ListenerPtr a = makeListener("a");
    ListenerPtr b = makeListener("b");
    mObservable.addListener(a.get(), XeSD("x"), XeSD("first"));
    mObservable.addListener(b.get());
    mJournal.clear();
    mObservable.addListener(a.get(), XeSD("y"), XeSD("second"));
    EXPECT_EQ(mJournal, (Journal{"a:detach", "a:attach"}));

    std::vector<XeListenerRecord> records = mObservable.getDispatcher()->listeners();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].listener, b.get());
    EXPECT_EQ(records[1].listener, a.get());
    EXPECT_EQ(records[1].filter.toString(), "y");
    EXPECT_EQ(records[1].userdata.toString(), "second");
    EXPECT_EQ(a->getDispatchers(), (std::vector<XeEventDispatcher*>{mObservable.getDispatcher()}));
}

TEST_F(OldEventsTest, RemovingAnUnknownListenerStillDetaches)
{
    ListenerPtr a = makeListener("a");
    mObservable.removeListener(a.get());
    EXPECT_EQ(mJournal, (Journal{"a:detach"}));
    // Null listeners are ignored.
    mObservable.addListener(nullptr);
    mObservable.removeListener(nullptr);
    EXPECT_TRUE(mObservable.getDispatcher()->listeners().empty());
}

TEST_F(OldEventsTest, DestroyedListenerLeavesEveryDispatcher)
{
    XeObservable other;
    ListenerPtr a = makeListener("a");
    ListenerPtr b = makeListener("b");
    mObservable.addListener(a.get());
    other.addListener(a.get());
    other.addListener(b.get());
    EXPECT_EQ(a->getDispatchers().size(), 2u);

    a = nullptr;
    EXPECT_TRUE(mObservable.getDispatcher()->listeners().empty());
    std::vector<XeListenerRecord> left = other.getDispatcher()->listeners();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].listener, b.get());
    mJournal.clear();
    other.fireEvent(event());
    mObservable.fireEvent(event());
    EXPECT_EQ(events(), (Journal{"b:event:"}));
}

TEST_F(OldEventsTest, DestroyedObservableDetachesItsListeners)
{
    ListenerPtr a = makeListener("a");
    ListenerPtr b = makeListener("b");
    {
        XeObservable doomed;
        doomed.addListener(a.get());
        doomed.addListener(b.get());
        mObservable.addListener(b.get());
        mJournal.clear();
    }
    EXPECT_EQ(mJournal, (Journal{"a:detach", "b:detach"}));
    EXPECT_TRUE(a->getDispatchers().empty());
    EXPECT_EQ(b->getDispatchers(), (std::vector<XeEventDispatcher*>{mObservable.getDispatcher()}));
}

TEST_F(OldEventsTest, SharedDispatcherOutlivesItsObservable)
{
    ListenerPtr a = makeListener("a");
    XePointer<XeEventDispatcher> kept;
    {
        XeObservable first;
        first.addListener(a.get());
        kept = first.getDispatcher();
    }
    // Another holder keeps the dispatcher and its listeners.
    EXPECT_EQ(kept->listeners().size(), 1u);
    mJournal.clear();
    kept = nullptr;
    EXPECT_EQ(mJournal, (Journal{"a:detach"}));
    EXPECT_TRUE(a->getDispatchers().empty());
}

TEST_F(OldEventsTest, SetDispatcherSwapsOrLeavesObservableWithout)
{
    ListenerPtr a = makeListener("a");
    mObservable.addListener(a.get());
    XePointer<XeEventDispatcher> replacement(new XeEventDispatcher());
    EXPECT_TRUE(mObservable.setDispatcher(replacement));
    EXPECT_EQ(mObservable.getDispatcher(), replacement.get());
    // The old dispatcher was only held by the observable: its listener left.
    EXPECT_TRUE(a->getDispatchers().empty());

    EXPECT_FALSE(mObservable.setDispatcher(XePointer<XeEventDispatcher>()));
    EXPECT_EQ(mObservable.getDispatcher(), nullptr);
    // Without a dispatcher everything is a quiet no-op.
    mJournal.clear();
    mObservable.addListener(a.get());
    mObservable.fireEvent(event());
    mObservable.removeListener(a.get());
    EXPECT_TRUE(mJournal.empty());
}

TEST_F(OldEventsTest, ListenersMayChangeTheListDuringAnEvent)
{
    ListenerPtr self_remover = makeListener("self");
    ListenerPtr victim = makeListener("victim");
    ListenerPtr late = makeListener("late");
    ListenerPtr last = makeListener("last");
    self_remover->mAction = [&] {
        mObservable.removeListener(self_remover.get());
        mObservable.removeListener(victim.get());
        mObservable.addListener(late.get());
    };
    mObservable.addListener(self_remover.get());
    mObservable.addListener(victim.get());
    mObservable.addListener(last.get());

    mJournal.clear();
    mObservable.fireEvent(event());
    // The removed listener is skipped; the added one waits for the next event.
    EXPECT_EQ(events(), (Journal{"self:event:", "last:event:"}));
    mJournal.clear();
    mObservable.fireEvent(event());
    EXPECT_EQ(events(), (Journal{"last:event:", "late:event:"}));
}

TEST_F(OldEventsTest, ListenersMayBeDestroyedDuringAnEvent)
{
    ListenerPtr killer = makeListener("killer");
    ListenerPtr doomed = makeListener("doomed");
    ListenerPtr last = makeListener("last");
    killer->mAction = [&] { doomed = nullptr; };
    mObservable.addListener(killer.get());
    mObservable.addListener(doomed.get());
    mObservable.addListener(last.get());
    mJournal.clear();
    mObservable.fireEvent(event());
    EXPECT_EQ(events(), (Journal{"killer:event:", "last:event:"}));
    EXPECT_EQ(mObservable.getDispatcher()->listeners().size(), 2u);
}

TEST_F(OldEventsTest, ObservableMayBeDestroyedDuringItsOwnEvent)
{
    Journal journal;
    ListenerPtr first(new RecordingListener("first", journal));
    ListenerPtr second(new RecordingListener("second", journal));
    auto* doomed = new XeObservable();
    first->mAction = [&] {
        delete doomed;
        doomed = nullptr;
    };
    doomed->addListener(first.get());
    doomed->addListener(second.get());
    journal.clear();
    doomed->fireEvent(XePointer<XeEvent>(new XeEvent(doomed)));
    EXPECT_EQ(doomed, nullptr);
    // The dispatcher finishes its walk, then goes and detaches everyone.
    EXPECT_EQ(journal, (Journal{"first:event:", "second:event:", "first:detach", "second:detach"}));
    EXPECT_TRUE(first->getDispatchers().empty());
    EXPECT_TRUE(second->getDispatchers().empty());
}

} // namespace
