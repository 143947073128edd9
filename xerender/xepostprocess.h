#pragma once

// The process-wide holder of named screen post-processing effects and of the
// settings of the effect being edited. It holds data only: the floater that
// edits effects reads and writes mCurrentSettings and picks effects by name.

#include "xeimagegl.h"
#include "xepointer.h"
#include "xesd.h"

#include <array>
#include <string>

class XePostProcess
{
public:
    // The one instance, or null when none exists.
    static XePostProcess* sCurrent;

    // Makes the instance unless one exists.
    static void createInstance();
    // Drops the instance's GL images and deletes it; always leaves sCurrent
    // null.
    static void destroyInstance();

    // Drops the references to the GL images; safe to call any number of times.
    void releaseTextures();
    // Makes the named effect current; an unknown name is added to mEffects
    // with an undefined value, which then becomes the current settings.
    void selectEffect(const std::string& effect_name);

    XeSD mCurrentSettings;
    XeSD mEffects;
    std::array<XePointer<XeImageGL>, 3> mImages;
    std::string mSelectedEffect;

private:
    XePostProcess();
    ~XePostProcess() = default;
    XePostProcess(const XePostProcess&) = delete;
    XePostProcess& operator=(const XePostProcess&) = delete;
};
