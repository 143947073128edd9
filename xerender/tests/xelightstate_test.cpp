#include "xelightstate.h"

#include "xerender.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(LightState, SlotsStartAtTheirDefaultsAndOnlyEightExist)
{
    XeRender renderer;
    for (std::uint32_t i = 0; i < XeRender::NUM_LIGHTS; ++i)
    {
        const XeLightState* light = renderer.getLight(i);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->mIndex, static_cast<std::int32_t>(i));
        EXPECT_FALSE(light->mEnabled);
        EXPECT_EQ(light->mPosition, (std::array<float, 4>{0.f, 0.f, 1.f, 0.f}));
        EXPECT_EQ(light->mSpotDirection, (std::array<float, 3>{0.f, 0.f, -1.f}));
        EXPECT_EQ(light->mSpotCutoff, 180.f);
        EXPECT_EQ(light->mConstantAtten, 1.f);
        EXPECT_TRUE(light->mSunPrimary);
    }
    EXPECT_EQ(renderer.getLight(8), nullptr);
    EXPECT_EQ(renderer.getAmbientLightColor(), (std::array<float, 4>{0.f, 0.f, 0.f, 1.f}));
}

TEST(LightState, OnlyRealChangesRaiseTheLightHash)
{
    XeLightState* light = gGL.getLight(1);
    light->setDiffuse({0.2f, 0.3f, 0.4f, 1.f});
    light->setSize(2.f);
    const struct
    {
        const char* mWhat;
        std::function<void()> mChange;
        std::uint32_t mRaise;
    } cases[] = {
        {"same diffuse", [&] { light->setDiffuse({0.2f, 0.3f, 0.4f, 1.f}); }, 0},
        {"diffuse red", [&] { light->setDiffuse({0.5f, 0.3f, 0.4f, 1.f}); }, 1},
        {"diffuse alpha", [&] { light->setDiffuse({0.5f, 0.3f, 0.4f, 0.5f}); }, 1},
        {"NaN component", [&] { light->setDiffuse({NaN, 0.3f, 0.4f, 0.5f}); }, 0},
        {"same size", [&] { light->setSize(2.f); }, 0},
        {"NaN size", [&] { light->setSize(NaN); }, 0},
        {"falloff", [&] { light->setFalloff(0.5f); }, 1},
        {"sun primary", [&] { light->setSunPrimary(!light->mSunPrimary); }, 1},
        {"enable", [&] { light->enable(); }, 0},
        {"disable", [&] { light->disable(); }, 0},
        {"same position", [&] { light->setPosition(light->mPosition); }, 1},
        {"ambient light", [&] { gGL.setAmbientLightColor({0.1f, 0.f, 0.f, 1.f}); }, 1},
        {"same ambient light", [&] { gGL.setAmbientLightColor({0.1f, 0.f, 0.f, 1.f}); }, 0},
    };
    for (const auto& c : cases)
    {
        const std::uint32_t before = gGL.getLightHash();
        c.mChange();
        EXPECT_EQ(gGL.getLightHash(), before + c.mRaise) << c.mWhat;
    }
    EXPECT_EQ(light->mDiffuse, (std::array<float, 4>{0.5f, 0.3f, 0.4f, 0.5f}));
    EXPECT_EQ(light->mSize, 2.f);
    gGL.setAmbientLightColor({0.f, 0.f, 0.f, 1.f});
}

TEST(LightState, PositionAndDirectionAreTakenIntoEyeSpaceWhenSet)
{
    gGL.matrixMode(XeRender::MATRIX_MODELVIEW);
    gGL.pushMatrix();
    gGL.loadIdentity();
    gGL.rotatef(90.f, 0.f, 1.f, 0.f);
    XeLightState* light = gGL.getLight(2);
    light->setPosition({0.f, 0.f, 1.f, 0.f});
    light->setSpotDirection({0.f, 0.f, -1.f});
    gGL.translatef(5.f, 0.f, 0.f); // moves no light already set
    gGL.popMatrix();
    const std::array<float, 4> position = light->mPosition;
    const std::array<float, 4> expectedPosition = {1.f, 0.f, 0.f, 0.f};
    const std::array<float, 3> expectedDirection = {-1.f, 0.f, 0.f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(position[i], expectedPosition[i], 1e-6f) << i;
    }
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(light->mSpotDirection[i], expectedDirection[i], 1e-6f) << i;
    }
}
} // namespace
