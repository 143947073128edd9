#include "xerefcount.h"

#include "xelogcapture.h"
#include "xepointer.h"
#include "xethreadsaferefcount.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
    std::vector<std::string> gEvents;

    class Counted : public XeRefCount
    {
    public:
        explicit Counted(std::string name = "x") : mName(std::move(name)) {}
        ~Counted() override
        {
            mCountInDestructor = getNumRefs();
            gEvents.push_back("delete " + mName);
            sLastCountInDestructor = mCountInDestructor;
        }
        void ref() const
        {
            gEvents.push_back("ref " + mName);
            XeRefCount::ref();
        }
        std::string mName;
        int32_t mCountInDestructor = -1;
        static inline int32_t sLastCountInDestructor = -1;
    };

    XePointer<Counted> gSlot;

    // Its destructor stores a new object into the pointer releasing it.
    class Reassigner : public XeRefCount
    {
    public:
        explicit Reassigner(int more) : mMore(more) {}
        ~Reassigner() override
        {
            if (mMore > 0)
            {
                gReassignSlot = new Reassigner(mMore - 1);
            }
        }
        int mMore;
        static inline XePointer<Reassigner> gReassignSlot;
    };

    class Shared : public XeThreadSafeRefCount
    {
    public:
        explicit Shared(std::atomic<int>* deletions) : mDeletions(deletions) {}
        ~Shared() override { ++*mDeletions; }
        std::atomic<int>* mDeletions;
    };
} // namespace

class RefCountTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        gEvents.clear();
    }
};

TEST_F(RefCountTest, LastReleaseLeavesMarkerForTheDestructor)
{
    Counted* object = new Counted();
    object->ref();
    object->ref();
    object->unref();
    EXPECT_EQ(object->getNumRefs(), 1);
    object->unref();
    EXPECT_EQ(Counted::sLastCountInDestructor, XeRefCount::DELETE_MARKER);
    EXPECT_EQ(Counted::sLastCountInDestructor, 1234567890);
}

TEST_F(RefCountTest, UnreferencedObjectsDieQuietly)
{
    {
        Counted onStack;
        Counted copy(onStack);
        EXPECT_EQ(copy.getNumRefs(), 0);
    }
    delete new Counted();
    EXPECT_TRUE(mCapture->mRecords.empty());
}

TEST_F(RefCountTest, CopyStartsUnreferenced)
{
    XePointer<Counted> held = new Counted("a");
    Counted copy(*held);
    EXPECT_EQ(held->getNumRefs(), 1);
    EXPECT_EQ(copy.getNumRefs(), 0);
    XePointer<Counted> assigned = new Counted("b");
    *assigned = *held; // the value, not the count
    EXPECT_EQ(assigned->getNumRefs(), 1);
    EXPECT_EQ(assigned->mName, "a");
}

using RefCountDeathTest = RefCountTest;

TEST_F(RefCountDeathTest, DeletingReferencedObjectIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            Counted* object = new Counted();
            object->ref();
            object->ref();
            delete object;
        },
        "deleting non-zero reference");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            static std::atomic<int> deletions(0);
            Shared* object = new Shared(&deletions);
            object->ref();
            delete object;
        },
        "deleting referenced object mRef = 1");
}

TEST_F(RefCountTest, PointerAssignmentRules)
{
    XePointer<Counted> p = new Counted("a");
    Counted* a = p.get();
    p = a; // the target already held: nothing changes
    EXPECT_EQ(a->getNumRefs(), 1);
    XePointer<Counted> q = p;
    EXPECT_EQ(a->getNumRefs(), 2);
    q = nullptr;
    EXPECT_EQ(a->getNumRefs(), 1);

    gEvents.clear();
    p = new Counted("b"); // the old target goes before the new one is referenced
    EXPECT_EQ(gEvents, (std::vector<std::string>{"delete a", "ref b"}));

    XePointer<Counted> r = new Counted("c");
    r = std::move(p);
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(r->mName, "b");
    EXPECT_EQ(r->getNumRefs(), 1);
    r = std::move(r); // self move keeps the target
    EXPECT_EQ(r->getNumRefs(), 1);
    XePointer<const Counted> constant = r;
    EXPECT_EQ(r->getNumRefs(), 2);
}

TEST_F(RefCountTest, DestructorAssigningIntoReleasingPointerIsReleasedToo)
{
    Reassigner::gReassignSlot = new Reassigner(3);
    Reassigner::gReassignSlot.unref();
    EXPECT_TRUE(Reassigner::gReassignSlot.isNull());
    EXPECT_EQ(messages(), std::vector<std::string>(3, "Unreference did assignment to non-NULL because of destructor"));
    EXPECT_EQ(mCapture->mRecords[0].first, XeError::LEVEL_WARN);
}

TEST_F(RefCountTest, ThreadSafeCountDeletesOnceAcrossThreads)
{
    std::atomic<int> deletions(0);
    XePointer<Shared> shared = new Shared(&deletions);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([shared] {
            for (int i = 0; i < 1000; ++i)
            {
                XePointer<Shared> copy = shared;
            }
        });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(shared->getNumRefs(), 1);
    shared = nullptr;
    EXPECT_EQ(deletions, 1);
}
