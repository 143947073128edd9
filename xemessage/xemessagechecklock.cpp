#include "xemessagechecklock.h"

#include "xemessagesystem.h"
#include "xetemplatemessagereader.h"

XeMessageCheckLock::XeMessageCheckLock(XeMessageSystem* system) : mSystem(system)
{
    mSystem->mReaderMutex.lock();
    mSystem->mCurrentReader = mSystem->mTemplateReader.get();
}

XeMessageCheckLock::~XeMessageCheckLock()
{
    mSystem->mCurrentReader = nullptr;
    mSystem->mReaderMutex.unlock();
}
