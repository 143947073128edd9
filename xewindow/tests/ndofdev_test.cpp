#include "ndofdev.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace
{
// One SDL virtual game controller of 6 axes and 32 buttons stands in for the
// hardware; the test moves it through its own handle.
class NdofTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testing::internal::CaptureStderr();
        ASSERT_EQ(ndof_init_library(nullptr, nullptr, nullptr), 0);
        mIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 32, 0);
        ASSERT_GE(mIndex, 0) << SDL_GetError();
        mJoystick = SDL_JoystickOpen(mIndex);
        ASSERT_NE(mJoystick, nullptr) << SDL_GetError();
    }
    void TearDown() override
    {
        if (mJoystick)
        {
            SDL_JoystickClose(mJoystick);
        }
        SDL_JoystickDetachVirtual(mIndex);
        ndof_cleanup_library();
        mStderr += testing::internal::GetCapturedStderr();
    }

    // A device in the viewer's set-up: -3000..3000.
    NDOF_Device* viewerDevice(bool absolute)
    {
        NDOF_Device* device = ndof_create_device();
        device->min = -3000;
        device->max = 3000;
        device->absolute = absolute ? 1 : 0;
        return device;
    }

    void setAxes(Sint16 value)
    {
        for (int axis = 0; axis < 6; ++axis)
        {
            SDL_JoystickSetVirtualAxis(mJoystick, axis, value);
        }
    }

    static std::string printed(const NDOF_Device* device)
    {
        FILE* file = std::tmpfile();
        ndof_print_device(file, device);
        std::rewind(file);
        std::string out;
        char buf[1024];
        while (std::fgets(buf, sizeof(buf), file))
        {
            out += buf;
        }
        std::fclose(file);
        return out;
    }

    int mIndex = -1;
    SDL_Joystick* mJoystick = nullptr;
    std::string mStderr;
};
} // namespace

TEST_F(NdofTest, NewRecordsHaveTheirDefaultsAndNullPrintsAsSuch)
{
    NDOF_Device* device = ndof_create_device();
    EXPECT_EQ(device->btn_count, -1);
    EXPECT_EQ(device->axes_count, 0);
    EXPECT_EQ(device->min, -500);
    EXPECT_EQ(device->max, 500);
    EXPECT_EQ(device->absolute, 0);
    EXPECT_EQ(device->valid, 0);
    EXPECT_NE(device->private_data, nullptr);
    EXPECT_EQ(printed(nullptr), "libndofdev: NULL device");
    const std::string text = printed(device);
    EXPECT_EQ(text.rfind("libndofdev: manufacturer=; product=; axes_count=0; btn_count=-1; min=-500; max=500;", 0),
              0u)
        << text;
    EXPECT_NE(text.find("type=0; subtype=0\n"), std::string::npos) << text;
}

TEST_F(NdofTest, AbsoluteAxesSpanTheRequestedRangeAndButtonsReadPressed)
{
    NDOF_Device* device = viewerDevice(true);
    ASSERT_EQ(ndof_init_first(device, nullptr), 0);
    EXPECT_EQ(device->axes_count, 6);
    EXPECT_EQ(device->btn_count, 32);
    EXPECT_EQ(device->valid, 1);
    EXPECT_STRNE(device->product, "");

    const struct
    {
        Sint16 raw;
        std::int32_t expected;
    } cases[] = {{-32768, -3000}, {32767, 3000}, {0, 0}};
    for (const auto& c : cases)
    {
        setAxes(c.raw);
        ndof_poll(device);
        for (int axis = 0; axis < 6; ++axis)
        {
            EXPECT_EQ(device->axes[axis], c.expected) << "axis " << axis << " raw " << c.raw;
        }
    }

    SDL_JoystickSetVirtualButton(mJoystick, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(mJoystick, 31, SDL_PRESSED);
    ndof_poll(device);
    EXPECT_EQ(device->buttons[0], 1);
    EXPECT_EQ(device->buttons[1], 0);
    EXPECT_EQ(device->buttons[31], 1);
    SDL_JoystickSetVirtualButton(mJoystick, 0, SDL_RELEASED);
    ndof_poll(device);
    EXPECT_EQ(device->buttons[0], 0);
    EXPECT_EQ(device->buttons[31], 1);
}

TEST_F(NdofTest, RelativeAxesReportOnlyTheChange)
{
    NDOF_Device* device = viewerDevice(false);
    ASSERT_EQ(ndof_init_first(device, nullptr), 0);
    setAxes(32767);
    ndof_poll(device);
    EXPECT_EQ(device->axes[0], 3000);
    ndof_poll(device);
    for (int axis = 0; axis < 6; ++axis)
    {
        EXPECT_EQ(device->axes[axis], 0) << axis;
    }
    setAxes(-32768);
    ndof_poll(device);
    EXPECT_EQ(device->axes[2], -6000);
}

TEST_F(NdofTest, ASuppliedDeviceThatCannotBeOpenedFallsBackToTheFirstAttached)
{
    NDOF_Device* device = viewerDevice(true);
    std::int32_t missing = 99;
    ASSERT_EQ(ndof_init_first(device, &missing), 0);
    EXPECT_STREQ(device->product, SDL_JoystickName(mJoystick));
    std::int32_t present = mIndex;
    EXPECT_EQ(ndof_init_first(ndof_create_device(), &present), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_NE(err.find("libndofdev: initializing...\n"), std::string::npos);
    EXPECT_NE(err.find("libndofdev: using device: manufacturer=; product="), std::string::npos) << err;
    EXPECT_NE(err.find("; axes_count=6; btn_count=32; opaque="), std::string::npos) << err;
}

TEST_F(NdofTest, WithoutAnyDeviceInitFailsAndALostDeviceKeepsItsValues)
{
    NDOF_Device* device = viewerDevice(true);
    ASSERT_EQ(ndof_init_first(device, nullptr), 0);
    setAxes(32767);
    ndof_poll(device);
    SDL_JoystickClose(mJoystick);
    mJoystick = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(mIndex), 0);
    ndof_poll(device); // lost: nothing read
    EXPECT_EQ(device->axes[0], 3000);
    ndof_poll(device);
    EXPECT_EQ(device->axes[0], 3000);
    EXPECT_EQ(ndof_init_first(ndof_create_device(), nullptr), -1);
    ndof_poll(nullptr);
}
