#include "xexform.h"

#include <cmath>

#include "xeerror.h"

void XeXform::setPosition(const XeVector3& position)
{
    mChanged |= TRANSLATED;
    if (!position.isFinite())
    {
        mPosition.setZero();
        warn("Non Finite in XeXform::setPosition(XeVector3)");
        return;
    }
    mPosition = position;
}

void XeXform::setRotation(const XeQuaternion& rotation)
{
    mChanged |= ROTATED;
    if (!rotation.isFinite())
    {
        mRotation.loadIdentity();
        warn("Non Finite in XeXform::setRotation");
        return;
    }
    mRotation = rotation;
}

void XeXform::setScale(const XeVector3& scale)
{
    mChanged |= SCALED;
    if (!scale.isFinite())
    {
        mScale.set(1.f, 1.f, 1.f);
        warn("Non Finite in XeXform::setScale");
        return;
    }
    mScale = scale;
}

void XeXform::warn(const std::string& message) const
{
    XE_WARNS() << message;
}

void XeXform::update()
{
    mWorldPosition = mPosition;
    if (!mParent)
    {
        mWorldRotation = mRotation;
        return;
    }
    if (mParent->mScaleChildOffset)
    {
        mWorldPosition.scaleVec(mParent->mScale);
    }
    mWorldPosition.rotVec(mParent->mWorldRotation);
    mWorldPosition += mParent->mWorldPosition;
    // Own rotation first, then the parent's.
    mWorldRotation = mRotation * mParent->mWorldRotation;
}

void XeXformMatrix::update(bool updateBoundingBox)
{
    XeXform::update();
    mWorldMatrix.setScaleRotationTranslation(mScale, mWorldRotation, mWorldPosition);

    if (!updateBoundingBox || !isChanged(TRANSLATED | ROTATED | SCALED))
    {
        return;
    }
    // Each world axis gathers the reach of all three scaled local axes.
    const float (&m)[4][4] = mWorldMatrix.mMatrix;
    for (int k = 0; k < 3; ++k)
    {
        const float half = 0.5f * (std::fabs(m[0][k]) + std::fabs(m[1][k]) + std::fabs(m[2][k]));
        mMin[k] = m[3][k] - half;
        mMax[k] = m[3][k] + half;
    }
}
