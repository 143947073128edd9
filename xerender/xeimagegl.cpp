#include "xeimagegl.h"

bool XeImageGL::sCompressTextures = false;
