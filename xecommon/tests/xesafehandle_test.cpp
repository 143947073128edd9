#include "xesafehandle.h"

#include "xelogcapture.h"
#include "xerefcount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class SafeThing : public XeRefCount
{
public:
    SafeThing() = default;
    explicit SafeThing(int value) : mValue(value) {}
    ~SafeThing() override
    {
        sCountsAtDeath.push_back(getNumRefs());
        if (mStoreInto)
        {
            *mStoreInto = mReplacement;
        }
    }

    int mValue = -1;
    XeSafeHandle<SafeThing>* mStoreInto = nullptr;
    SafeThing* mReplacement = nullptr;

    static inline std::vector<int> sCountsAtDeath;
};

namespace
{

using Holder = XeSafeHandle<SafeThing>::NullInstanceHolder;

class SafeHandleTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        XeSingletonBase::deleteAllSingletons();
        XeSingletonBase::MasterList::getInstance();
        mCapture->mRecords.clear();
        SafeThing::sCountsAtDeath.clear();
    }
    void TearDown() override
    {
        XeSingletonBase::deleteAllSingletons();
        LogCaptureTest::TearDown();
    }

    std::vector<std::string> warnings() const
    {
        std::vector<std::string> out;
        for (const auto& [level, record] : mCapture->mRecords)
        {
            if (level == XeError::LEVEL_WARN)
            {
                out.push_back(messageOf(record));
            }
        }
        return out;
    }
};

} // namespace

TEST_F(SafeHandleTest, EmptyHandleYieldsOneSharedDefaultObject)
{
    EXPECT_FALSE(Holder::isInitialized());
    XeSafeHandle<SafeThing> empty;
    XeSafeHandle<SafeThing> other;
    SafeThing* null = empty.operator->();
    EXPECT_TRUE(Holder::isInitialized()); // the first access made the holder
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(empty->mValue, -1);
    EXPECT_EQ(empty.operator->(), null);
    EXPECT_EQ(other.operator->(), null);
    EXPECT_EQ(null->getNumRefs(), 0);
    EXPECT_TRUE(empty.isNull());

    // A handle with a target never yields the null instance.
    XeSafeHandle<SafeThing> held = new SafeThing(5);
    EXPECT_EQ(held->mValue, 5);
    EXPECT_NE(held.operator->(), null);
}

TEST_F(SafeHandleTest, HolderGoesWithTheSingletonsAndComesBackWithAWarning)
{
    XeSafeHandle<SafeThing> empty;
    empty->mValue = 9; // shared by every empty handle until shutdown
    XeSingletonBase::deleteAllSingletons();
    // The null instance died with a count of 0, which is not an error.
    EXPECT_EQ(SafeThing::sCountsAtDeath, (std::vector<int>{0}));
    EXPECT_FALSE(Holder::isInitialized());

    mCapture->mRecords.clear();
    EXPECT_EQ(empty->mValue, -1);
    const std::string holderName = XeSingletonBase::demangle(typeid(Holder).name());
    const std::vector<std::string> seen = warnings();
    EXPECT_EQ(std::count(seen.begin(), seen.end(),
                         "Trying to access deleted singleton " + holderName + " -- creating new instance"),
              1);
}

TEST_F(SafeHandleTest, AssignmentKeepsOneReferencePerHandle)
{
    SafeThing* first = new SafeThing(1);
    SafeThing* second = new SafeThing(2);
    second->ref(); // kept alive by the test to watch its count

    XeSafeHandle<SafeThing> a = first;
    XeSafeHandle<SafeThing> b = a;
    EXPECT_EQ(first->getNumRefs(), 2);
    a = first;
    a = b;
    EXPECT_EQ(first->getNumRefs(), 2);

    a = second;
    EXPECT_EQ(first->getNumRefs(), 1);
    EXPECT_EQ(second->getNumRefs(), 2);
    b = nullptr; // the last reference on first deletes it, with the marker
    EXPECT_EQ(SafeThing::sCountsAtDeath, (std::vector<int>{XeRefCount::DELETE_MARKER}));
    EXPECT_TRUE(b.isNull());

    a.unref();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(second->getNumRefs(), 1);
    second->unref();
}

TEST_F(SafeHandleTest, DestructorStoringIntoTheHandleIsReleasedWithAWarning)
{
    XeSafeHandle<SafeThing> handle;
    SafeThing* last = new SafeThing(3);
    SafeThing* middle = new SafeThing(2);
    SafeThing* first = new SafeThing(1);
    first->mStoreInto = &handle;
    first->mReplacement = middle;
    middle->mStoreInto = &handle;
    middle->mReplacement = last;
    handle = first;

    handle.unref();
    EXPECT_TRUE(handle.isNull());
    EXPECT_EQ(SafeThing::sCountsAtDeath.size(), 3u);
    EXPECT_EQ(warnings(), (std::vector<std::string>(2, "Unreference did assignment to non-NULL because of destructor")));
}
