#include "xefontgl.h"

float XeFontGL::sVertDPI = 96.f;
float XeFontGL::sHorizDPI = 96.f;
float XeFontGL::sScaleX = 1.f;
float XeFontGL::sScaleY = 1.f;
bool XeFontGL::sDisplayFont = true;
std::uint32_t XeFontGL::sResolutionGeneration = 0;
std::string XeFontGL::sAppDir;

bool XeFontGL::loadFace(const std::string& filename, float point_size, float vert_dpi, float horz_dpi,
                        bool is_fallback, std::int32_t face_n)
{
    if (!mFontFreetype)
    {
        mFontFreetype = new XeFontFreetype;
    }
    return mFontFreetype->loadFace(filename, point_size, vert_dpi, horz_dpi, is_fallback, face_n);
}

std::int32_t XeFontGL::getNumFaces(const std::string& filename)
{
    if (!mFontFreetype)
    {
        mFontFreetype = new XeFontFreetype;
    }
    return mFontFreetype->getNumFaces(filename);
}

void XeFontGL::generateASCIIglyphs()
{
    if (!mFontFreetype)
    {
        return;
    }
    for (char32_t wch = 32; wch < 127; ++wch)
    {
        mFontFreetype->getGlyphInfo(wch, FontGlyphType::Grayscale);
    }
}

void XeFontGL::reset()
{
    if (mFontFreetype)
    {
        mFontFreetype->reset(sVertDPI, sHorizDPI);
    }
}

void XeFontGL::destroyGL()
{
    if (mFontFreetype)
    {
        mFontFreetype->destroyGL();
    }
}

void XeFontGL::dumpTextures()
{
    if (mFontFreetype)
    {
        mFontFreetype->dumpFontBitmaps();
    }
}

std::uint32_t XeFontGL::getCacheGeneration() const
{
    return mFontFreetype ? mFontFreetype->getFontBitmapCache()->getCacheGeneration() : 0;
}

std::string XeFontGL::getFontPathLocal()
{
    return sAppDir.empty() ? std::string("./fonts/") : sAppDir + "/fonts/";
}

std::string XeFontGL::getFontPathSystem()
{
    return "/usr/share/fonts/truetype/";
}

std::uint8_t XeFontGL::getStyleFromString(const std::string& style)
{
    std::uint8_t result = NORMAL;
    if (style.find("BOLD") != std::string::npos)
    {
        result |= BOLD;
    }
    if (style.find("ITALIC") != std::string::npos)
    {
        result |= ITALIC;
    }
    if (style.find("UNDERLINE") != std::string::npos)
    {
        result |= UNDERLINE;
    }
    return result;
}
