#include "xewindowglsetup.h"

namespace
{
XeWindowGLSetup sDefaultSetup;
XeWindowGLSetup* sSetup = &sDefaultSetup;
} // namespace

XeWindowGLSetup& XeWindowGLSetup::get()
{
    return *sSetup;
}

void XeWindowGLSetup::install(XeWindowGLSetup* setup)
{
    sSetup = setup ? setup : &sDefaultSetup;
}
