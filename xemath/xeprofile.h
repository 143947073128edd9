#pragma once

#include <cstdint>
#include <vector>

#include "xealignedarray.h"
#include "xevector4a.h"

class XeProfileParams;

// Face-ID bits: which face of the finished prim a run of profile points (or a
// cap) becomes. Side i of a square or triangle is Xe_FACE_OUTER_SIDE_0 << i.
constexpr uint16_t Xe_FACE_PATH_BEGIN = 0x1;
constexpr uint16_t Xe_FACE_PATH_END = 0x2;
constexpr uint16_t Xe_FACE_INNER_SIDE = 0x4;
constexpr uint16_t Xe_FACE_PROFILE_BEGIN = 0x8;
constexpr uint16_t Xe_FACE_PROFILE_END = 0x10;
constexpr uint16_t Xe_FACE_OUTER_SIDE_0 = 0x20;
constexpr uint16_t Xe_FACE_OUTER_SIDE_1 = 0x40;
constexpr uint16_t Xe_FACE_OUTER_SIDE_2 = 0x80;
constexpr uint16_t Xe_FACE_OUTER_SIDE_3 = 0x100;

// The cross-section of a volume: an ordered outline of points (x, y, t, 0) in
// the profile plane, t running along the outline, and the face descriptors
// that say which runs of points form which face. A hollow appends the hole's
// points after the outline's, in reverse order.
class XeProfile
{
public:
    // A run of points that becomes one face. Caps cover every point.
    struct Face
    {
        int32_t mIndex = 0;
        int32_t mCount = 0;
        float mScaleU = 0.f;
        bool mCap = false;
        bool mFlat = false;
        uint16_t mFaceID = 0;
    };

    typedef XeAlignedArray<XeVector4a, 64> PointList;
    typedef std::vector<Face> FaceList;

    // The most polygon sides one outline or hole is built with. Sculpt maps
    // ask for at most 256; the cap keeps a huge detail from demanding huge
    // arrays and keeps rows short enough for 16-bit vertex indices.
    static constexpr int32_t MAX_SIDES = 256;

    XeProfile() = default;

    // Rebuilds points and faces when the profile is dirty, or always for a
    // sculpt (whose point count is the sculpt size). False when nothing was
    // built: not dirty, a begin too close to the end, or an unknown shape;
    // a failed build leaves no points and no faces.
    bool generate(const XeProfileParams& params, bool path_open, float detail = 1.f, int32_t split = 0,
                  bool is_sculpted = false, int32_t sculpt_size = 0);

    // Appends the points of an arc of a regular polygon of the given number
    // of sides (cut by the params' begin and end, with split extra points
    // between neighbours) and returns the point count. The bevel is unused.
    int32_t genNGon(const XeProfileParams& params, int32_t sides, float offset = 0.f, float bevel = 0.f,
                    float ang_scale = 1.f, int32_t split = 0);
    // A cap over every point. The reference lasts until the next face is added.
    Face& addCap(uint16_t face_id);
    Face& addFace(int32_t index, int32_t count, float scale_u, uint16_t face_id, bool flat);
    // Appends a hole of the given shape scaled by box_hollow, running against
    // the outline; caps are widened to cover it. Returns the inner face.
    Face& addHole(const XeProfileParams& params, bool flat, float sides, float offset, float box_hollow,
                  float ang_scale, int32_t split = 0);

    // Point counts that generate would give, without generating. Path open
    // and split are not used.
    static int32_t getNumPoints(const XeProfileParams& params, bool path_open, float detail = 1.f,
                                int32_t split = 0, bool is_sculpted = false, int32_t sculpt_size = 0);
    static int32_t getNumNGonPoints(const XeProfileParams& params, int32_t sides, float offset = 0.f,
                                    float bevel = 0.f, float ang_scale = 1.f, int32_t split = 0);

    bool isOpen() const { return mOpen; }
    bool isConcave() const { return mConcave; }
    bool isDirty() const { return mDirty; }
    void setDirty() { mDirty = true; }
    int32_t getTotal() const { return mTotal; }
    int32_t getTotalOut() const { return mTotalOut; }
    const PointList& getProfile() const { return mProfile; }
    const FaceList& getFaces() const { return mFaces; }

private:
    int32_t genNGon(float begin, float end, float hollow, int32_t sides, float offset, float ang_scale,
                    int32_t split);
    Face& addHole(float begin, float end, float hollow, bool flat, float sides, float offset,
                  float box_hollow, float ang_scale, int32_t split);
    void addSplitPoints(const XeVector4a& to, int32_t split);
    void buildCircle(float begin, float end, float hollow, uint8_t hole, bool path_open, float detail,
                     bool is_sculpted, int32_t sculpt_size);
    void buildPolygon(float begin, float end, float hollow, uint8_t shape, uint8_t hole, bool path_open,
                      float detail, int32_t split);
    void buildHalfCircle(float begin, float end, float hollow, uint8_t hole, bool path_open, float detail,
                         int32_t split);
    void clear();

    PointList mProfile;
    FaceList mFaces;
    bool mOpen = false;
    bool mConcave = false;
    bool mDirty = true;
    int32_t mTotalOut = 0;
    int32_t mTotal = 2;
};
