#include "xeuiimage.h"

#include "xecolor4.h"
#include "xetestsizedtexture.h"
#include "xetestvertexbuffer.h"
#include "xevector3.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// The UI layer as the images see it, writing down what they ask of it.
class RecordingHost : public XeUIImageHost
{
public:
    RecordingHost() { XeUIImage::setHost(this); }
    ~RecordingHost() override { XeUIImage::setHost(nullptr); }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    void pushMatrix() override { mCalls.push_back("push"); }
    void popMatrix() override { mCalls.push_back("pop"); }
    void translate(float x, float y, float z) override
    {
        mCalls.push_back("translate " + std::to_string(x) + " " + std::to_string(y) + " " +
                         std::to_string(z));
    }
    void drawNineSlice3D(const XeRectf& outer, const XeRectf& inner, const XeRectf& draw,
                         const XeVector3& width, const XeVector3& height) override
    {
        mCalls.push_back("draw");
        mOuter = outer;
        mInner = inner;
        mDraw = draw;
        mWidthVec = width;
        mHeightVec = height;
    }
    XeUIImagePtr getUIImage(const std::string& name) override
    {
        const auto found = mImages.find(name);
        return found == mImages.end() ? XeUIImagePtr() : found->second;
    }

    std::vector<std::string> mCalls;
    std::map<std::string, XeUIImagePtr> mImages;
    XeRectf mOuter, mInner, mDraw;
    XeVector3 mWidthVec, mHeightVec;
};

using UIImageTest = VertexBufferTest;

TEST_F(UIImageTest, SizeFollowsTheClipRegionRoundedHalfUp)
{
    const struct
    {
        std::int32_t mWidth, mHeight;
        XeRectf mClip;
        std::int32_t mExpectW, mExpectH;
    } cases[] = {
        {256, 128, {0.f, 1.f, 1.f, 0.f}, 256, 128},
        {256, 128, {0.25f, 1.f, 0.75f, 0.5f}, 128, 64},
        {201, 10, {0.f, 1.f, 0.5f, 0.f}, 101, 10},
        {1004, 10, {0.f, 1.f, 0.1f, 0.f}, 100, 10},
    };
    for (const auto& c : cases)
    {
        XeUIImagePtr image = new XeUIImage("img", new SizedTexture(c.mWidth, c.mHeight));
        image->setClipRegion(c.mClip);
        EXPECT_EQ(image->getWidth(), c.mExpectW) << c.mWidth;
        EXPECT_EQ(image->getHeight(), c.mExpectH) << c.mHeight;
    }
    // Cached at construction, with the default clip.
    XeUIImagePtr image = new XeUIImage("img", new SizedTexture(256, 128));
    image->setClipRegion({0.25f, 1.f, 0.75f, 0.5f});
    EXPECT_EQ(image->getCachedWidth(), 256);
    EXPECT_EQ(image->getCachedHeight(), 128);
}

TEST_F(UIImageTest, OversizedBordersShrinkToFitTheRectangle)
{
    RecordingHost host;
    XeUIImagePtr image = new XeUIImage("frame", new SizedTexture(64, 64));
    image->setScaleRegion({0.25f, 0.75f, 0.75f, 0.25f});
    image->draw3D(XeVector3(1.f, 2.f, 3.f), XeVector3(1.f, 0.f, 0.f), XeVector3(0.f, 1.f, 0.f),
                  XeRect(10, 68, 26, 20), XeColor4(1.f, 1.f, 1.f, 1.f));
    ASSERT_EQ(host.mCalls,
              (std::vector<std::string>{"push", "translate 11.000000 22.000000 3.000000", "draw", "pop"}));
    // Border scale 16 / 32: each side border takes 8 of the 16 units.
    EXPECT_FLOAT_EQ(host.mDraw.mLeft, 0.5f);
    EXPECT_FLOAT_EQ(host.mDraw.mRight, 0.5f);
    EXPECT_FLOAT_EQ(host.mDraw.mBottom, 8.f / 48.f);
    EXPECT_FLOAT_EQ(host.mDraw.mTop, 40.f / 48.f);
    EXPECT_FLOAT_EQ(host.mInner.mLeft, 0.25f);
    EXPECT_FLOAT_EQ(host.mInner.mTop, 0.75f);
    EXPECT_TRUE(host.mOuter == XeRectf(0.f, 1.f, 1.f, 0.f));
    EXPECT_FLOAT_EQ(host.mWidthVec.x, 16.f);
    EXPECT_FLOAT_EQ(host.mHeightVec.y, 48.f);

    // Borders that fit keep their size; the inner texture rectangle lies in
    // the clip region.
    image->setClipRegion({0.5f, 1.f, 1.f, 0.5f});
    image->draw3D(XeVector3(), XeVector3(1.f, 0.f, 0.f), XeVector3(0.f, 1.f, 0.f), XeRect(0, 100, 100, 0),
                  XeColor4());
    EXPECT_FLOAT_EQ(host.mDraw.mLeft, 16.f * 0.5f / 100.f);
    EXPECT_FLOAT_EQ(host.mInner.mLeft, 0.625f);
    EXPECT_FLOAT_EQ(host.mInner.mBottom, 0.625f);

    // Nothing to draw on an empty rectangle.
    host.mCalls.clear();
    image->draw3D(XeVector3(), XeVector3(1.f, 0.f, 0.f), XeVector3(0.f, 1.f, 0.f), XeRect(5, 10, 5, 0),
                  XeColor4());
    image->draw3D(XeVector3(), XeVector3(1.f, 0.f, 0.f), XeVector3(0.f, 1.f, 0.f), XeRect(0, 7, 9, 7),
                  XeColor4());
    EXPECT_TRUE(host.mCalls.empty());
}

TEST_F(UIImageTest, LoadedCallbacksRunOnlyWhenLoaded)
{
    XeUIImagePtr image = new XeUIImage("img", new SizedTexture(4, 4));
    image->onImageLoaded();
    int called = 0;
    boost::signals2::connection connection = image->addLoadedCallback([&] { ++called; });
    EXPECT_EQ(called, 0);
    image->onImageLoaded();
    EXPECT_EQ(called, 1);
    connection.disconnect();
    image->onImageLoaded();
    EXPECT_EQ(called, 1);
}

TEST_F(UIImageTest, ParametersCarryTheNameOrNone)
{
    RecordingHost host;
    XeUIImagePtr known = new XeUIImage("known", new SizedTexture(4, 4));
    host.mImages["known"] = known;

    XeInitParam::ParamValue<XeUIImagePtr> param;
    EXPECT_EQ(param.name(), "none");
    param.setValue(known);
    EXPECT_EQ(param.name(), "known");

    // An unknown name keeps the image; "none" clears it.
    param.name.set("missing", true);
    EXPECT_EQ(param.getValueFromBlock(), known);
    param.name.set("none", true);
    EXPECT_FALSE(param.getValueFromBlock());
    param.setValue(XeUIImagePtr());
    param.name.set("known", true);
    EXPECT_EQ(param.getValueFromBlock(), known);

    EXPECT_TRUE(XeUIImage::paramValuesEqual(known, known));
    EXPECT_FALSE(XeUIImage::paramValuesEqual(XeUIImagePtr(), XeUIImagePtr()));
    EXPECT_FALSE(XeUIImage::paramValuesEqual(known, new XeUIImage("known", new SizedTexture(4, 4))));

    // Without a UI layer nothing is found.
    XeUIImage::setHost(nullptr);
    EXPECT_FALSE(XeUIImage::getUIImage("known"));
    XeUIImage::setHost(&host);
    EXPECT_FALSE(XeUIImage::getUIImage(""));
}
} // namespace
