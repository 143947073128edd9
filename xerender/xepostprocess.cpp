#include "xepostprocess.h"

XePostProcess* XePostProcess::sCurrent = nullptr;

XePostProcess::XePostProcess() : mCurrentSettings(XeSD::newMap()), mEffects(XeSD::newMap()) {}

void XePostProcess::createInstance()
{
    if (sCurrent == nullptr)
    {
        sCurrent = new XePostProcess();
    }
}

void XePostProcess::destroyInstance()
{
    if (sCurrent != nullptr)
    {
        sCurrent->releaseTextures();
        delete sCurrent;
    }
    sCurrent = nullptr;
}

void XePostProcess::releaseTextures()
{
    for (auto& image : mImages)
    {
        image = nullptr;
    }
}

void XePostProcess::selectEffect(const std::string& effect_name)
{
    if (&effect_name != &mSelectedEffect)
    {
        mSelectedEffect = effect_name;
    }
    mCurrentSettings = mEffects[mSelectedEffect];
}
