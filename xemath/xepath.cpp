#include "xepath.h"

#include <algorithm>
#include <cmath>

#include "xeerror.h"
#include "xemath.h"
#include "xematrix3.h"
#include "xequaternion.h"
#include "xevolumeparams.h"

namespace
{
// Radius of a circular path by its number of sides (below 8).
constexpr float POLYGON_SCALE[8] = {1.f, 1.f, 1.f, 0.5f, 0.707107f, 0.53f, 0.525f, 0.5f};

// A count from an already floored float: non-numbers and negative counts
// give 0, large ones the cap.
int32_t segment_count(float n)
{
    if (!(n > 0.f))
    {
        return 0;
    }
    if (n >= static_cast<float>(XePath::MAX_SIDES))
    {
        return XePath::MAX_SIDES;
    }
    return static_cast<int32_t>(n);
}

void set_rotation(XePath::PathPt& pt, const XeQuaternion& q)
{
    const XeMatrix3 m(q);
    for (int r = 0; r < 3; ++r)
    {
        pt.mRot[r].set(m.mMatrix[r][0], m.mMatrix[r][1], m.mMatrix[r][2], 0.f);
    }
    pt.mRot[3].set(0.f, 0.f, 0.f, 1.f);
}
} // namespace

void XePath::resizePath(int32_t length)
{
    mPath.resize(static_cast<size_t>(std::max(length, 0)));
}

bool XePath::generate(const XePathParams& params, float detail, int32_t split, bool is_sculpted,
                      int32_t sculpt_size)
{
    if (!mDirty && !is_sculpted)
    {
        return false;
    }
    if (detail < 0.f)
    {
        XE_INFOS() << "Generating path with LOD < MIN!  Clamping to 1";
        detail = 0.f;
    }
    mDirty = false;
    mPath.clear();
    mOpen = true;

    switch (params.getCurveType() & 0xf0)
    {
    case Xe_PCODE_PATH_CIRCLE:
    {
        const float twist = std::fabs(params.getTwistBegin() - params.getTwistEnd());
        const float per_turn = std::floor(6.f * detail + 3.5f * twist * (detail - 0.5f));
        int32_t sides = segment_count(std::floor(per_turn * params.getRevolutions()));
        if (is_sculpted)
        {
            sides = std::clamp(sculpt_size, 1, MAX_SIDES);
        }
        if (sides > 0)
        {
            genNGon(params, sides);
        }
        break;
    }
    case Xe_PCODE_PATH_CIRCLE2:
    {
        const int32_t sides = segment_count(std::floor(6.f * detail));
        if (sides > 0)
        {
            genNGon(params, sides);
        }
        float x = 0.5f;
        for (PathPt& pt : mPath)
        {
            pt.mPos.set(x, pt.mPos[1], pt.mPos[2], pt.mPos[3]);
            x = -x;
        }
        break;
    }
    case Xe_PCODE_PATH_TEST:
        genTest(params);
        break;
    default:
        genLine(params, detail, split);
        break;
    }

    if (params.getTwistBegin() != params.getTwistEnd())
    {
        mOpen = true;
    }
    return true;
}

void XePath::genLine(const XePathParams& params, float detail, int32_t split)
{
    const float twist = std::fabs(params.getTwistBegin() - params.getTwistEnd());
    int32_t n = segment_count(std::floor(twist * 3.5f * (detail - 0.5f)));
    if (split > n)
    {
        n = std::min(split, MAX_SIDES - 1);
    }
    n = std::min(n, MAX_SIDES - 1);
    const int32_t count = n + 2;
    mStep = 1.f / static_cast<float>(n + 1);

    const XeVector2 begin_scale = params.getBeginScale();
    const XeVector2 end_scale = params.getEndScale();
    const float twist_begin = params.getTwistBegin() * F_PI;
    const float twist_end = params.getTwistEnd() * F_PI;

    mPath.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        PathPt& pt = mPath[i];
        const float t = static_cast<float>(i) * mStep;
        const float s = lerp(params.getBegin(), params.getEnd(), t);
        pt.mPos.set(params.getShearX() * s, params.getShearY() * s, s - 0.5f, 0.f);
        set_rotation(pt, XeQuaternion(lerp(twist_begin, twist_end, s), XeVector3(0.f, 0.f, 1.f)));
        pt.mScale.set(lerp(begin_scale.x, end_scale.x, s), lerp(begin_scale.y, end_scale.y, s), 0.f, 1.f);
        pt.mTexT = s;
    }
}

void XePath::genTest(const XePathParams& params)
{
    mStep = 0.25f;
    mPath.resize(5);
    for (int32_t i = 0; i < 5; ++i)
    {
        PathPt& pt = mPath[i];
        const float t = 0.25f * static_cast<float>(i);
        const float a = params.getTwistEnd() * F_PI * t;
        pt.mPos.set(0.f, lerp(0.f, -0.5f * std::sin(a), t), lerp(-0.5f, 0.5f * std::cos(a), t), 0.f);
        pt.mScale.set(lerp(1.f, params.getScaleX(), t), lerp(1.f, params.getScaleY(), t), 0.f, 1.f);
        pt.mTexT = t;
        set_rotation(pt, XeQuaternion(a, XeVector3(1.f, 0.f, 0.f)));
    }
}

void XePath::genNGon(const XePathParams& params, int32_t sides, float /*start_offset*/, float end_scale,
                     float twist_scale)
{
    sides = std::clamp(sides, 1, MAX_SIDES);
    const float sides_f = static_cast<float>(sides);
    const float begin = params.getBegin();
    const float end = params.getEnd();
    const float skew = params.getSkew();
    const float revolutions = params.getRevolutions();
    const float hole_x = params.getScaleX() * (1.f - std::fabs(skew));
    const float hole_y = params.getScaleY();

    // A negative taper shrinks the beginning instead of the end.
    const float taper_x = params.getTaperX();
    const float taper_y = params.getTaperY();
    const float taper_x_begin = taper_x < 0.f ? 1.f + taper_x : 1.f;
    const float taper_x_end = taper_x < 0.f ? 1.f : 1.f - taper_x;
    const float taper_y_begin = taper_y < 0.f ? 1.f + taper_y : 1.f;
    const float taper_y_end = taper_y < 0.f ? 1.f : 1.f - taper_y;

    const float radius = (sides < 8 ? POLYGON_SCALE[sides] : 0.5f) * (1.f - hole_y);
    const float offset = params.getRadiusOffset();
    const float radius_start = offset < 0.f ? radius * (1.f + offset) : radius;
    const float radius_end = offset < 0.f ? radius : radius * (1.f - offset);

    mOpen = (end_scale * end - begin < 1.f) || std::fabs(skew) > 0.001f ||
            std::fabs(taper_x_end - taper_x_begin) > 0.001f || std::fabs(taper_y_end - taper_y_begin) > 0.001f ||
            std::fabs(radius_end - radius_start) > 0.001f;

    const float twist_begin = params.getTwistBegin() * twist_scale;
    const float twist_end = params.getTwistEnd() * twist_scale;
    const float step = 1.f / sides_f;

    auto point = [&](float t) {
        PathPt pt;
        const float ang = F_TWO_PI * revolutions * t;
        const float r = lerp(radius_start, radius_end, t);
        const float s = std::sin(ang) * r;
        const float c = std::cos(ang) * r;
        pt.mPos.set(params.getShearX() * s + lerp(-skew, skew, t) * 0.5f, c + params.getShearY() * s, s, 0.f);
        pt.mScale.set(hole_x * lerp(taper_x_begin, taper_x_end, t), hole_y * lerp(taper_y_begin, taper_y_end, t),
                      0.f, 1.f);
        pt.mTexT = t;
        const XeQuaternion twist(lerp(twist_begin, twist_end, t) * F_TWO_PI - F_PI, XeVector3(0.f, 0.f, 1.f));
        const XeQuaternion around(ang, XeVector3(1.f, 0.f, 0.f));
        set_rotation(pt, twist * around);
        return pt;
    };

    mPath.push_back(point(begin));
    // Snapped to the step grid, so that a cut does not move the other points.
    float t = std::trunc((begin + step) * sides_f) * step;
    for (int32_t guard = 0; t < end && guard < sides; ++guard)
    {
        mPath.push_back(point(t));
        t += step;
    }
    mPath.push_back(point(end));
    mTotal = static_cast<int32_t>(mPath.size());
}

bool XeDynamicPath::generate(const XePathParams& /*params*/, float /*detail*/, int32_t /*split*/,
                             bool /*is_sculpted*/, int32_t /*sculpt_size*/)
{
    mOpen = true;
    if (mPath.empty())
    {
        // Something to sweep along until the flexible-object code writes
        // the real points.
        mPath.resize(2);
        for (PathPt& pt : mPath)
        {
            set_rotation(pt, XeQuaternion());
            pt.mPos.set(0.f, 0.f, 0.f, 0.f);
            pt.mScale.set(1.f, 1.f, 0.f, 1.f);
            pt.mTexT = 0.f;
        }
    }
    return true;
}
