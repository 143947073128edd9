#pragma once

#include <cstdint>
#include <string>

#include "xematrix4.h"
#include "xequaternion.h"
#include "xevector3.h"

// The position, rotation and scale of a scene node relative to an optional
// parent, and the world position and rotation derived from them by update().
//
// The setters never store a non-finite value: it is replaced by the neutral
// one (origin, identity, unit scale) and reported through warn(). Each setter
// marks what it touched in the change bits, which the node's owner reads and
// clears; owners may define further bits above SCALED.
class XeXform
{
public:
    enum : std::uint32_t
    {
        TRANSLATED = 1,
        ROTATED = 2,
        SCALED = 4
    };

    XeXform() = default;
    virtual ~XeXform() = default;
    XeXform(const XeXform&) = default;
    XeXform& operator=(const XeXform&) = default;

    // True when there is no parent. Subclasses redefine which node is the
    // root of an edit.
    virtual bool isRoot() const { return mParent == nullptr; }
    virtual bool isRootEdit() const { return mParent == nullptr; }

    void setPosition(const XeVector3& position);
    void setRotation(const XeQuaternion& rotation);
    void setScale(const XeVector3& scale);
    // Not owned; the parent must outlive its children or be unset first.
    void setParent(XeXform* parent) { mParent = parent; }
    // When set, children's positions are multiplied by this node's scale.
    void setScaleChildOffset(bool scale) { mScaleChildOffset = scale; }

    // Adds bits to the change set, removes them, tests for any of them.
    void setChanged(std::uint32_t bits) { mChanged |= bits; }
    void clearChanged(std::uint32_t bits = ~std::uint32_t(0)) { mChanged &= ~bits; }
    bool isChanged(std::uint32_t bits) const { return (mChanged & bits) != 0; }

    const XeVector3& getPosition() const { return mPosition; }
    const XeQuaternion& getRotation() const { return mRotation; }
    const XeVector3& getScale() const { return mScale; }
    const XeVector3& getWorldPosition() const { return mWorldPosition; }
    const XeQuaternion& getWorldRotation() const { return mWorldRotation; }
    XeXform* getParent() const { return mParent; }
    std::uint32_t getChanged() const { return mChanged; }
    bool getScaleChildOffset() const { return mScaleChildOffset; }

    // Derives the world position and rotation from the parent's world values
    // as they were last computed; the parent is not updated first and the
    // change bits stay as they are.
    void update();

    void warn(const std::string& message) const;

protected:
    XeVector3 mPosition;
    XeQuaternion mRotation;
    XeVector3 mScale{1.f, 1.f, 1.f};
    XeVector3 mWorldPosition;
    XeQuaternion mWorldRotation;
    XeXform* mParent = nullptr;
    std::uint32_t mChanged = 0;
    bool mScaleChildOffset = false;
};

// A transform that also keeps its world matrix and the world-aligned box
// around its unit cube (-0.5..0.5 on each axis).
class XeXformMatrix : public XeXform
{
public:
    // update() of the transform, then the world matrix: the world rotation's
    // rows scaled by the local scale, and the world position. The box is
    // recomputed only when asked and when position, rotation or scale changed
    // since the owner last cleared the bits; otherwise the old box stays.
    void update(bool updateBoundingBox);

    const XeMatrix4& getWorldMatrix() const { return mWorldMatrix; }
    const XeVector3& getMin() const { return mMin; }
    const XeVector3& getMax() const { return mMax; }

protected:
    XeMatrix4 mWorldMatrix;
    XeVector3 mMin;
    XeVector3 mMax;
};
