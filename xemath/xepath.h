#pragma once

#include <cstdint>

#include "xealignedarray.h"
#include "xevector4a.h"

class XePathParams;

// The frames along which a volume's profile is swept: for each point a
// rotation, a position, a 2D scale of the profile and a texture coordinate
// along the path. Lines serve straight prims; circles serve rings, tubes and
// spheres.
class XePath
{
public:
    struct PathPt
    {
        // Rows of a 3x3 rotation (w = 0) and (0, 0, 0, 1).
        XeVector4a mRot[4];
        XeVector4a mPos;
        // x and y scale the profile; z = 0, w = 1.
        XeVector4a mScale;
        float mTexT = 0.f;
    };

    typedef XeAlignedArray<PathPt, 64> PointList;

    // The most segments a generated path has. Sculpt maps ask for at most
    // 256; revolutions and twists read from outside are not range-checked,
    // and without the cap they could ask for any number of points.
    static constexpr int32_t MAX_SIDES = 256;

    XePath() = default;
    virtual ~XePath() = default;

    // Rebuilds the points when dirty, or always for a sculpt (whose point
    // count is the sculpt size). False when nothing was rebuilt.
    virtual bool generate(const XePathParams& params, float detail = 1.f, int32_t split = 0,
                          bool is_sculpted = false, int32_t sculpt_size = 0);

    // Appends a circular path of the given number of sides; sets the open
    // flag and the point count. The start offset is unused.
    void genNGon(const XePathParams& params, int32_t sides, float start_offset = 0.f, float end_scale = 1.f,
                 float twist_scale = 1.f);

    bool isOpen() const { return mOpen; }
    bool isDirty() const { return mDirty; }
    void setDirty() { mDirty = true; }
    float getStep() const { return mStep; }
    int32_t getTotal() const { return mTotal; }
    const PointList& getPath() const { return mPath; }
    // Written by the flexible-object code between resizePath and generate.
    PointList& getPath() { return mPath; }
    int32_t getPathLength() const { return static_cast<int32_t>(mPath.size()); }
    // A negative length counts as 0.
    void resizePath(int32_t length);

protected:
    PointList mPath;
    bool mOpen = false;
    int32_t mTotal = 0;
    bool mDirty = true;
    float mStep = 1.f;

private:
    void genLine(const XePathParams& params, float detail, int32_t split);
    void genTest(const XePathParams& params);
};

// A path whose points are written from outside (flexible prims); generating
// only makes sure there is something to sweep along.
class XeDynamicPath : public XePath
{
public:
    bool generate(const XePathParams& params, float detail = 1.f, int32_t split = 0, bool is_sculpted = false,
                  int32_t sculpt_size = 0) override;
};
