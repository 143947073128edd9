#include "xeuseralert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{

struct Shown
{
    std::string title;
    std::string message;
    std::int32_t code;
    bool operator==(const Shown&) const = default;
};

class UserAlertTest : public testing::Test
{
protected:
    void SetUp() override
    {
        XeError::UserAlert::setOutOfMemoryTexts("", "");
        XeError::UserAlert::setHandler([this](const std::string& title, const std::string& message,
                                              std::int32_t code) { mShown.push_back({title, message, code}); });
    }
    void TearDown() override
    {
        XeError::UserAlert::setHandler(nullptr);
        XeError::UserAlert::setOutOfMemoryTexts("", "");
    }

    std::vector<Shown> mShown;
};

} // namespace

TEST_F(UserAlertTest, RaisePassesAnEmptyTitleAndTheCodeUnchanged)
{
    XeError::UserAlert::raise("Graphics failed", 8);
    XeError::UserAlert::raise("Fatal", -1);
    EXPECT_EQ(mShown, (std::vector<Shown>{{"", "Graphics failed", 8}, {"", "Fatal", -1}}));
}

TEST_F(UserAlertTest, OutOfMemoryShowsNothingUntilItsTextsAreSet)
{
    XeError::UserAlert::raiseOutOfMemory();
    EXPECT_TRUE(mShown.empty());
    XeError::UserAlert::setOutOfMemoryTexts("Out of Memory", "The viewer ran out of memory.");
    XeError::UserAlert::raiseOutOfMemory();
    EXPECT_EQ(mShown, (std::vector<Shown>{{"Out of Memory", "The viewer ran out of memory.", 1}}));
}

TEST_F(UserAlertTest, MissingFilesNamesTheDownloadAndSupportPages)
{
    XeError::UserAlert::raiseMissingFiles();
    ASSERT_EQ(mShown.size(), 1u);
    EXPECT_EQ(mShown[0].title, "Missing Files");
    EXPECT_EQ(mShown[0].code, 2);
    const std::string& text = mShown[0].message;
    const std::string head = "Outer Vale viewer couldn't access some of the files it needs and will be closed.\n\n"
                             "Please reinstall viewer from  http";
    const std::string tail = " if issue persists after reinstall.";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NE(text.find(" and contact http"), std::string::npos) << text;
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST_F(UserAlertTest, WithoutAHandlerEveryAlertDoesNothing)
{
    XeError::UserAlert::setHandler(nullptr);
    XeError::UserAlert::setOutOfMemoryTexts("Out of Memory", "text");
    XeError::UserAlert::raise("Fatal", -1);
    XeError::UserAlert::raiseOutOfMemory();
    XeError::UserAlert::raiseMissingFiles();
    EXPECT_TRUE(mShown.empty());
}
