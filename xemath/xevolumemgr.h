#pragma once

// Sharing of generated prim geometry. Many objects have identical shape
// parameters; the manager keeps one group per distinct set of parameters,
// and each group at most one volume per level of detail, generated on first
// demand and shared by everyone who asks for that shape at that level.

#include <cstdint>
#include <map>
#include <memory>

#include "xepointer.h"
#include "xevolume.h"
#include "xevolumeparams.h"

class XeMutex;

// The shared volumes of one set of shape parameters, one per level of
// detail. Level 0 is the coarsest. The counts are plain fields: the mesh
// repository reads them while it probes which levels already have data.
class XeVolumeLODGroup
{
public:
    static constexpr int32_t NUM_LODS = 4;

    explicit XeVolumeLODGroup(const XeVolumeParams& params);
    // Reports (fatally) a level that still has references.
    ~XeVolumeLODGroup();

    XeVolumeLODGroup(const XeVolumeLODGroup&) = delete;
    XeVolumeLODGroup& operator=(const XeVolumeLODGroup&) = delete;

    // Takes one reference on the level and returns its volume, generating
    // it on first use. A level outside 0..3 is taken as the nearest level.
    XeVolume* refLOD(int32_t detail);
    // Gives back one reference on the level holding this volume; false when
    // no level holds it. The volume stays cached at zero references.
    bool derefLOD(XeVolume* volumep);
    // Forces every count to zero, dropping the volumes of the levels that
    // still had references, with a warning for each; true when nothing was
    // left to clean.
    bool cleanupRefs();

    const XeVolumeParams* getVolumeParams() const { return &mVolumeParams; }

    // The level for a detail tangent: the first level whose threshold the
    // tangent does not exceed (not-a-number gives 0).
    static int32_t detailFromTangent(float tan_angle);
    // The detail scale a level's volume is generated with.
    static float scaleFromDetail(int32_t detail);
    // The highest level whose scale does not exceed the given one; 0 below
    // 1.5 and for not-a-number.
    static int32_t detailFromScale(float scale);

    // The index of the manager points at this copy.
    const XeVolumeParams mVolumeParams;
    // References on the group, all levels together.
    int32_t mRefs = 0;
    // References per level.
    int32_t mLODRefs[NUM_LODS] = {0, 0, 0, 0};
    // The shared volume of each level, null until first requested.
    XePointer<XeVolume> mVolumeLODs[NUM_LODS];

    // Tangent thresholds (only the first three are consulted) and the detail
    // scales of the levels.
    static constexpr float sDetailThresholds[NUM_LODS] = {0.03f, 0.06f, 0.24f, 3.0f};
    static constexpr float sDetailScales[NUM_LODS] = {1.0f, 1.5f, 2.5f, 4.0f};
};

// The one volume manager of the program. Without enableLocking nothing
// locks; with it, every manager operation is serialised. The group
// operations take no lock of their own: whoever works on a group found with
// findGroup must keep that from overlapping other use of the same group.
class XeVolumeMgr
{
public:
    XeVolumeMgr();
    // As cleanup, with the result dropped.
    virtual ~XeVolumeMgr();

    XeVolumeMgr(const XeVolumeMgr&) = delete;
    XeVolumeMgr& operator=(const XeVolumeMgr&) = delete;

    // The group of these parameters, or null; never creates one.
    virtual XeVolumeLODGroup* findGroup(const XeVolumeParams& volume_params);
    // The shared volume of the parameters at the level (0..3), with one
    // reference taken for the caller.
    virtual XeVolume* refVolume(const XeVolumeParams& volume_params, int32_t detail);
    // Gives one reference back; the group goes with its last reference.
    // Unique volumes were never registered and are ignored.
    virtual void unrefVolume(XeVolume* volumep);

    // Creates the lock once; call before any second thread uses the manager.
    void enableLocking();
    // Forces every group's counts to zero and empties the manager; true when
    // no group still had references.
    bool cleanup();

protected:
    // Creates and registers an empty group for the parameters. The caller
    // holds the lock.
    virtual XeVolumeLODGroup* createGroup(const XeVolumeParams& volume_params);

private:
    // Orders by the parameters pointed to, which live inside the groups.
    struct ParamsLess
    {
        bool operator()(const XeVolumeParams* a, const XeVolumeParams* b) const { return *a < *b; }
    };
    typedef std::map<const XeVolumeParams*, XeVolumeLODGroup*, ParamsLess> volume_lod_group_map_t;

    // Owns nothing: the manager deletes the groups itself.
    volume_lod_group_map_t mVolumeLODGroups;
    std::unique_ptr<XeMutex> mDataMutex;
};
