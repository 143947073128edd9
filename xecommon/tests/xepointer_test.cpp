#include "xepointer.h"

#include "xerefcount.h"
#include "xethreadsaferefcount.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct Doc : public XeRefCount
{
    explicit Doc(std::string text) : mText(std::move(text)) {}
    Doc(const Doc& other) : XeRefCount(other), mText(other.mText) { ++sCopies; }
    std::string mText;
    static inline int sCopies = 0;
};

struct SharedDoc : public XeThreadSafeRefCount
{
    int mValue = 0;
};

using DocPtr = XeCopyOnWritePointer<Doc>;

class XeCopyOnWrite : public testing::Test
{
protected:
    void SetUp() override { Doc::sCopies = 0; }
};

TEST_F(XeCopyOnWrite, WritingThroughASharedPointerCopiesFirst)
{
    DocPtr a(new Doc("one"));
    DocPtr b = a;
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->getNumRefs(), 2);

    b.write()->mText = "two";
    EXPECT_EQ(Doc::sCopies, 1);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->mText, "one");
    EXPECT_EQ(b->mText, "two");
    EXPECT_EQ(a->getNumRefs(), 1);
    EXPECT_EQ(b->getNumRefs(), 1);

    // A sole holder writes in place.
    const Doc* before = b.get();
    b.write()->mText = "three";
    EXPECT_EQ(b.get(), before);
    EXPECT_EQ(Doc::sCopies, 1);

    // Works for objects counted across threads as well.
    XeCopyOnWritePointer<SharedDoc> s(new SharedDoc());
    XeCopyOnWritePointer<SharedDoc> t = s;
    t.write()->mValue = 5;
    EXPECT_EQ(s->mValue, 0);
    EXPECT_EQ(t->mValue, 5);

    DocPtr empty;
    EXPECT_EQ(empty.write(), nullptr);
}

TEST_F(XeCopyOnWrite, StayUniqueHolderNeverShares)
{
    DocPtr owner(new Doc("live"));
    DocPtr early = owner;
    owner.setStayUnique(true); // makes the owner unique first
    EXPECT_TRUE(owner.getStayUnique());
    EXPECT_NE(owner.get(), early.get());
    EXPECT_EQ(owner->getNumRefs(), 1);

    // Copies taken from the owner get their own object (and the flag).
    DocPtr copy(owner);
    DocPtr assigned;
    assigned = owner;
    EXPECT_NE(copy.get(), owner.get());
    EXPECT_NE(assigned.get(), owner.get());
    EXPECT_TRUE(assigned.getStayUnique());
    EXPECT_EQ(owner->getNumRefs(), 1);

    // Writes behind the owner's back stay invisible to the copies.
    Doc* raw = const_cast<Doc*>(owner.get());
    raw->mText = "changed";
    EXPECT_EQ(copy->mText, "live");

    owner.setStayUnique(false);
    DocPtr shared = owner;
    EXPECT_EQ(shared.get(), owner.get());
    EXPECT_FALSE(shared.getStayUnique());
}

} // namespace
