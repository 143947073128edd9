#pragma once

#include <cstdint>
#include <iosfwd>

#include "xeuuid.h"
#include "xevector2.h"

class XeSD;
class XeVolume;

// Profile shapes: the low nibble of the profile curve byte.
constexpr uint8_t Xe_PCODE_PROFILE_MASK = 0x0f;
constexpr uint8_t Xe_PCODE_PROFILE_CIRCLE = 0x00;
constexpr uint8_t Xe_PCODE_PROFILE_SQUARE = 0x01;
constexpr uint8_t Xe_PCODE_PROFILE_ISOTRI = 0x02;
constexpr uint8_t Xe_PCODE_PROFILE_EQUALTRI = 0x03;
constexpr uint8_t Xe_PCODE_PROFILE_RIGHTTRI = 0x04;
constexpr uint8_t Xe_PCODE_PROFILE_CIRCLE_HALF = 0x05;

// Hole shapes: the high nibble of the profile curve byte.
constexpr uint8_t Xe_PCODE_HOLE_MASK = 0xf0;
constexpr uint8_t Xe_PCODE_HOLE_SAME = 0x00; // shaped like the profile
constexpr uint8_t Xe_PCODE_HOLE_CIRCLE = 0x10;
constexpr uint8_t Xe_PCODE_HOLE_SQUARE = 0x20;
constexpr uint8_t Xe_PCODE_HOLE_TRIANGLE = 0x30;

// Path types: the whole path curve byte.
constexpr uint8_t Xe_PCODE_PATH_LINE = 0x10;
constexpr uint8_t Xe_PCODE_PATH_CIRCLE = 0x20;
constexpr uint8_t Xe_PCODE_PATH_CIRCLE2 = 0x30;
constexpr uint8_t Xe_PCODE_PATH_TEST = 0x40;
constexpr uint8_t Xe_PCODE_PATH_FLEXIBLE = 0x80; // points supplied from outside

// Sculpt type byte: the low three bits say how the map is stitched; mesh
// assets use the same field.
constexpr uint8_t Xe_SCULPT_TYPE_NONE = 0;
constexpr uint8_t Xe_SCULPT_TYPE_SPHERE = 1;
constexpr uint8_t Xe_SCULPT_TYPE_TORUS = 2;
constexpr uint8_t Xe_SCULPT_TYPE_PLANE = 3;
constexpr uint8_t Xe_SCULPT_TYPE_CYLINDER = 4;
constexpr uint8_t Xe_SCULPT_TYPE_MESH = 5;
constexpr uint8_t Xe_SCULPT_TYPE_MASK = 7;
constexpr uint8_t Xe_SCULPT_FLAG_INVERT = 0x40;
constexpr uint8_t Xe_SCULPT_FLAG_MIRROR = 0x80;

// The cross-section that is swept along the path. Begin, end and hollow are
// kept quantised to steps of 0.00001, so that values read back from the wire
// or from text compare equal to the ones they were made from.
class XeProfileParams
{
public:
    XeProfileParams() = default;

    uint8_t getCurveType() const { return mCurveType; }
    float getBegin() const { return mBegin; }
    float getEnd() const { return mEnd; }
    float getHollow() const { return mHollow; }

    void setCurveType(uint8_t type) { mCurveType = type; }
    // Quantised; a begin at or above 1 is stored as 0.
    void setBegin(float begin);
    // Quantised; an end at or below 0 is stored as 1.
    void setEnd(float end);
    // Quantised only.
    void setHollow(float hollow);

    XeSD asXeSD() const;
    bool fromXeSD(const XeSD& sd);

private:
    uint8_t mCurveType = Xe_PCODE_PROFILE_SQUARE | Xe_PCODE_HOLE_SAME;
    float mBegin = 0.f;
    float mEnd = 1.f;
    float mHollow = 0.f;
};

// "{type=<curve>, begin=<b>, end=<e>, hollow=<h>}".
std::ostream& operator<<(std::ostream& s, const XeProfileParams& profile);

// The path along which the profile is swept. Values are stored as given; the
// limited setters of XeVolumeParams keep them legal.
class XePathParams
{
public:
    XePathParams() = default;

    uint8_t getCurveType() const { return mCurveType; }
    float getBegin() const { return mBegin; }
    float getEnd() const { return mEnd; }
    const XeVector2& getScale() const { return mScale; }
    float getScaleX() const { return mScale.x; }
    float getScaleY() const { return mScale.y; }
    const XeVector2& getShear() const { return mShear; }
    float getShearX() const { return mShear.x; }
    float getShearY() const { return mShear.y; }
    float getTwistBegin() const { return mTwistBegin; }
    float getTwistEnd() const { return mTwistEnd; }
    float getRadiusOffset() const { return mRadiusOffset; }
    const XeVector2& getTaper() const { return mTaper; }
    float getTaperX() const { return mTaper.x; }
    float getTaperY() const { return mTaper.y; }
    float getRevolutions() const { return mRevolutions; }
    float getSkew() const { return mSkew; }

    void setCurveType(uint8_t type) { mCurveType = type; }
    void setBegin(float begin) { mBegin = begin; }
    void setEnd(float end) { mEnd = end; }
    void setScale(float x, float y) { mScale.set(x, y); }
    void setScaleX(float x) { mScale.x = x; }
    void setScaleY(float y) { mScale.y = y; }
    void setShear(float x, float y) { mShear.set(x, y); }
    void setShearX(float x) { mShear.x = x; }
    void setShearY(float y) { mShear.y = y; }
    void setTwistBegin(float twist) { mTwistBegin = twist; }
    void setTwistEnd(float twist) { mTwistEnd = twist; }
    void setRadiusOffset(float offset) { mRadiusOffset = offset; }
    void setTaper(float x, float y) { mTaper.set(x, y); }
    void setTaperX(float x) { mTaper.x = x; }
    void setTaperY(float y) { mTaper.y = y; }
    void setRevolutions(float revolutions) { mRevolutions = revolutions; }
    void setSkew(float skew) { mSkew = skew; }

    // On a line path the scale is a taper: the profile is shrunk at the
    // beginning where a component exceeds 1 (by 2 - scale) and at the end
    // where it is below 1 (to the scale).
    XeVector2 getBeginScale() const;
    XeVector2 getEndScale() const;

    XeSD asXeSD() const;
    bool fromXeSD(const XeSD& sd);

    // Exact comparison of all fourteen values.
    bool operator==(const XePathParams& other) const;
    bool operator!=(const XePathParams& other) const { return !(*this == other); }
    // Lexicographic: curve, scale, begin, end, shear, twist end, twist begin,
    // radius offset, taper, revolutions, skew.
    bool operator<(const XePathParams& other) const;

private:
    uint8_t mCurveType = Xe_PCODE_PATH_LINE;
    float mBegin = 0.f;
    float mEnd = 1.f;
    XeVector2 mScale{1.f, 1.f};
    XeVector2 mShear{0.f, 0.f};
    float mTwistBegin = 0.f;
    float mTwistEnd = 0.f;
    float mRadiusOffset = 0.f;
    XeVector2 mTaper{0.f, 0.f};
    float mRevolutions = 1.f;
    float mSkew = 0.f;
};

// "{type=.., begin=.., end=.., twist=.., scale={ x, y }, shear=.., twist_begin=..,
// radius_offset=.., taper=.., revolutions=.., skew=..}".
std::ostream& operator<<(std::ostream& s, const XePathParams& path);

// A prim's shape: profile, path and the sculpt map or mesh asset, if any. The
// volume manager shares one generated volume per distinct set of parameters,
// keyed by operator<.
class XeVolumeParams
{
public:
    XeVolumeParams() = default;

    const XeProfileParams& getProfileParams() const { return mProfileParams; }
    XeProfileParams& getProfileParams() { return mProfileParams; }
    const XePathParams& getPathParams() const { return mPathParams; }
    XePathParams& getPathParams() { return mPathParams; }
    const XeUUID& getSculptID() const { return mSculptID; }
    uint8_t getSculptType() const { return mSculptType; }

    // Sets both curve bytes, repairing (and logging) a profile shape above 5,
    // a hole shape above 3 and a path outside 0x10..0x8F. False when anything
    // was repaired.
    bool setType(uint8_t profile, uint8_t path);

    // The limited setters clamp into the legal range and store the clamped
    // value; they return false when the request was further out than a small
    // tolerance allows.
    bool setProfileBeginEnd(float begin, float end);
    bool setPathBeginEnd(float begin, float end);
    bool setHollow(float hollow);
    bool setTwistBegin(float twist);
    bool setTwistEnd(float twist);
    bool setScale(float x, float y);
    bool setShear(float x, float y);
    bool setTaperX(float x);
    bool setTaperY(float y);
    bool setRevolutions(float revolutions);
    bool setRadiusOffset(float offset);
    bool setSkew(float skew);
    bool setSculptID(const XeUUID& id, uint8_t type);

    // A sculpt map or a mesh: the stitching bits are set.
    bool isSculpt() const { return (mSculptType & Xe_SCULPT_TYPE_MASK) != Xe_SCULPT_TYPE_NONE; }
    bool isMeshSculpt() const { return (mSculptType & Xe_SCULPT_TYPE_MASK) == Xe_SCULPT_TYPE_MESH; }
    // Whether the generated shape is certainly convex.
    bool isConvex() const;

    // Triangle counts of the shape at the details 1, 1.5, 2.5 and 4, without
    // generating it. The volume keeps the last answer and gives it again for
    // equal parameters.
    void getLODTriangleCounts(int32_t* counts, XeVolume* volume) const;

    XeSD asXeSD() const;
    bool fromXeSD(const XeSD& sd);

    bool operator==(const XeVolumeParams& other) const;
    bool operator!=(const XeVolumeParams& other) const { return !(*this == other); }
    // The path decides first, then the profile, then the sculpt id and type.
    bool operator<(const XeVolumeParams& other) const;

private:
    XeProfileParams mProfileParams;
    XePathParams mPathParams;
    XeUUID mSculptID;
    uint8_t mSculptType = Xe_SCULPT_TYPE_NONE;
};

// "{profileparams = {..}, pathparams = {..}}"; the sculpt fields are not written.
std::ostream& operator<<(std::ostream& s, const XeVolumeParams& params);
