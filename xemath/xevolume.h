#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "xealignedarray.h"
#include "xepath.h"
#include "xeprofile.h"
#include "xerefcount.h"
#include "xevector3.h"
#include "xevector4a.h"
#include "xevolumeface.h"
#include "xevolumeparams.h"

class XeMatrix3;
class XeMatrix4a;
class XeVector2;

// The geometry of one prim at one level of detail: the profile swept along
// the path into a grid of points, one row per path point. Sculpted prims fill
// the grid from a sculpt map instead. Shared per parameters and detail, so
// reference counted.
class XeVolume : public XeRefCount
{
public:
    typedef XeAlignedArray<XeVector4a, 64> PointList;

    // Sculpt grids by level of detail, in points.
    static constexpr int32_t SCULPT_GRID_DETAIL_1 = 36;
    static constexpr int32_t SCULPT_GRID_DETAIL_2 = 64;
    static constexpr int32_t SCULPT_GRID_DETAIL_3 = 256;
    static constexpr int32_t SCULPT_GRID_DETAIL_MAX = 1024;
    // A sculpt whose surface area falls outside this range at a detail
    // above 1 is shown as the sphere placeholder.
    static constexpr float SCULPT_MIN_AREA = 0.002f;
    static constexpr float SCULPT_MAX_AREA = 384.f;

    XeVolume(const XeVolumeParams& params, float detail, bool generate_single_face = false,
             bool is_unique = false);

    // Rebuilds path, profile and grid as far as their dirty flags ask; false
    // when neither path nor profile changed.
    bool generate();
    // generate, then build the faces.
    void regen();
    // Gives the path n points for the flexible-object code to write, and
    // marks path and profile for rebuilding.
    void resizePath(int32_t length);

    // Fills the grid from a sculpt map of width x height pixels of the given
    // number of bytes each (r, g, b first), data_size bytes in all. Missing,
    // short or two-component data gives the sculpt level -1 and a
    // placeholder: a small sphere when visible_placeholder is set, else a
    // grid collapsed to the origin.
    void sculpt(uint16_t sculpt_width, uint16_t sculpt_height, int8_t sculpt_components,
                const uint8_t* sculpt_data, size_t data_size, int32_t sculpt_level, bool visible_placeholder);

    // Sets up and builds every face from the profile's face descriptors. With
    // an unchanged face count the faces are rebuilt in place (sides and box
    // caps keep their indices).
    void createVolumeFaces();

    // The face count: of the face list for a mesh, else of the profile's
    // face descriptors.
    int32_t getNumFaces() const;
    int32_t getNumVolumeFaces() const { return static_cast<int32_t>(mVolumeFaces.size()); }
    const XeVolumeFace& getVolumeFace(int32_t i) const { return mVolumeFaces[static_cast<size_t>(i)]; }
    XeVolumeFace& getVolumeFace(int32_t i) { return mVolumeFaces[static_cast<size_t>(i)]; }
    std::vector<XeVolumeFace>& getVolumeFaces() { return mVolumeFaces; }
    const std::vector<XeVolumeFace>& getVolumeFaces() const { return mVolumeFaces; }
    // Triangles of all faces; vcount, when given, receives their vertices.
    int32_t getNumTriangles(int32_t* vcount = nullptr) const;
    void copyVolumeFaces(const XeVolume* volume);
    void copyFacesFrom(const std::vector<XeVolumeFace>& faces);
    void copyFacesTo(std::vector<XeVolumeFace>& faces) const;
    // Legacy tangents of face i, which must exist.
    void genTangents(int32_t face);

    // The outline of the prim seen from view_position (in the volume's own
    // frame), as line segments: pairs of points transformed by mat, with
    // their normals transformed by norm_mat. Only faces whose bit is set in
    // face_mask take part; mesh volumes have no outline.
    void generateSilhouetteVertices(std::vector<XeVector3>& vertices, std::vector<XeVector3>& normals,
                                    const XeVector3& view_position, const XeMatrix4a& mat, const XeMatrix3& norm_mat,
                                    uint32_t face_mask);

    // The face that the segment start .. end meets first (face -1: any
    // face), or -1; the optional outputs describe the hit.
    int32_t lineSegmentIntersect(const XeVector4a& start, const XeVector4a& end, int32_t face = -1,
                                 XeVector4a* intersection = nullptr, XeVector2* tex_coord = nullptr,
                                 XeVector4a* normal = nullptr, XeVector4a* tangent = nullptr);

    // Sum of the areas of the grid's quads, each as two triangles.
    float computeSurfaceArea() const;
    float updateSurfaceArea();

    virtual void setMeshAssetLoaded(bool loaded);
    virtual bool isMeshAssetLoaded() const;
    virtual void setMeshAssetUnavailable(bool unavailable);
    virtual bool isMeshAssetUnavailable() const;

    const XeVolumeParams& getParams() const { return mParams; }
    float getDetail() const { return mDetail; }
    bool isUnique() const { return mUnique; }
    bool getGenerateSingleFace() const { return mGenerateSingleFace; }
    int32_t getSculptLevel() const { return mSculptLevel; }
    void setSculptLevel(int32_t level) { mSculptLevel = level; }
    float getSurfaceArea() const { return mSurfaceArea; }
    uint32_t getFaceMask() const { return mFaceMask; }
    const XeVector3& getLODScaleBias() const { return mLODScaleBias; }

    const XePath& getPath() const { return *mPathp; }
    XePath& getPath() { return *mPathp; }
    const XeProfile& getProfile() const { return *mProfilep; }
    // The grid: the point of path point i and profile point j is at
    // i x (profile points) + j.
    const PointList& getMesh() const { return mMesh; }

    // The single convex hull of the volume's faces, computed and stored by
    // the physics-shape display: points of four floats, three indices per
    // triangle. Both arrays are owned from then on.
    void setHull(std::unique_ptr<XeVector4a[]> points, int32_t num_points, std::unique_ptr<uint16_t[]> indices,
                 int32_t num_indices);
    const XeVector4a* getHullPoints() const { return mHullPoints.get(); }
    const uint16_t* getHullIndices() const { return mHullIndices.get(); }
    int32_t getNumHullPoints() const { return mNumHullPoints; }
    int32_t getNumHullIndices() const { return mNumHullIndices; }

protected:
    ~XeVolume() override;

private:
    friend class XeVolumeParams;

    // The last triangle counts of XeVolumeParams::getLODTriangleCounts.
    struct LODTriangleCountCache
    {
        XeProfileParams mProfileParams;
        XePathParams mPathParams;
        int32_t mTriangles[4] = {0, 0, 0, 0};
    };

    void sculptMapVertices(uint16_t width, uint16_t height, int8_t components, const uint8_t* data);
    void sculptGenerateSpherePlaceholder();
    void sculptGenerateEmptyPlaceholder();
    void addProfileFacesToMask();

    uint32_t mFaceMask = 0;
    XeVector3 mLODScaleBias{1.f, 1.f, 1.f};
    bool mUnique;
    float mDetail;
    int32_t mSculptLevel = -2;
    float mSurfaceArea = 1.f;
    bool mIsMeshAssetLoaded = false;
    bool mIsMeshAssetUnavailable = false;
    XeVolumeParams mParams;
    std::unique_ptr<XePath> mPathp;
    std::unique_ptr<XeProfile> mProfilep;
    PointList mMesh;
    bool mGenerateSingleFace;
    std::vector<XeVolumeFace> mVolumeFaces;
    std::unique_ptr<XeVector4a[]> mHullPoints;
    std::unique_ptr<uint16_t[]> mHullIndices;
    int32_t mNumHullPoints = 0;
    int32_t mNumHullIndices = 0;
    std::unique_ptr<LODTriangleCountCache> mLODTriangleCountCache;
};
