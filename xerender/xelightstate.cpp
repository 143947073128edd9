#include "xelightstate.h"

#include "xerender.h"

namespace
{
// Unequal only when a comparison says so: a NaN on either side counts as
// equal, so a NaN never bumps the hash.
bool differs(float a, float b)
{
    return a < b || a > b;
}

template <std::size_t N>
bool differs(const std::array<float, N>& a, const std::array<float, N>& b)
{
    for (std::size_t i = 0; i < N; ++i)
    {
        if (differs(a[i], b[i]))
        {
            return true;
        }
    }
    return false;
}

template <typename T>
void store(T& field, const T& value)
{
    if (differs(field, value))
    {
        gGL.bumpLightHash();
        field = value;
    }
}
} // namespace

void XeLightState::setDiffuse(const std::array<float, 4>& color)
{
    store(mDiffuse, color);
}

void XeLightState::setAlternateDiffuse(const std::array<float, 4>& color)
{
    store(mDiffuseB, color);
}

void XeLightState::setAmbient(const std::array<float, 4>& color)
{
    store(mAmbient, color);
}

void XeLightState::setSpecular(const std::array<float, 4>& color)
{
    store(mSpecular, color);
}

void XeLightState::setSunPrimary(bool v)
{
    if (v != mSunPrimary)
    {
        gGL.bumpLightHash();
        mSunPrimary = v;
    }
}

void XeLightState::setConstantAttenuation(float v)
{
    store(mConstantAtten, v);
}

void XeLightState::setLinearAttenuation(float v)
{
    store(mLinearAtten, v);
}

void XeLightState::setQuadraticAttenuation(float v)
{
    store(mQuadraticAtten, v);
}

void XeLightState::setSpotExponent(float v)
{
    store(mSpotExponent, v);
}

void XeLightState::setSpotCutoff(float v)
{
    store(mSpotCutoff, v);
}

void XeLightState::setSize(float v)
{
    store(mSize, v);
}

void XeLightState::setFalloff(float v)
{
    store(mFalloff, v);
}

void XeLightState::setPosition(const std::array<float, 4>& position)
{
    gGL.bumpLightHash();
    const XeMatrix16& m = gGL.getTop(XeRender::MATRIX_MODELVIEW);
    for (int r = 0; r < 4; ++r)
    {
        mPosition[r] = m[r] * position[0] + m[4 + r] * position[1] + m[8 + r] * position[2] + m[12 + r] * position[3];
    }
}

void XeLightState::setSpotDirection(const std::array<float, 3>& direction)
{
    gGL.bumpLightHash();
    const XeMatrix16& m = gGL.getTop(XeRender::MATRIX_MODELVIEW);
    for (int r = 0; r < 3; ++r)
    {
        mSpotDirection[r] = m[r] * direction[0] + m[4 + r] * direction[1] + m[8 + r] * direction[2];
    }
}
