#include "xepostprocess.h"

#include <gtest/gtest.h>

namespace
{
// A GL image that reports its destruction, so that dropping references can
// be seen.
class CountedImage : public XeImageGL
{
public:
    explicit CountedImage(int* deleted) : mDeleted(deleted) {}

protected:
    ~CountedImage() override { ++*mDeleted; }

private:
    int* mDeleted;
};

class PostProcessTest : public testing::Test
{
protected:
    void TearDown() override { XePostProcess::destroyInstance(); }
};

TEST_F(PostProcessTest, OneInstanceBetweenCreateAndDestroy)
{
    XePostProcess::destroyInstance();
    EXPECT_EQ(XePostProcess::sCurrent, nullptr);

    XePostProcess::createInstance();
    XePostProcess* first = XePostProcess::sCurrent;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->mCurrentSettings.isMap());
    EXPECT_TRUE(first->mEffects.isMap());
    XePostProcess::createInstance();
    EXPECT_EQ(XePostProcess::sCurrent, first);

    int deleted = 0;
    first->mImages[0] = new CountedImage(&deleted);
    first->mImages[2] = new CountedImage(&deleted);
    XePostProcess::destroyInstance();
    EXPECT_EQ(XePostProcess::sCurrent, nullptr);
    EXPECT_EQ(deleted, 2);
    XePostProcess::destroyInstance();
    EXPECT_EQ(XePostProcess::sCurrent, nullptr);
}

TEST_F(PostProcessTest, ReleaseTexturesDropsOnlyItsOwnReferences)
{
    XePostProcess::createInstance();
    int deleted = 0;
    XePointer<XeImageGL> kept = new CountedImage(&deleted);
    XePostProcess::sCurrent->mImages[0] = kept;
    XePostProcess::sCurrent->mImages[1] = new CountedImage(&deleted);
    XePostProcess::sCurrent->releaseTextures();
    XePostProcess::sCurrent->releaseTextures();
    EXPECT_EQ(deleted, 1);
    for (const auto& image : XePostProcess::sCurrent->mImages)
    {
        EXPECT_EQ(image.get(), nullptr);
    }
    kept = nullptr;
    EXPECT_EQ(deleted, 2);
}

TEST_F(PostProcessTest, SelectEffectCopiesStoredSettingsOrAddsUndefined)
{
    XePostProcess::createInstance();
    XePostProcess& pp = *XePostProcess::sCurrent;
    XeSD bloom = XeSD::newMap();
    bloom["strength"] = XeSD(0.5);
    pp.mEffects["bloom"] = bloom;

    pp.selectEffect("bloom");
    EXPECT_EQ(pp.mSelectedEffect, "bloom");
    EXPECT_DOUBLE_EQ(pp.mCurrentSettings["strength"].toReal(), 0.5);

    pp.selectEffect("night vision");
    EXPECT_EQ(pp.mSelectedEffect, "night vision");
    EXPECT_TRUE(pp.mEffects.hasKey("night vision"));
    EXPECT_TRUE(pp.mEffects.at("night vision").isUndefined());
    EXPECT_TRUE(pp.mCurrentSettings.isUndefined());
    EXPECT_EQ(pp.mEffects.size(), 2u);

    // Selecting by the member itself keeps the name.
    pp.selectEffect(pp.mSelectedEffect);
    EXPECT_EQ(pp.mSelectedEffect, "night vision");
}
} // namespace
