#include "refcounted.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

namespace
{
// Notes its destruction instead of deleting itself, so that a release past
// the last one can be tried.
class Counted : public XeCoreInt::RefCounted
{
public:
    explicit Counted(int* destroyed) : mDestroyed(destroyed) {}
    ~Counted() override = default;

protected:
    void destroySelf() override { ++*mDestroyed; }

private:
    int* mDestroyed;
};
} // namespace

TEST(RefCounted, TheLastReleaseDestroysOnce)
{
    int destroyed = 0;
    Counted counted(&destroyed);
    EXPECT_EQ(counted.getRefCount(), 1);
    counted.addRef();
    counted.release();
    EXPECT_EQ(destroyed, 0);
    counted.release();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(counted.getRefCount(), 0);
}

TEST(RefCountedDeathTest, ReleasingAReleasedObjectIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            int destroyed = 0;
            Counted counted(&destroyed);
            counted.release();
            counted.release();
        },
        "ASSERT \\(count > 0\\)");
}
