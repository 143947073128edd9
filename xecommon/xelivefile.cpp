#include "xelivefile.h"

#include "xefile.h"
#include "xetimer.h"

#include <cstdint>

class XeLiveFile::Impl
{
public:
    Impl(const std::string& filename, float refreshPeriod)
        : mRefreshPeriod(refreshPeriod), mFilename(filename)
    {
    }

    // Whether the file was created, deleted or modified since the last check.
    bool check();

    bool mForceCheck = true;
    float mRefreshPeriod;
    XeTimer mRefreshTimer;
    std::string mFilename;
    int64_t mLastModTime = 0;
    int64_t mLastStatTime = 0;
    bool mLastExists = false;
    std::unique_ptr<LiveFileEventTimer> mEventTimer;
};

bool XeLiveFile::Impl::check()
{
    if (!mForceCheck && mRefreshTimer.elapsedSeconds() < mRefreshPeriod)
    {
        return false;
    }
    mForceCheck = false;
    mRefreshTimer.reset();

    xestat status{};
    if (XeFile::stat(mFilename, &status) != 0)
    {
        // A file that stays missing is a state, not a change.
        if (!mLastExists)
        {
            return false;
        }
        mLastExists = false;
        XE_DEBUGS() << "detected deleted file '" << mFilename << "'";
    }
    else
    {
        const int64_t modTime = static_cast<int64_t>(status.st_mtime);
        bool changed = false;
        if (!mLastExists)
        {
            XE_DEBUGS() << "detected created file '" << mFilename << "'";
            changed = true;
        }
        else if (modTime > mLastModTime)
        {
            // Only a later time counts: a file restored from an older backup
            // keeps the content last loaded.
            XE_DEBUGS() << "detected updated file '" << mFilename << "'";
            changed = true;
        }
        mLastExists = true;
        mLastStatTime = modTime;
        if (!changed)
        {
            return false;
        }
    }
    XE_INFOS() << "detected file change '" << mFilename << "'";
    return true;
}

XeLiveFile::XeLiveFile(const std::string& filename, float refreshPeriodSeconds)
    : mImpl(std::make_unique<Impl>(filename, refreshPeriodSeconds))
{
}

XeLiveFile::~XeLiveFile()
{
    // The timer goes first so that it never ticks on a half-destroyed file.
    mImpl->mEventTimer.reset();
}

bool XeLiveFile::reloadIfChanged()
{
    if (mImpl->check() && loadFile())
    {
        mImpl->mLastModTime = mImpl->mLastStatTime;
        onReloaded();
        return true;
    }
    return false;
}

std::string XeLiveFile::filename() const
{
    return mImpl->mFilename;
}

void XeLiveFile::startWatching()
{
    mImpl->mEventTimer = std::make_unique<LiveFileEventTimer>(*this, mImpl->mRefreshPeriod);
}

LiveFileEventTimer::LiveFileEventTimer(XeLiveFile& file, float refreshPeriodSeconds)
    : XeEventTimer(refreshPeriodSeconds), mLiveFile(file)
{
}

bool LiveFileEventTimer::tick()
{
    mLiveFile.reloadIfChanged();
    return false;
}
