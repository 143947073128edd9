#include "xeimagegl.h"

bool XeImageGL::sCompressTextures = false;
std::uint32_t XeImageGL::sFrameCount = 0;
bool XeImageGL::sGlobalUseAnisotropic = false;
