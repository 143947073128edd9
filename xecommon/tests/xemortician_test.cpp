#include "xemortician.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Writes its name into a shared log when it is deleted, and can mark others
// dead from its destructor.
class Corpse : public XeMortician
{
public:
    Corpse(std::string name, std::vector<std::string>& deleted) : mName(std::move(name)), mDeleted(deleted) {}
    ~Corpse() override
    {
        mDeleted.push_back(mName);
        for (Corpse* other : mMarkOnDeath)
        {
            other->markDead();
        }
    }

    std::vector<Corpse*> mMarkOnDeath;

private:
    std::string mName;
    std::vector<std::string>& mDeleted;
};

class MorticianTest : public testing::Test
{
protected:
    void TearDown() override
    {
        XeMortician::setDeleteImmediately(false);
        XeMortician::deleteDeadObjects();
    }

    std::vector<std::string> mDeleted;
};

} // namespace

TEST_F(MorticianTest, DeadObjectsLiveUntilTheSweep)
{
    Corpse* a = new Corpse("a", mDeleted);
    Corpse* b = new Corpse("b", mDeleted);
    b->markDead();
    a->markDead();
    a->markDead(); // a second mark appends nothing
    EXPECT_TRUE(mDeleted.empty());

    XeMortician::deleteDeadObjects();
    EXPECT_EQ(mDeleted, (std::vector<std::string>{"b", "a"}));

    XeMortician::deleteDeadObjects();
    EXPECT_EQ(mDeleted.size(), 2u);
}

TEST_F(MorticianTest, DirectDeleteLeavesNoEntryBehind)
{
    Corpse* a = new Corpse("a", mDeleted);
    Corpse* b = new Corpse("b", mDeleted);
    a->markDead();
    b->markDead();
    delete a;
    EXPECT_EQ(mDeleted, (std::vector<std::string>{"a"}));

    // Touching a again would be a use after free, which the sanitizer reports.
    XeMortician::deleteDeadObjects();
    EXPECT_EQ(mDeleted, (std::vector<std::string>{"a", "b"}));
}

TEST_F(MorticianTest, ObjectsMarkedDuringTheSweepGoInTheSameSweep)
{
    Corpse* a = new Corpse("a", mDeleted);
    Corpse* b = new Corpse("b", mDeleted);
    Corpse* c = new Corpse("c", mDeleted);
    Corpse* d = new Corpse("d", mDeleted);
    a->mMarkOnDeath = {c, b};
    c->mMarkOnDeath = {d};
    a->markDead();

    XeMortician::deleteDeadObjects();
    EXPECT_EQ(mDeleted, (std::vector<std::string>{"a", "c", "b", "d"}));
}

TEST_F(MorticianTest, ImmediateModeDeletesBeforeMarkReturns)
{
    Corpse* listed = new Corpse("listed", mDeleted);
    listed->markDead();

    XeMortician::setDeleteImmediately(true);
    Corpse* a = new Corpse("a", mDeleted);
    a->markDead();
    EXPECT_EQ(mDeleted, (std::vector<std::string>{"a"}));

    // An object already waiting on the list goes at once too, and leaves it.
    listed->markDead();
    EXPECT_EQ(mDeleted, (std::vector<std::string>{"a", "listed"}));

    XeMortician::setDeleteImmediately(false);
    XeMortician::deleteDeadObjects();
    EXPECT_EQ(mDeleted.size(), 2u);
}
