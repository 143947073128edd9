#include "xefontgl.h"

#include "xerender.h"
#include "xetexunit.h"

#include <algorithm>

float XeFontGL::sVertDPI = 96.f;
float XeFontGL::sHorizDPI = 96.f;
float XeFontGL::sScaleX = 1.f;
float XeFontGL::sScaleY = 1.f;
bool XeFontGL::sDisplayFont = true;
std::uint32_t XeFontGL::sResolutionGeneration = 0;
std::string XeFontGL::sAppDir;
std::array<std::int32_t, 2> XeFontGL::sTextOrigin = {0, 0};
float XeFontGL::sTextDepth = 0.f;

std::int32_t XeFontGL::render(const XeWString& wstr, std::int32_t begin_offset, float x, float y,
                              const XeColor4& color, HAlign halign, VAlign valign, std::uint8_t /*style*/,
                              ShadowType /*shadow*/, std::int32_t max_chars, std::int32_t max_pixels, float* right_x,
                              bool /*use_ellipses*/, bool /*use_color*/) const
{
    const auto length = static_cast<std::int32_t>(wstr.length());
    if (!sDisplayFont)
    {
        return length;
    }
    if (right_x)
    {
        *right_x = x;
    }
    if (!mFontFreetype || begin_offset < 0 || begin_offset >= length || max_chars <= 0)
    {
        return 0;
    }
    // Lay out first: the glyphs that fit and the width they take.
    const std::int32_t last = begin_offset + std::min(max_chars, length - begin_offset);
    std::vector<std::pair<const XeFontGlyphInfo*, float>> placed;
    float width = 0.f;
    const XeFontGlyphInfo* previous = nullptr;
    for (std::int32_t i = begin_offset; i < last; ++i)
    {
        const XeFontGlyphInfo* glyph = mFontFreetype->getGlyphInfo(wstr[i], FontGlyphType::Unspecified);
        const float kerning = previous ? mFontFreetype->getXKerning(previous, glyph) : 0.f;
        const float advance = mFontFreetype->getXAdvance(glyph);
        if (width + kerning + advance > static_cast<float>(max_pixels))
        {
            break;
        }
        placed.emplace_back(glyph, width + kerning);
        width += kerning + advance;
        previous = glyph;
    }

    float left = x + static_cast<float>(sTextOrigin[0]);
    float baseline = y + static_cast<float>(sTextOrigin[1]);
    if (halign == RIGHT)
    {
        left -= width;
    }
    else if (halign == HCENTER)
    {
        left -= width / 2.f;
    }
    const float ascender = mFontFreetype->getAscenderHeight();
    const float descender = mFontFreetype->getDescenderHeight();
    if (valign == TOP)
    {
        baseline -= ascender;
    }
    else if (valign == VCENTER)
    {
        baseline -= (ascender - descender) / 2.f;
    }
    else if (valign == BOTTOM)
    {
        baseline += descender;
    }

    const XeFontBitmapCache* cache = mFontFreetype->getFontBitmapCache();
    XeTexUnit* unit = gGL.getTexUnit(0);
    unit->enable(XeTexUnit::TEX_2D);
    gGL.color4f(color.r, color.g, color.b, color.a);
    for (const auto& [glyph, pen] : placed)
    {
        XeImageGL* page = glyph ? cache->getImageGL(glyph->mBitmapType, static_cast<std::uint32_t>(glyph->mBitmapNum))
                                : nullptr;
        const XeImageRaw* raw = glyph ? cache->getImageRaw(glyph->mBitmapType,
                                                           static_cast<std::uint32_t>(glyph->mBitmapNum))
                                      : nullptr;
        if (!page || !raw || glyph->mWidth <= 0 || glyph->mHeight <= 0)
        {
            continue;
        }
        unit->bindManual(XeTexUnit::TEX_2D, xe_font_page_gl_name(page));
        const float page_width = static_cast<float>(cache->getBitmapWidth() > 0 ? cache->getBitmapWidth() : 1);
        const float s0 = static_cast<float>(glyph->mXBitmapOffset) / page_width;
        const float t0 = static_cast<float>(glyph->mYBitmapOffset) / page_width;
        const float s1 = static_cast<float>(glyph->mXBitmapOffset + glyph->mWidth) / page_width;
        const float t1 = static_cast<float>(glyph->mYBitmapOffset + glyph->mHeight) / page_width;
        const float x0 = left + pen + static_cast<float>(glyph->mXBearing);
        const float y1 = baseline + static_cast<float>(glyph->mYBearing);
        const float x1 = x0 + static_cast<float>(glyph->mWidth);
        const float y0 = y1 - static_cast<float>(glyph->mHeight);
        gGL.begin(XeRender::TRIANGLES);
        gGL.texCoord2f(s0, t0);
        gGL.vertex2f(x0, y0);
        gGL.texCoord2f(s1, t0);
        gGL.vertex2f(x1, y0);
        gGL.texCoord2f(s1, t1);
        gGL.vertex2f(x1, y1);
        gGL.texCoord2f(s0, t0);
        gGL.vertex2f(x0, y0);
        gGL.texCoord2f(s1, t1);
        gGL.vertex2f(x1, y1);
        gGL.texCoord2f(s0, t1);
        gGL.vertex2f(x0, y1);
        gGL.end();
    }
    if (right_x)
    {
        *right_x = left + width;
    }
    return static_cast<std::int32_t>(placed.size());
}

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
