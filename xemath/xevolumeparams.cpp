#include "xevolumeparams.h"

#include <cmath>
#include <ostream>

#include "xeerror.h"
#include "xesd.h"

namespace
{
constexpr float LIMIT_TOLERANCE = 0.001f;

// Steps of 0.00001, truncated toward zero. A stored value is the float
// nearest its step, which may lie a hair below it; the nudge of a hundredth
// of a step keeps such a value on its step when it is quantised again (a
// value read back from a copy, say), where plain truncation would drop it by
// a whole step. Working in double keeps values that no integer could hold
// (and non-numbers) out of an undefined conversion.
float quantize_profile_value(float v)
{
    const double scaled = static_cast<double>(v) * 100000.0;
    const double steps = std::trunc(scaled + (scaled >= 0.0 ? 0.01 : -0.01));
    return static_cast<float>(steps / 100000.0);
}

// The common rule of the limited setters: the value is clamped into
// min..max, and the request was legal when it lay within the tolerance of
// the range.
bool limit_range(float& v, float min, float max, float tolerance = LIMIT_TOLERANCE)
{
    bool legal = true;
    if (v < min)
    {
        legal = v >= min - tolerance;
        v = min;
    }
    if (v > max)
    {
        legal = v <= max + tolerance;
        v = max;
    }
    return legal;
}

// Begin and end of a cut: each within its range, and the cut at least 0.02
// long, moving the begin when it must.
bool limit_cut(float& begin, float& end)
{
    bool legal = limit_range(begin, 0.f, 0.98f);
    legal = limit_range(end, 0.02f, 1.f) && legal;
    if (begin > end - 0.02f)
    {
        legal = begin - (end - 0.02f) <= 0.01f && legal;
        begin = end - 0.02f;
    }
    return legal;
}

// +magnitude or -magnitude with the sign of the request; 0 counts as
// positive.
float with_sign_of(float request, float magnitude)
{
    return request < 0.f ? -magnitude : magnitude;
}

XeSD real(float v)
{
    return XeSD(static_cast<XeSD::Real>(v));
}

XeSD integer(uint8_t v)
{
    return XeSD(static_cast<XeSD::Integer>(v));
}

float read_real(const XeSD& sd, const char* key)
{
    return static_cast<float>(sd.at(key).toReal());
}

uint8_t read_byte(const XeSD& sd, const char* key)
{
    return static_cast<uint8_t>(sd.at(key).toInteger());
}
} // namespace

// --- XeProfileParams ---

void XeProfileParams::setBegin(float begin)
{
    mBegin = begin >= 1.f ? 0.f : quantize_profile_value(begin);
}

void XeProfileParams::setEnd(float end)
{
    mEnd = end <= 0.f ? 1.f : quantize_profile_value(end);
}

void XeProfileParams::setHollow(float hollow)
{
    mHollow = quantize_profile_value(hollow);
}

XeSD XeProfileParams::asXeSD() const
{
    XeSD sd;
    sd["curve"] = integer(mCurveType);
    sd["begin"] = real(mBegin);
    sd["end"] = real(mEnd);
    sd["hollow"] = real(mHollow);
    return sd;
}

bool XeProfileParams::fromXeSD(const XeSD& sd)
{
    setCurveType(read_byte(sd, "curve"));
    setBegin(read_real(sd, "begin"));
    setEnd(read_real(sd, "end"));
    setHollow(read_real(sd, "hollow"));
    return true;
}

std::ostream& operator<<(std::ostream& s, const XeProfileParams& profile)
{
    return s << "{type=" << static_cast<unsigned>(profile.getCurveType())
             << ", begin=" << profile.getBegin() << ", end=" << profile.getEnd()
             << ", hollow=" << profile.getHollow() << "}";
}

// --- XePathParams ---

XeVector2 XePathParams::getBeginScale() const
{
    return XeVector2(mScale.x > 1.f ? 2.f - mScale.x : 1.f, mScale.y > 1.f ? 2.f - mScale.y : 1.f);
}

XeVector2 XePathParams::getEndScale() const
{
    return XeVector2(mScale.x < 1.f ? mScale.x : 1.f, mScale.y < 1.f ? mScale.y : 1.f);
}

XeSD XePathParams::asXeSD() const
{
    XeSD sd;
    sd["curve"] = integer(mCurveType);
    sd["begin"] = real(mBegin);
    sd["end"] = real(mEnd);
    sd["scale_x"] = real(mScale.x);
    sd["scale_y"] = real(mScale.y);
    sd["shear_x"] = real(mShear.x);
    sd["shear_y"] = real(mShear.y);
    sd["twist"] = real(mTwistEnd);
    sd["twist_begin"] = real(mTwistBegin);
    sd["radius_offset"] = real(mRadiusOffset);
    sd["taper_x"] = real(mTaper.x);
    sd["taper_y"] = real(mTaper.y);
    sd["revolutions"] = real(mRevolutions);
    sd["skew"] = real(mSkew);
    return sd;
}

bool XePathParams::fromXeSD(const XeSD& sd)
{
    mCurveType = read_byte(sd, "curve");
    mBegin = read_real(sd, "begin");
    mEnd = read_real(sd, "end");
    mScale.set(read_real(sd, "scale_x"), read_real(sd, "scale_y"));
    mShear.set(read_real(sd, "shear_x"), read_real(sd, "shear_y"));
    mTwistEnd = read_real(sd, "twist");
    mTwistBegin = read_real(sd, "twist_begin");
    mRadiusOffset = read_real(sd, "radius_offset");
    mTaper.set(read_real(sd, "taper_x"), read_real(sd, "taper_y"));
    mRevolutions = read_real(sd, "revolutions");
    mSkew = read_real(sd, "skew");
    return true;
}

bool XePathParams::operator==(const XePathParams& other) const
{
    return mCurveType == other.mCurveType && mBegin == other.mBegin && mEnd == other.mEnd &&
           mScale == other.mScale && mShear == other.mShear && mTwistBegin == other.mTwistBegin &&
           mTwistEnd == other.mTwistEnd && mRadiusOffset == other.mRadiusOffset &&
           mTaper == other.mTaper && mRevolutions == other.mRevolutions && mSkew == other.mSkew;
}

bool XePathParams::operator<(const XePathParams& other) const
{
    if (mCurveType != other.mCurveType)
    {
        return mCurveType < other.mCurveType;
    }
    const float mine[] = {mScale.x, mScale.y, mBegin, mEnd, mShear.x, mShear.y, mTwistEnd,
                          mTwistBegin, mRadiusOffset, mTaper.x, mTaper.y, mRevolutions, mSkew};
    const float theirs[] = {other.mScale.x, other.mScale.y, other.mBegin, other.mEnd,
                            other.mShear.x, other.mShear.y, other.mTwistEnd, other.mTwistBegin,
                            other.mRadiusOffset, other.mTaper.x, other.mTaper.y,
                            other.mRevolutions, other.mSkew};
    for (size_t i = 0; i < std::size(mine); ++i)
    {
        if (mine[i] != theirs[i])
        {
            return mine[i] < theirs[i];
        }
    }
    return false;
}

std::ostream& operator<<(std::ostream& s, const XePathParams& path)
{
    return s << "{type=" << static_cast<unsigned>(path.getCurveType())
             << ", begin=" << path.getBegin() << ", end=" << path.getEnd()
             << ", twist=" << path.getTwistEnd() << ", scale=" << path.getScale()
             << ", shear=" << path.getShear() << ", twist_begin=" << path.getTwistBegin()
             << ", radius_offset=" << path.getRadiusOffset() << ", taper=" << path.getTaper()
             << ", revolutions=" << path.getRevolutions() << ", skew=" << path.getSkew() << "}";
}

// --- XeVolumeParams ---

bool XeVolumeParams::setType(uint8_t profile, uint8_t path)
{
    bool result = true;
    const uint8_t shape = profile & Xe_PCODE_PROFILE_MASK;
    const uint8_t hole = profile >> 4;

    // The offending value goes into the message as its raw byte.
    if (shape > Xe_PCODE_PROFILE_CIRCLE_HALF)
    {
        XE_WARNS() << "XeVolumeParams::setType changing bad profile type (" << static_cast<char>(shape)
                   << ") to be Xe_PCODE_PROFILE_SQUARE";
        profile = Xe_PCODE_PROFILE_SQUARE;
        result = false;
    }
    else if (hole > Xe_PCODE_HOLE_TRIANGLE >> 4)
    {
        XE_WARNS() << "XeVolumeParams::setType changing bad hole type (" << static_cast<char>(hole)
                   << ") to be Xe_PCODE_HOLE_SAME";
        profile = shape;
        result = false;
    }

    const uint8_t path_kind = path >> 4;
    if (path_kind < 1 || path_kind > 8)
    {
        XE_WARNS() << "XeVolumeParams::setType changing bad path (" << static_cast<char>(path)
                   << ") to be Xe_PCODE_PATH_LINE";
        path = Xe_PCODE_PATH_LINE;
        result = false;
    }

    mProfileParams.setCurveType(profile);
    mPathParams.setCurveType(path);
    return result;
}

bool XeVolumeParams::setProfileBeginEnd(float begin, float end)
{
    // An end just short of the minimum is taken as the minimum without
    // counting as a correction.
    if (end >= 0.0149f && end < 0.02f)
    {
        end = 0.02f;
    }
    const bool legal = limit_cut(begin, end);
    mProfileParams.setBegin(begin);
    mProfileParams.setEnd(end);
    return legal;
}

bool XeVolumeParams::setPathBeginEnd(float begin, float end)
{
    const bool legal = limit_cut(begin, end);
    mPathParams.setBegin(begin);
    mPathParams.setEnd(end);
    return legal;
}

bool XeVolumeParams::setHollow(float hollow)
{
    // A square hole in a round or equilateral profile would cut through its
    // sides sooner.
    const uint8_t shape = mProfileParams.getCurveType() & Xe_PCODE_PROFILE_MASK;
    const uint8_t hole = mProfileParams.getCurveType() & Xe_PCODE_HOLE_MASK;
    float max = 0.95f;
    if (hole == Xe_PCODE_HOLE_SQUARE &&
        (shape == Xe_PCODE_PROFILE_CIRCLE || shape == Xe_PCODE_PROFILE_EQUALTRI ||
         shape == Xe_PCODE_PROFILE_CIRCLE_HALF))
    {
        max = 0.70f;
    }

    if (hollow < -LIMIT_TOLERANCE)
    {
        mProfileParams.setHollow(0.f);
        return false;
    }
    const bool legal = limit_range(hollow, 0.f, max);
    mProfileParams.setHollow(hollow);
    return legal;
}

bool XeVolumeParams::setTwistBegin(float twist)
{
    const bool legal = limit_range(twist, -1.f, 1.f);
    mPathParams.setTwistBegin(twist);
    return legal;
}

bool XeVolumeParams::setTwistEnd(float twist)
{
    const bool legal = limit_range(twist, -1.f, 1.f);
    mPathParams.setTwistEnd(twist);
    return legal;
}

bool XeVolumeParams::setScale(float x, float y)
{
    bool legal;
    // On a circular path the scale is the size of the hole in the torus.
    if (mPathParams.getCurveType() == Xe_PCODE_PATH_CIRCLE &&
        (mProfileParams.getCurveType() & Xe_PCODE_PROFILE_MASK) != Xe_PCODE_PROFILE_CIRCLE_HALF)
    {
        legal = limit_range(x, 0.05f, 1.f);
        legal = limit_range(y, 0.05f, 0.5f) && legal;
    }
    else
    {
        legal = limit_range(x, 0.f, 2.f);
        legal = limit_range(y, 0.f, 2.f) && legal;
    }
    mPathParams.setScale(x, y);
    return legal;
}

bool XeVolumeParams::setShear(float x, float y)
{
    bool legal = limit_range(x, -0.5f, 0.5f);
    legal = limit_range(y, -0.5f, 0.5f) && legal;
    mPathParams.setShear(x, y);
    return legal;
}

bool XeVolumeParams::setTaperX(float x)
{
    const bool legal = limit_range(x, -1.f, 1.f);
    mPathParams.setTaperX(x);
    return legal;
}

bool XeVolumeParams::setTaperY(float y)
{
    const bool legal = limit_range(y, -1.f, 1.f);
    mPathParams.setTaperY(y);
    return legal;
}

bool XeVolumeParams::setRevolutions(float revolutions)
{
    const bool legal = limit_range(revolutions, 1.f, 4.f);
    mPathParams.setRevolutions(revolutions);
    return legal;
}

bool XeVolumeParams::setRadiusOffset(float offset)
{
    if ((mProfileParams.getCurveType() & Xe_PCODE_PROFILE_MASK) == Xe_PCODE_PROFILE_CIRCLE_HALF ||
        mPathParams.getCurveType() != Xe_PCODE_PATH_CIRCLE)
    {
        mPathParams.setRadiusOffset(0.f);
        return true;
    }

    // A taper toward the side of the offset leaves room for it; a taper the
    // other way does not.
    const float taper_y = mPathParams.getTaperY();
    float taper = std::fabs(taper_y);
    if ((offset > 0.f && taper_y < 0.f) || (offset < 0.f && taper_y > 0.f))
    {
        taper = 0.f;
    }
    const float hole = std::fabs(mPathParams.getScaleY());
    float max = 1.f - (1.f - taper) * hole / (1.f - hole);
    // A hole as large as the torus (a scale the limited setter never allows)
    // leaves no room at all; never store an infinite or sign-flipped offset.
    if (!(max >= 0.f) || !std::isfinite(max))
    {
        max = 0.f;
    }

    if (std::fabs(offset) <= max)
    {
        mPathParams.setRadiusOffset(offset);
        return true;
    }
    mPathParams.setRadiusOffset(with_sign_of(offset, max));
    return std::fabs(offset) - max <= 0.1f;
}

bool XeVolumeParams::setSkew(float skew)
{
    limit_range(skew, -0.95f, 0.95f);

    // With several revolutions the skew must be large enough for the turns
    // not to run into each other.
    const float revolutions = mPathParams.getRevolutions();
    float min = 1.f - 1.f / (revolutions * mPathParams.getScaleX() + 1.f);
    if (std::fabs(revolutions - 1.f) < 0.001f)
    {
        min = 0.f;
    }

    if (std::fabs(skew) >= min)
    {
        mPathParams.setSkew(skew);
        return true;
    }
    mPathParams.setSkew(with_sign_of(skew, min));
    return min - std::fabs(skew) <= 0.01f;
}

bool XeVolumeParams::setSculptID(const XeUUID& id, uint8_t type)
{
    mSculptID = id;
    mSculptType = type;
    return true;
}

bool XeVolumeParams::isConvex() const
{
    if (mSculptID.isNonZero())
    {
        return false;
    }

    const float path_length = mPathParams.getEnd() - mPathParams.getBegin();
    const float hollow = mProfileParams.getHollow();
    const bool line_path = mPathParams.getCurveType() == Xe_PCODE_PATH_LINE;
    if (path_length > 0.111111f &&
        (mPathParams.getTwistBegin() != mPathParams.getTwistEnd() || (hollow > 0.f && !line_path)))
    {
        return false;
    }

    const uint8_t profile = mProfileParams.getCurveType();
    const bool half_circle = (profile & Xe_PCODE_PROFILE_MASK) == Xe_PCODE_PROFILE_CIRCLE_HALF;
    const bool same_hole = hollow == 0.f || (profile & Xe_PCODE_HOLE_MASK) == Xe_PCODE_HOLE_SAME;
    const float min_wedge = half_circle ? 0.25f : 0.125f;
    const float profile_length = mProfileParams.getEnd() - mProfileParams.getBegin();
    const bool convex_profile =
        ((profile_length == 1.f || profile_length <= 0.5f) && hollow == 0.f) ||
        (profile_length <= min_wedge && same_hole);
    if (!convex_profile)
    {
        return false;
    }

    if (line_path)
    {
        return true;
    }
    if (path_length > 0.5f && path_length < 1.f)
    {
        return false;
    }
    if (half_circle)
    {
        return true;
    }
    return path_length <= 0.111111f;
}

XeSD XeVolumeParams::asXeSD() const
{
    XeSD sd;
    sd["path"] = mPathParams.asXeSD();
    sd["profile"] = mProfileParams.asXeSD();
    XeSD sculpt;
    sculpt["id"] = XeSD(mSculptID);
    sculpt["type"] = integer(mSculptType);
    sd["sculpt"] = sculpt;
    return sd;
}

bool XeVolumeParams::fromXeSD(const XeSD& sd)
{
    mProfileParams.fromXeSD(sd.at("profile"));
    mPathParams.fromXeSD(sd.at("path"));
    const XeSD& sculpt = sd.at("sculpt");
    setSculptID(sculpt.at("id").toUUID(), read_byte(sculpt, "type"));
    return true;
}

bool XeVolumeParams::operator==(const XeVolumeParams& other) const
{
    return mPathParams == other.mPathParams &&
           mProfileParams.getCurveType() == other.mProfileParams.getCurveType() &&
           mProfileParams.getBegin() == other.mProfileParams.getBegin() &&
           mProfileParams.getEnd() == other.mProfileParams.getEnd() &&
           mProfileParams.getHollow() == other.mProfileParams.getHollow() &&
           mSculptID == other.mSculptID && mSculptType == other.mSculptType;
}

bool XeVolumeParams::operator<(const XeVolumeParams& other) const
{
    if (mPathParams != other.mPathParams)
    {
        return mPathParams < other.mPathParams;
    }
    const XeProfileParams& a = mProfileParams;
    const XeProfileParams& b = other.mProfileParams;
    if (a.getCurveType() != b.getCurveType())
    {
        return a.getCurveType() < b.getCurveType();
    }
    if (a.getBegin() != b.getBegin())
    {
        return a.getBegin() < b.getBegin();
    }
    if (a.getEnd() != b.getEnd())
    {
        return a.getEnd() < b.getEnd();
    }
    if (a.getHollow() != b.getHollow())
    {
        return a.getHollow() < b.getHollow();
    }
    if (mSculptID != other.mSculptID)
    {
        return mSculptID < other.mSculptID;
    }
    return mSculptType < other.mSculptType;
}

std::ostream& operator<<(std::ostream& s, const XeVolumeParams& params)
{
    return s << "{profileparams = " << params.getProfileParams()
             << ", pathparams = " << params.getPathParams() << "}";
}
