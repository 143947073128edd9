#include "xeprofile.h"

#include <algorithm>
#include <cmath>

#include "xeerror.h"
#include "xemath.h"
#include "xevolumeparams.h"

namespace
{
// Extra points between neighbours never make an arc longer than
// XeProfile::MAX_SIDES segments on a square (4 x 64).
constexpr int32_t MAX_SPLIT = XeProfile::MAX_SIDES / 4 - 1;

// Radius of an n-gon by the number of sides a full turn would have, chosen
// so that the polygon's area looks right (a 4-gon has its corners at
// (+-0.5, +-0.5)).
constexpr float POLYGON_SCALE[8] = {1.f, 1.f, 1.f, 0.5f, 0.707107f, 0.53f, 0.525f, 0.5f};

// A side count from a float: non-numbers and counts below 1 give 1 (a
// polygon needs a side to divide by), large ones the cap.
int32_t side_count(float sides)
{
    if (!(sides >= 1.f))
    {
        return 1;
    }
    if (sides >= static_cast<float>(XeProfile::MAX_SIDES))
    {
        return XeProfile::MAX_SIDES;
    }
    return static_cast<int32_t>(sides);
}

int32_t split_count(int32_t split)
{
    return std::clamp(split, 0, MAX_SPLIT);
}

// Begin and end of the cut within 0..1. The limited setters never store
// anything else, but a record read from structured data can hold any value,
// and a cut beyond a full turn would name sides and points that do not exist.
struct Cut
{
    float begin;
    float end;
    float hollow;
};

Cut cut_of(const XeProfileParams& params)
{
    float begin = params.getBegin();
    float end = params.getEnd();
    begin = std::isnan(begin) ? 0.f : std::clamp(begin, 0.f, 1.f);
    end = std::isnan(end) ? 1.f : std::clamp(end, 0.f, 1.f);
    return Cut{begin, end, params.getHollow()};
}

XeVector4a lerp4(const XeVector4a& p, const XeVector4a& q, float u)
{
    XeVector4a d;
    d.setSub(q, p);
    d.mul(u);
    d.add(p);
    return d;
}
} // namespace

void XeProfile::clear()
{
    mProfile.clear();
    mFaces.clear();
    mOpen = false;
    mConcave = false;
    mTotal = 0;
    mTotalOut = 0;
}

void XeProfile::addSplitPoints(const XeVector4a& to, int32_t split)
{
    if (mProfile.empty())
    {
        return;
    }
    const XeVector4a from = mProfile.back();
    for (int32_t i = 0; i < split; ++i)
    {
        mProfile.push_back(lerp4(from, to, static_cast<float>(i + 1) / static_cast<float>(split + 1)));
    }
}

int32_t XeProfile::genNGon(const XeProfileParams& params, int32_t sides, float offset, float /*bevel*/,
                           float ang_scale, int32_t split)
{
    const Cut cut = cut_of(params);
    return genNGon(cut.begin, cut.end, cut.hollow, sides, offset, ang_scale, split_count(split));
}

int32_t XeProfile::genNGon(float begin, float end, float hollow, int32_t sides, float offset, float ang_scale,
                           int32_t split)
{
    sides = std::clamp(sides, 1, MAX_SIDES);
    const float sides_f = static_cast<float>(sides);
    const float step = 1.f / sides_f;
    const float ang_step = F_TWO_PI * step * ang_scale;

    const float total_sides = std::floor(sides_f / ang_scale + 0.5f);
    const float scale = (total_sides >= 0.f && total_sides < 8.f)
                            ? POLYGON_SCALE[static_cast<int>(total_sides)]
                            : 0.5f;
    auto point = [scale](float angle, float t) {
        return XeVector4a(std::cos(angle) * scale, std::sin(angle) * scale, t, 0.f);
    };

    const float t_first = std::floor(begin * sides_f) * step;
    float t = t_first;
    float ang = F_TWO_PI * (t * ang_scale + offset);
    XeVector4a p1 = point(ang, t);
    t += step;
    ang += ang_step;
    XeVector4a p2 = point(ang, t);

    // The begin cut, unless it falls on a corner.
    float fraction = (begin - t_first) * sides_f;
    if (fraction < 0.9999f)
    {
        mProfile.push_back(lerp4(p1, p2, fraction));
    }

    // With the cut inside one turn this runs at most once per side; the
    // bound only matters to callers that hand in a longer cut.
    for (int32_t guard = 0; t < end && guard <= sides; ++guard)
    {
        p1 = point(ang, t);
        addSplitPoints(p1, split);
        mProfile.push_back(p1);
        t += step;
        ang += ang_step;
    }

    // The end cut.
    p2 = point(ang, t);
    fraction = (end - (t - step)) * sides_f;
    if (fraction > 0.0001f)
    {
        const XeVector4a n = lerp4(p1, p2, fraction);
        addSplitPoints(n, split);
        mProfile.push_back(n);
    }

    const float length = (end - begin) * ang_scale;
    if (length >= 0.99f)
    {
        mConcave = false;
        mOpen = false;
    }
    else
    {
        mConcave = length > 0.5f;
        mOpen = true;
        if (hollow <= 0.f)
        {
            // The centre closes a cut solid outline.
            mProfile.push_back(XeVector4a(0.f, 0.f, 0.f, 0.f));
        }
    }
    mTotal = static_cast<int32_t>(mProfile.size());
    return mTotal;
}

XeProfile::Face& XeProfile::addCap(uint16_t face_id)
{
    Face face;
    face.mIndex = 0;
    face.mCount = mTotal;
    face.mScaleU = 1.f;
    face.mCap = true;
    face.mFaceID = face_id;
    mFaces.push_back(face);
    return mFaces.back();
}

XeProfile::Face& XeProfile::addFace(int32_t index, int32_t count, float scale_u, uint16_t face_id, bool flat)
{
    Face face;
    face.mIndex = index;
    face.mCount = count;
    face.mScaleU = scale_u;
    face.mFlat = flat;
    face.mFaceID = face_id;
    mFaces.push_back(face);
    return mFaces.back();
}

XeProfile::Face& XeProfile::addHole(const XeProfileParams& params, bool flat, float sides, float offset,
                                    float box_hollow, float ang_scale, int32_t split)
{
    const Cut cut = cut_of(params);
    return addHole(cut.begin, cut.end, cut.hollow, flat, sides, offset, box_hollow, ang_scale,
                   split_count(split));
}

XeProfile::Face& XeProfile::addHole(float begin, float end, float hollow, bool flat, float sides, float offset,
                                    float box_hollow, float ang_scale, int32_t split)
{
    mTotalOut = mTotal;
    genNGon(begin, end, hollow, side_count(sides), offset, ang_scale, split);
    const size_t inner = mFaces.size();
    addFace(mTotalOut, mTotal - mTotalOut, 0.f, Xe_FACE_INNER_SIDE, flat);

    // The hole runs against the outline: scale its points and store them back
    // reversed. Volumes are built on several threads; each keeps its own
    // scratch array so that no lock is needed.
    thread_local PointList scratch;
    scratch.clear();
    for (int32_t i = mTotalOut; i < mTotal; ++i)
    {
        XeVector4a p = mProfile[i];
        p.mul(box_hollow);
        scratch.push_back(p);
    }
    std::reverse_copy(scratch.begin(), scratch.end(), mProfile.begin() + mTotalOut);

    for (Face& face : mFaces)
    {
        if (face.mCap)
        {
            face.mCount *= 2;
        }
    }
    return mFaces[inner];
}

void XeProfile::buildCircle(float begin, float end, float hollow, uint8_t hole, bool path_open, float detail,
                            bool is_sculpted, int32_t sculpt_size)
{
    const bool hollowed = hollow != 0.f;
    float sides = 6.f * detail;
    if (hollowed && hole == Xe_PCODE_HOLE_SQUARE)
    {
        sides = std::ceil(sides / 4.f) * 4.f;
    }
    genNGon(begin, end, hollow, is_sculpted ? sculpt_size : side_count(sides), 0.f, 1.f, 0);
    if (path_open)
    {
        addCap(Xe_FACE_PATH_BEGIN);
    }
    if (mOpen && !hollowed)
    {
        // The centre point stays out of the side.
        addFace(0, mTotal - 1, 0.f, Xe_FACE_OUTER_SIDE_0, false);
        return;
    }
    addFace(0, mTotal, 0.f, Xe_FACE_OUTER_SIDE_0, false);
    if (!hollowed)
    {
        return;
    }
    switch (hole)
    {
    case Xe_PCODE_HOLE_SQUARE:
        addHole(begin, end, hollow, true, 4.f, 0.f, hollow, 1.f, 0);
        break;
    case Xe_PCODE_HOLE_TRIANGLE:
        addHole(begin, end, hollow, true, 3.f, 0.f, hollow, 1.f, 0);
        break;
    default:
        addHole(begin, end, hollow, true, sides, 0.f, hollow, 1.f, 0);
        break;
    }
}

void XeProfile::buildPolygon(float begin, float end, float hollow, uint8_t shape, uint8_t hole, bool path_open,
                             float detail, int32_t split)
{
    const bool hollowed = hollow != 0.f;
    const bool square = shape == Xe_PCODE_PROFILE_SQUARE;
    const int32_t sides = square ? 4 : 3;
    const float offset = square ? -0.375f : 0.f;
    // Each side spans one unit of t.
    const XeVector4a t_scale(1.f, 1.f, static_cast<float>(sides), 1.f);

    genNGon(begin, end, hollow, sides, offset, 1.f, split);
    for (XeVector4a& p : mProfile)
    {
        p.mul(t_scale);
    }
    if (path_open)
    {
        addCap(Xe_FACE_PATH_BEGIN);
    }
    const int32_t first = static_cast<int32_t>(std::floor(sides * begin));
    const int32_t last = static_cast<int32_t>(std::floor(sides * end + 0.999f));
    for (int32_t i = first, k = 0; i < last && i < sides; ++i, ++k)
    {
        addFace(k * (split + 1), split + 2, 1.f, static_cast<uint16_t>(Xe_FACE_OUTER_SIDE_0 << i), true);
    }
    if (hollowed)
    {
        const float box_hollow = square ? hollow : hollow * 0.5f;
        if (hole == Xe_PCODE_HOLE_CIRCLE)
        {
            addHole(begin, end, hollow, false, 6.f * detail, offset, box_hollow, 1.f, 0);
        }
        else if (hole == Xe_PCODE_HOLE_TRIANGLE && square)
        {
            addHole(begin, end, hollow, true, 3.f, offset, box_hollow, 1.f, split);
        }
        else if (hole == Xe_PCODE_HOLE_SQUARE && !square)
        {
            addHole(begin, end, hollow, true, 4.f, offset, box_hollow, 1.f, split);
        }
        else
        {
            addHole(begin, end, hollow, true, static_cast<float>(sides), offset, box_hollow, 1.f, split);
        }
    }
    if (square && path_open)
    {
        // The begin cap covers outline and hole, whatever the hole's size.
        mFaces.front().mCount = mTotal;
    }
}

void XeProfile::buildHalfCircle(float begin, float end, float hollow, uint8_t hole, bool path_open,
                                float detail, int32_t split)
{
    const bool hollowed = hollow != 0.f;
    float sides = 3.f * detail;
    if (hollowed && hole == Xe_PCODE_HOLE_SQUARE)
    {
        sides = std::ceil(sides / 2.f) * 2.f;
    }
    genNGon(begin, end, hollow, side_count(std::floor(sides)), 0.5f, 0.5f, 0);
    if (path_open)
    {
        addCap(Xe_FACE_PATH_BEGIN);
    }
    addFace(0, (mOpen && !hollowed) ? mTotal - 1 : mTotal, 0.f, Xe_FACE_OUTER_SIDE_0, false);
    if (hollowed)
    {
        switch (hole)
        {
        case Xe_PCODE_HOLE_SQUARE:
            addHole(begin, end, hollow, true, 2.f, 0.5f, hollow, 0.5f, split);
            break;
        case Xe_PCODE_HOLE_TRIANGLE:
            addHole(begin, end, hollow, true, 3.f, 0.5f, hollow, 0.5f, split);
            break;
        default:
            addHole(begin, end, hollow, false, sides, 0.5f, hollow, 0.5f, 0);
            break;
        }
    }
    if (end - begin >= 1.f)
    {
        if (!hollowed)
        {
            // Close the half disc: its flat side runs back to the first point.
            mOpen = false;
            mProfile.push_back(mProfile.front());
            ++mTotal;
        }
    }
    else
    {
        mOpen = true;
    }
}

bool XeProfile::generate(const XeProfileParams& params, bool path_open, float detail, int32_t split,
                         bool is_sculpted, int32_t sculpt_size)
{
    if (!mDirty && !is_sculpted)
    {
        return false;
    }
    mDirty = false;

    if (detail < 0.f)
    {
        XE_INFOS() << "Generating profile with LOD < MIN_LOD.  CLAMPING";
        detail = 0.f;
    }
    clear();

    const Cut cut = cut_of(params);
    if (cut.begin > cut.end - 0.01f)
    {
        XE_WARNS() << "XeProfile::generate() assertion failed (begin >= end)";
        return false;
    }

    split = split_count(split);
    const uint8_t curve = params.getCurveType();
    const uint8_t shape = curve & Xe_PCODE_PROFILE_MASK;
    const uint8_t hole = curve & Xe_PCODE_HOLE_MASK;
    const bool hollowed = cut.hollow != 0.f;

    switch (shape)
    {
    case Xe_PCODE_PROFILE_CIRCLE:
        buildCircle(cut.begin, cut.end, cut.hollow, hole, path_open, detail, is_sculpted, sculpt_size);
        break;
    case Xe_PCODE_PROFILE_SQUARE:
    case Xe_PCODE_PROFILE_ISOTRI:
    case Xe_PCODE_PROFILE_EQUALTRI:
    case Xe_PCODE_PROFILE_RIGHTTRI:
        buildPolygon(cut.begin, cut.end, cut.hollow, shape, hole, path_open, detail, split);
        break;
    case Xe_PCODE_PROFILE_CIRCLE_HALF:
        buildHalfCircle(cut.begin, cut.end, cut.hollow, hole, path_open, detail, split);
        break;
    default:
        // Only a record filled without the type check gets here. Nothing is
        // built, so that no face names points that do not exist.
        XE_WARNS() << "Unknown profile: getCurveType()=" << static_cast<char>(curve);
        clear();
        return false;
    }

    if (path_open)
    {
        addCap(Xe_FACE_PATH_END);
    }
    if (mOpen)
    {
        addFace(mTotal - 1, 2, 0.5f, Xe_FACE_PROFILE_BEGIN, true);
        addFace(hollowed ? mTotalOut - 1 : mTotal - 2, 2, 0.5f, Xe_FACE_PROFILE_END, true);
    }
    return true;
}

int32_t XeProfile::getNumNGonPoints(const XeProfileParams& params, int32_t sides, float /*offset*/,
                                    float /*bevel*/, float ang_scale, int32_t /*split*/)
{
    const Cut cut = cut_of(params);
    sides = std::clamp(sides, 1, MAX_SIDES);
    const float sides_f = static_cast<float>(sides);
    const float step = 1.f / sides_f;

    // The same steps as genNGon, so that the counts agree point for point.
    int32_t count = 0;
    const float t_first = std::floor(cut.begin * sides_f) * step;
    float t = t_first;
    t += step;
    if ((cut.begin - t_first) * sides_f < 0.9999f)
    {
        ++count;
    }
    for (int32_t guard = 0; t < cut.end && guard <= sides; ++guard)
    {
        ++count;
        t += step;
    }
    if ((cut.end - (t - step)) * sides_f > 0.0001f)
    {
        ++count;
    }
    if ((cut.end - cut.begin) * ang_scale < 0.99f && cut.hollow <= 0.f)
    {
        ++count;
    }
    return count;
}

int32_t XeProfile::getNumPoints(const XeProfileParams& params, bool /*path_open*/, float detail,
                                int32_t /*split*/, bool is_sculpted, int32_t sculpt_size)
{
    const uint8_t curve = params.getCurveType();
    const uint8_t shape = curve & Xe_PCODE_PROFILE_MASK;
    const uint8_t hole = curve & Xe_PCODE_HOLE_MASK;
    if (shape > Xe_PCODE_PROFILE_CIRCLE_HALF)
    {
        return 0;
    }
    if (detail < 0.f)
    {
        detail = 0.f;
    }
    const Cut cut = cut_of(params);
    const bool hollowed = cut.hollow != 0.f;

    int32_t count = 0;
    switch (shape)
    {
    case Xe_PCODE_PROFILE_CIRCLE:
    {
        float sides = 6.f * detail;
        if (hollowed && hole == Xe_PCODE_HOLE_SQUARE)
        {
            sides = std::ceil(sides / 4.f) * 4.f;
        }
        count = getNumNGonPoints(params, is_sculpted ? sculpt_size : side_count(sides), 0.f, 0.f, 1.f, 0);
        break;
    }
    case Xe_PCODE_PROFILE_SQUARE:
        count = getNumNGonPoints(params, 4, -0.375f, 0.f, 1.f, 0);
        break;
    case Xe_PCODE_PROFILE_CIRCLE_HALF:
    {
        float sides = 3.f * detail;
        if (hollowed && hole == Xe_PCODE_HOLE_SQUARE)
        {
            sides = std::ceil(sides / 2.f) * 2.f;
        }
        count = getNumNGonPoints(params, side_count(std::floor(sides)), 0.5f, 0.f, 0.5f, 0);
        break;
    }
    default:
        count = getNumNGonPoints(params, 3, 0.f, 0.f, 1.f, 0);
        break;
    }
    if (hollowed)
    {
        count *= 2;
    }
    if (shape == Xe_PCODE_PROFILE_CIRCLE_HALF && cut.end - cut.begin >= 1.f && !hollowed)
    {
        ++count;
    }
    return count;
}
