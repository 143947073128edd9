#pragma once

// One of the renderer's eight light slots, kept the way fixed-function GL
// kept its lights: positions and directions are taken into eye space by the
// model-view matrix current when they are set, and every change of a value
// bumps the renderer's light hash, which tells the bound program whether it
// must receive the lights again.

#include <array>
#include <cstdint>

class XeLightState
{
public:
    explicit XeLightState(std::int32_t index = 0) : mIndex(index) {}

    void enable() { mEnabled = true; }
    void disable() { mEnabled = false; }

    // Each setter ignores a value equal to the stored one (a NaN compares
    // equal, so it never raises the hash on its own).
    void setDiffuse(const std::array<float, 4>& color);
    void setAlternateDiffuse(const std::array<float, 4>& color);
    void setAmbient(const std::array<float, 4>& color);
    void setSpecular(const std::array<float, 4>& color);
    void setSunPrimary(bool v);
    void setConstantAttenuation(float v);
    void setLinearAttenuation(float v);
    void setQuadraticAttenuation(float v);
    void setSpotExponent(float v);
    void setSpotCutoff(float v);
    void setSize(float v);
    void setFalloff(float v);
    // Taken into eye space by the model-view top; always bumps the hash.
    void setPosition(const std::array<float, 4>& position);
    void setSpotDirection(const std::array<float, 3>& direction);

    std::int32_t mIndex;
    bool mEnabled = false;
    std::array<float, 4> mDiffuse = {0.f, 0.f, 0.f, 1.f};
    std::array<float, 4> mDiffuseB = {0.f, 0.f, 0.f, 1.f};
    bool mSunPrimary = true;
    std::array<float, 4> mAmbient = {0.f, 0.f, 0.f, 1.f};
    std::array<float, 4> mSpecular = {0.f, 0.f, 0.f, 1.f};
    std::array<float, 4> mPosition = {0.f, 0.f, 1.f, 0.f};
    std::array<float, 3> mSpotDirection = {0.f, 0.f, -1.f};
    float mConstantAtten = 1.f;
    float mLinearAtten = 0.f;
    float mQuadraticAtten = 0.f;
    float mSpotExponent = 0.f;
    float mSpotCutoff = 180.f;
    float mSize = 0.f;
    float mFalloff = 0.f;
};
