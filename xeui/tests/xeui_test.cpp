#include "xeui.h"

#include "xerender2dutils.h"
#include "xeuuid.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class BlankTexture : public XeTexture
{
private:
    ~BlankTexture() override = default;
};

// An image list that serves one image by name and by id.
class FakeImageList : public XeImageProviderInterface
{
public:
    XeUIImagePtr getUIImage(const std::string& name, std::int32_t priority) override
    {
        mCalls.push_back("name " + name + " " + std::to_string(priority));
        return name == "Checker" ? mImage : XeUIImagePtr();
    }
    XeUIImagePtr getUIImageByID(const XeUUID& id, std::int32_t priority) override
    {
        mCalls.push_back("id " + id.asString() + " " + std::to_string(priority));
        return mImage;
    }
    void clearImages() override { mCalls.push_back("clear"); }

    XeUIImagePtr mImage = new XeUIImage("Checker", new BlankTexture);
    std::vector<std::string> mCalls;
};

class UITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        XeError::resetSettings();
        XeError::attachRecorder(mLog);
    }
    void TearDown() override { XeError::resetSettings(); }

    std::shared_ptr<CaptureRecorder> mLog = std::make_shared<CaptureRecorder>();
};
} // namespace

TEST_F(UITest, LooksImagesUpThroughTheProvider)
{
    FakeImageList images;
    {
        XeUI ui(&images);
        ASSERT_NE(XeRender2DUtils::sInstance, nullptr);
        EXPECT_EQ(ui.getUIImage("Checker", 3), images.mImage);
        EXPECT_EQ(ui.getUIImage("missing"), nullptr);
        // An empty name is not asked for, and says nothing.
        EXPECT_EQ(ui.getUIImage(""), nullptr);
        EXPECT_EQ(ui.getUIImageByID(XeUUID::null, 1), images.mImage);
        EXPECT_EQ(images.mCalls, (std::vector<std::string>{"name Checker 3", "name missing 0",
                                                           "id 00000000-0000-0000-0000-000000000000 1"}));
        EXPECT_TRUE(mLog->texts().empty());
    }
    // The UI's end deletes the holder, which clears the provider's images.
    EXPECT_EQ(XeRender2DUtils::sInstance, nullptr);
    EXPECT_EQ(images.mCalls.back(), "clear");
}

TEST_F(UITest, AProviderDestroyedFirstLeavesLookupsEmpty)
{
    auto images = std::make_unique<FakeImageList>();
    XeUI ui(images.get());
    images.reset();
    EXPECT_EQ(XeRender2DUtils::sInstance->getImageProvider(), nullptr);
    EXPECT_EQ(ui.getUIImage("Checker"), nullptr);
    EXPECT_EQ(ui.getUIImageByID(XeUUID::null), nullptr);
}

TEST_F(UITest, WithoutAProviderLookupsAreEmpty)
{
    XeUI ui(nullptr);
    EXPECT_EQ(ui.getUIImage("Checker"), nullptr);
    EXPECT_EQ(ui.getUIImageByID(XeUUID::null), nullptr);
    EXPECT_TRUE(mLog->texts().empty());
}
