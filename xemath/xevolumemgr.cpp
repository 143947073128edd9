#include "xevolumemgr.h"

#include <algorithm>
#include <cmath>

#include "xeerror.h"
#include "xemutex.h"

namespace
{
// Levels come from the tables below; anything else is a caller's slip that
// must not index past them.
int32_t clamp_detail(int32_t detail)
{
    if (detail < 0 || detail >= XeVolumeLODGroup::NUM_LODS)
    {
        XE_WARNS_ONCE() << "Volume level of detail out of range: " << detail;
        return std::clamp(detail, 0, XeVolumeLODGroup::NUM_LODS - 1);
    }
    return detail;
}
} // namespace

// ---------------------------------------------------------------------------
// XeVolumeLODGroup

XeVolumeLODGroup::XeVolumeLODGroup(const XeVolumeParams& params) : mVolumeParams(params)
{
}

XeVolumeLODGroup::~XeVolumeLODGroup()
{
    for (int32_t i = 0; i < NUM_LODS; ++i)
    {
        XE_ASSERT(mLODRefs[i] == 0);
    }
}

XeVolume* XeVolumeLODGroup::refLOD(int32_t detail)
{
    detail = clamp_detail(detail);
    ++mRefs;
    if (mVolumeLODs[detail].isNull())
    {
        mVolumeLODs[detail] = new XeVolume(mVolumeParams, sDetailScales[detail], false, false);
    }
    ++mLODRefs[detail];
    return mVolumeLODs[detail].get();
}

bool XeVolumeLODGroup::derefLOD(XeVolume* volumep)
{
    XE_ASSERT(mRefs > 0);
    --mRefs;
    for (int32_t i = 0; i < NUM_LODS; ++i)
    {
        if (mVolumeLODs[i].get() == volumep)
        {
            XE_ASSERT(mLODRefs[i] > 0);
            --mLODRefs[i];
            return true;
        }
    }
    XE_ERRS() << "Deref of non-matching LOD in volume LOD group";
    return false;
}

bool XeVolumeLODGroup::cleanupRefs()
{
    if (mRefs == 0)
    {
        return true;
    }

    XE_WARNS() << "Volume group has remaining refs:" << mRefs;
    mRefs = 0;
    for (int32_t i = 0; i < NUM_LODS; ++i)
    {
        if (mLODRefs[i] > 0)
        {
            XE_WARNS() << " LOD " << i << " refs = " << mLODRefs[i];
            mLODRefs[i] = 0;
            mVolumeLODs[i] = nullptr;
        }
    }
    XE_WARNS() << mVolumeParams;
    return false;
}

int32_t XeVolumeLODGroup::detailFromTangent(float tan_angle)
{
    // A comparison with not-a-number is false, so it stays at level 0.
    int32_t detail = 0;
    while (detail < NUM_LODS - 1 && tan_angle > sDetailThresholds[detail])
    {
        ++detail;
    }
    return detail;
}

float XeVolumeLODGroup::scaleFromDetail(int32_t detail)
{
    return sDetailScales[clamp_detail(detail)];
}

int32_t XeVolumeLODGroup::detailFromScale(float scale)
{
    for (int32_t i = 1; i < NUM_LODS; ++i)
    {
        if (scale < sDetailScales[i] || std::isnan(scale))
        {
            return i - 1;
        }
    }
    return NUM_LODS - 1;
}

// ---------------------------------------------------------------------------
// XeVolumeMgr

XeVolumeMgr::XeVolumeMgr() = default;

XeVolumeMgr::~XeVolumeMgr()
{
    cleanup();
    mDataMutex.reset();
}

void XeVolumeMgr::enableLocking()
{
    if (!mDataMutex)
    {
        mDataMutex = std::make_unique<XeMutex>();
    }
}

bool XeVolumeMgr::cleanup()
{
    bool no_refs = true;
    XeMutexLock lock(mDataMutex.get());
    for (auto& entry : mVolumeLODGroups)
    {
        XeVolumeLODGroup* group = entry.second;
        if (!group->cleanupRefs())
        {
            no_refs = false;
        }
        delete group;
    }
    mVolumeLODGroups.clear();
    return no_refs;
}

XeVolumeLODGroup* XeVolumeMgr::findGroup(const XeVolumeParams& volume_params)
{
    XeMutexLock lock(mDataMutex.get());
    auto iter = mVolumeLODGroups.find(&volume_params);
    return iter == mVolumeLODGroups.end() ? nullptr : iter->second;
}

XeVolume* XeVolumeMgr::refVolume(const XeVolumeParams& volume_params, int32_t detail)
{
    XeMutexLock lock(mDataMutex.get());
    XeVolumeLODGroup* group;
    auto iter = mVolumeLODGroups.find(&volume_params);
    if (iter == mVolumeLODGroups.end())
    {
        group = createGroup(volume_params);
    }
    else
    {
        group = iter->second;
    }
    return group->refLOD(detail);
}

void XeVolumeMgr::unrefVolume(XeVolume* volumep)
{
    // A unique volume was never registered; there is nothing to give back
    // for no volume at all either.
    if (!volumep || volumep->isUnique())
    {
        return;
    }

    XeMutexLock lock(mDataMutex.get());
    const XeVolumeParams* params = &volumep->getParams();
    auto iter = mVolumeLODGroups.find(params);
    if (iter == mVolumeLODGroups.end())
    {
        XE_ERRS() << "Warning! Tried to cleanup unknown volume type! " << *params;
        return;
    }

    XeVolumeLODGroup* group = iter->second;
    group->derefLOD(volumep);
    if (group->mRefs == 0)
    {
        mVolumeLODGroups.erase(iter);
        delete group;
    }
}

XeVolumeLODGroup* XeVolumeMgr::createGroup(const XeVolumeParams& volume_params)
{
    XeVolumeLODGroup* group = new XeVolumeLODGroup(volume_params);
    mVolumeLODGroups[group->getVolumeParams()] = group;
    return group;
}
