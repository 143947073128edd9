#include "xefontfreetype.h"

#include "xedir.h"
#include "xeimage.h"
#include "xeimagepng.h"
#include "xesvgslotstate.h"
#include "xeunicode.h"
#include "xeuseralert.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
FT_Library gFTLibrary = nullptr;

// FreeType's normal, 8-bit anti-aliased mode for every glyph.
constexpr FT_Render_Mode gFontRenderMode = FT_RENDER_MODE_NORMAL;

constexpr FT_Error FT_ERR_OUT_OF_MEMORY = 0x40;
constexpr FT_Int32 LOAD_FLAGS_GREY = FT_LOAD_FORCE_AUTOHINT;
constexpr FT_Int32 LOAD_FLAGS_COLOR = FT_LOAD_COLOR | FT_LOAD_FORCE_AUTOHINT;

unsigned long read_stream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    if (count == 0)
    {
        return 0;
    }
    auto* file = static_cast<std::ifstream*>(stream->descriptor.pointer);
    // A read that ran into the end leaves the stream failed; seeking must
    // still work for the next read.
    file->clear();
    file->seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    file->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    return static_cast<unsigned long>(std::max<std::streamsize>(file->gcount(), 0));
}

void close_stream(FT_Stream stream)
{
    auto* file = static_cast<std::ifstream*>(stream->descriptor.pointer);
    if (file && file->is_open())
    {
        file->close();
    }
}

FontGlyphType bitmap_type_of(unsigned char pixel_mode)
{
    switch (pixel_mode)
    {
    case FT_PIXEL_MODE_MONO:
    case FT_PIXEL_MODE_GRAY:
        return FontGlyphType::Grayscale;
    case FT_PIXEL_MODE_BGRA:
        return FontGlyphType::Color;
    default:
        return FontGlyphType::Unspecified;
    }
}

// The slot's bitmap as top-down rows: coverage bytes, or RGBA from BGRA.
XeGlyphPixels slot_pixels(const FT_Bitmap& bitmap)
{
    const auto width = static_cast<std::int32_t>(bitmap.width);
    const auto rows = static_cast<std::int32_t>(bitmap.rows);
    const std::int32_t pitch = std::abs(bitmap.pitch);
    XeGlyphPixels out;
    if (!bitmap.buffer || width <= 0 || rows <= 0)
    {
        return out;
    }
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
    {
        return xe_font_expand_mono(bitmap.buffer, width, rows, pitch);
    }
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
    {
        const std::int32_t stride = pitch != 0 ? pitch : width;
        out.mWidth = width;
        out.mRows = rows;
        out.mComponents = 1;
        out.mBytes.resize(static_cast<std::size_t>(width) * rows);
        for (std::int32_t r = 0; r < rows; ++r)
        {
            std::copy_n(bitmap.buffer + static_cast<std::size_t>(r) * stride, width,
                        out.mBytes.begin() + static_cast<std::ptrdiff_t>(r) * width);
        }
        return out;
    }
    if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA)
    {
        const std::int32_t stride = pitch >= 4 * width ? pitch : 4 * width;
        out.mWidth = width;
        out.mRows = rows;
        out.mComponents = 4;
        out.mBytes.resize(static_cast<std::size_t>(width) * rows * 4);
        for (std::int32_t r = 0; r < rows; ++r)
        {
            const std::uint8_t* src = bitmap.buffer + static_cast<std::size_t>(r) * stride;
            std::uint8_t* dst = out.mBytes.data() + static_cast<std::size_t>(r) * width * 4;
            for (std::int32_t j = 0; j < width; ++j, src += 4, dst += 4)
            {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
        }
    }
    return out;
}
} // namespace

// ---------------------------------------------------------------------------
// XeFontManager

XeFontManager* XeFontManager::sInstance = nullptr;

void XeFontManager::initClass()
{
    if (!sInstance)
    {
        sInstance = new XeFontManager;
    }
}

void XeFontManager::cleanupClass()
{
    delete sInstance;
    sInstance = nullptr;
}

XeFontManager::XeFontManager()
{
    if (FT_Init_FreeType(&gFTLibrary) != 0)
    {
        XE_ERRS() << "Freetype initialization failure!";
    }
    FT_Property_Set(gFTLibrary, "ot-svg", "svg-hooks", &svg_renderer_hooks());
}

XeFontManager::~XeFontManager()
{
    FT_Done_FreeType(gFTLibrary);
    gFTLibrary = nullptr;
}

// ---------------------------------------------------------------------------
// Pixel helpers

XeGlyphPixels xe_font_expand_mono(const std::uint8_t* bits, std::int32_t width, std::int32_t rows,
                                  std::int32_t pitch)
{
    XeGlyphPixels out;
    if (!bits || width <= 0 || rows <= 0)
    {
        return out;
    }
    out.mWidth = width;
    out.mRows = rows;
    out.mComponents = 1;
    out.mBytes.resize(static_cast<std::size_t>(width) * rows);
    for (std::int32_t r = 0; r < rows; ++r)
    {
        const std::uint8_t* row = bits + static_cast<std::size_t>(r) * pitch;
        for (std::int32_t k = 0; k < width; ++k)
        {
            const bool set = (row[k / 8] & (0x80 >> (k % 8))) != 0;
            out.mBytes[static_cast<std::size_t>(r) * width + k] = set ? 255 : 0;
        }
    }
    return out;
}

XeGlyphPixels xe_font_scale_pixels(const XeGlyphPixels& in, std::int32_t width, std::int32_t rows)
{
    XeGlyphPixels out;
    out.mComponents = in.mComponents;
    if (in.mWidth <= 0 || in.mRows <= 0 || width <= 0 || rows <= 0)
    {
        return out;
    }
    out.mWidth = width;
    out.mRows = rows;
    const std::int32_t comps = in.mComponents;
    out.mBytes.assign(static_cast<std::size_t>(width) * rows * comps, 0);
    for (std::int32_t y = 0; y < rows; ++y)
    {
        // The source block this output pixel covers (at least one pixel).
        const std::int32_t y0 = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * in.mRows / rows);
        const std::int32_t y1 = std::max<std::int32_t>(
            y0 + 1, static_cast<std::int32_t>(static_cast<std::int64_t>(y + 1) * in.mRows / rows));
        for (std::int32_t x = 0; x < width; ++x)
        {
            const std::int32_t x0 = static_cast<std::int32_t>(static_cast<std::int64_t>(x) * in.mWidth / width);
            const std::int32_t x1 = std::max<std::int32_t>(
                x0 + 1, static_cast<std::int32_t>(static_cast<std::int64_t>(x + 1) * in.mWidth / width));
            for (std::int32_t c = 0; c < comps; ++c)
            {
                std::uint32_t sum = 0;
                for (std::int32_t sy = y0; sy < y1; ++sy)
                {
                    for (std::int32_t sx = x0; sx < x1; ++sx)
                    {
                        sum += in.mBytes[(static_cast<std::size_t>(sy) * in.mWidth + sx) * comps + c];
                    }
                }
                const auto count = static_cast<std::uint32_t>((y1 - y0) * (x1 - x0));
                out.mBytes[(static_cast<std::size_t>(y) * width + x) * comps + c] =
                    static_cast<std::uint8_t>(sum / count);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// XeFontFreetype: faces and streams

XeFontFreetype::XeFontFreetype() : mFontBitmapCachep(std::make_unique<XeFontBitmapCache>())
{
}

XeFontFreetype::~XeFontFreetype()
{
    unloadFace();
    clearGlyphInfos();
    clearFontStreams();
    mFontBitmapCachep.reset();
    mFallbackFonts.clear();
}

void XeFontFreetype::unloadFace()
{
    if (mFTFace)
    {
        FT_Done_Face(mFTFace);
        mFTFace = nullptr;
    }
}

void XeFontFreetype::clearGlyphInfos()
{
    mCharGlyphInfoMap.clear();
}

void XeFontFreetype::clearFontStreams()
{
    if (mFontStream && mFontStream->is_open())
    {
        mFontStream->close();
    }
    mFontStream.reset();
    mFTStream.reset();
}

std::int32_t XeFontFreetype::ftOpenFace(const std::string& filename, std::int32_t face_n)
{
    clearFontStreams();
    mFontStream = std::make_unique<std::ifstream>(filename, std::ios::in | std::ios::binary);
    if (!mFontStream->is_open())
    {
        return -1;
    }
    mFontStream->seekg(0, std::ios::end);
    const std::streamoff end = mFontStream->tellg();
    mFontStream->seekg(0, std::ios::beg);
    const std::streamoff start = mFontStream->tellg();
    if (end < start || start < 0)
    {
        return -1;
    }

    mFTStream = std::make_unique<FT_StreamRec_>();
    mFTStream->base = nullptr;
    mFTStream->size = static_cast<unsigned long>(end - start);
    mFTStream->pos = 0;
    mFTStream->descriptor.pointer = mFontStream.get();
    mFTStream->read = read_stream;
    mFTStream->close = close_stream;

    FT_Open_Args args = {};
    args.flags = FT_OPEN_STREAM;
    args.stream = mFTStream.get();
    return FT_Open_Face(gFTLibrary, &args, face_n, &mFTFace);
}

bool XeFontFreetype::loadFace(const std::string& filename, float point_size, float vert_dpi, float horz_dpi,
                              bool is_fallback, std::int32_t face_n)
{
    unloadFace();
    if (ftOpenFace(filename, face_n) != 0)
    {
        mFTFace = nullptr;
        clearFontStreams();
        return false;
    }
    mIsFallback = is_fallback;
    const float pixels_per_em = (point_size / 72.f) * vert_dpi;
    mBitmapScale = 1.f;
    FT_Error error = FT_Set_Char_Size(mFTFace, 0, static_cast<FT_F26Dot6>(point_size * 64),
                                      static_cast<FT_UInt>(horz_dpi), static_cast<FT_UInt>(vert_dpi));
    if (error != 0 && !FT_IS_SCALABLE(mFTFace) && mFTFace->num_fixed_sizes > 0)
    {
        // Only fixed sizes (bitmap colour fonts): take the nearest one and
        // scale its glyph bitmaps to the asked size.
        FT_Int best = 0;
        float best_distance = -1.f;
        for (FT_Int i = 0; i < mFTFace->num_fixed_sizes; ++i)
        {
            const float ppem = static_cast<float>(mFTFace->available_sizes[i].y_ppem) / 64.f;
            const float distance = std::fabs(ppem - pixels_per_em);
            if (best_distance < 0.f || distance < best_distance)
            {
                best = i;
                best_distance = distance;
            }
        }
        error = FT_Select_Size(mFTFace, best);
        const float strike_ppem = static_cast<float>(mFTFace->available_sizes[best].y_ppem) / 64.f;
        if (error == 0 && strike_ppem > 0.f)
        {
            mBitmapScale = pixels_per_em / strike_ppem;
        }
    }
    if (error != 0)
    {
        unloadFace();
        clearFontStreams();
        return false;
    }
    mFaceIndex = face_n;

    const float units_per_em = mFTFace->units_per_EM > 0 ? static_cast<float>(mFTFace->units_per_EM) : 1.f;
    const float pixels_per_unit = pixels_per_em / units_per_em;
    mAscender = mFTFace->ascender * pixels_per_unit;
    mDescender = -mFTFace->descender * pixels_per_unit;
    mLineHeight = mFTFace->height * pixels_per_unit;

    const FT_BBox& bbox = mFTFace->bbox;
    const auto max_char_height = static_cast<std::int32_t>(
        std::floor(bbox.yMax * pixels_per_unit - bbox.yMin * pixels_per_unit + 1.f));
    const auto max_char_width = static_cast<std::int32_t>(
        std::floor(bbox.xMax * pixels_per_unit - bbox.xMin * pixels_per_unit + 1.f));
    mFontBitmapCachep->init(max_char_width, max_char_height);

    if (!mFTFace->charmap && mFTFace->num_charmaps > 0)
    {
        FT_Set_Charmap(mFTFace, mFTFace->charmaps[0]);
    }
    if (!mIsFallback)
    {
        // The face's missing-glyph shape, used for characters no face has.
        addGlyphFromFont(this, 0, 0, FontGlyphType::Grayscale);
    }
    mName = filename;
    mPointSize = point_size;
    mStyle = 0;
    if (mFTFace->style_flags & FT_STYLE_FLAG_BOLD)
    {
        mStyle |= STYLE_BOLD;
    }
    if (mFTFace->style_flags & FT_STYLE_FLAG_ITALIC)
    {
        mStyle |= STYLE_ITALIC;
    }
    return true;
}

std::int32_t XeFontFreetype::getNumFaces(const std::string& filename)
{
    unloadFace();
    if (ftOpenFace(filename, 0) != 0)
    {
        mFTFace = nullptr;
        clearFontStreams();
        return 0;
    }
    const auto count = static_cast<std::int32_t>(mFTFace->num_faces);
    unloadFace();
    clearFontStreams();
    return count;
}

void XeFontFreetype::addFallbackFont(const XePointer<XeFontFreetype>& fallback, const char_functor_t& functor)
{
    mFallbackFonts.emplace_back(fallback, functor);
}

std::uint32_t XeFontFreetype::getCharIndex(char32_t wch) const
{
    return mFTFace ? FT_Get_Char_Index(mFTFace, wch) : 0;
}

// ---------------------------------------------------------------------------
// Glyph table

XeFontGlyphInfo* XeFontFreetype::findGlyphInfo(char32_t wch, FontGlyphType glyph_type) const
{
    auto [first, last] = mCharGlyphInfoMap.equal_range(wch);
    for (auto it = first; it != last; ++it)
    {
        if (glyph_type == FontGlyphType::Unspecified || it->second->mGlyphType == glyph_type)
        {
            return it->second.get();
        }
    }
    return nullptr;
}

XeFontGlyphInfo* XeFontFreetype::getGlyphInfo(char32_t wch, FontGlyphType glyph_type)
{
    if (XeFontGlyphInfo* found = findGlyphInfo(wch, glyph_type))
    {
        return found;
    }
    return addGlyph(wch, glyph_type == FontGlyphType::Unspecified ? FontGlyphType::Grayscale : glyph_type);
}

void XeFontFreetype::insertGlyphInfo(char32_t wch, XeFontGlyphInfo* gi)
{
    std::unique_ptr<XeFontGlyphInfo> owned(gi);
    auto [first, last] = mCharGlyphInfoMap.equal_range(wch);
    for (auto it = first; it != last; ++it)
    {
        if (it->second->mGlyphType == gi->mGlyphType)
        {
            it->second = std::move(owned);
            return;
        }
    }
    mCharGlyphInfoMap.emplace(wch, std::move(owned));
}

XeFontGlyphInfo* XeFontFreetype::addGlyph(char32_t wch, FontGlyphType glyph_type)
{
    if (!mFTFace)
    {
        return nullptr;
    }
    std::uint32_t glyph_index = FT_Get_Char_Index(mFTFace, wch);
    if (glyph_index == 0)
    {
        // Fallbacks in three passes: for emoji those whose functor claims
        // the character, then those without a functor, then the rest.
        const bool emoji = is_emoji(wch);
        for (int pass = emoji ? 0 : 1; pass < 3; ++pass)
        {
            for (const auto& [fallback, functor] : mFallbackFonts)
            {
                const bool has_functor = static_cast<bool>(functor);
                if ((pass == 0 && (!has_functor || !functor(wch))) || (pass == 1 && has_functor) ||
                    (pass == 2 && !has_functor))
                {
                    continue;
                }
                const std::uint32_t index = fallback->getCharIndex(wch);
                if (index != 0)
                {
                    return addGlyphFromFont(fallback.get(), wch, index, glyph_type);
                }
            }
        }
    }
    if (findGlyphInfo(wch, glyph_type))
    {
        return nullptr;
    }
    return addGlyphFromFont(this, wch, glyph_index, glyph_type);
}

XeFontGlyphInfo* XeFontFreetype::addGlyphFromFont(const XeFontFreetype* fontp, char32_t wch,
                                                  std::uint32_t glyph_index, FontGlyphType requested_type)
{
    if (!mFTFace || !fontp || !fontp->mFTFace)
    {
        return nullptr;
    }
    if (!fontp->renderGlyph(requested_type, glyph_index, wch))
    {
        return nullptr;
    }
    const FT_GlyphSlot slot = fontp->mFTFace->glyph;
    const FontGlyphType bitmap_type = bitmap_type_of(slot->bitmap.pixel_mode);
    const float scale = fontp->mBitmapScale;
    const auto scaled = [scale](float value) { return static_cast<std::int32_t>(std::lround(value * scale)); };
    const std::int32_t width = scaled(static_cast<float>(slot->bitmap.width));
    const std::int32_t height = scaled(static_cast<float>(slot->bitmap.rows));

    std::int32_t pos_x = 0;
    std::int32_t pos_y = 0;
    std::uint32_t bitmap_num = 0;
    const bool placed = mFontBitmapCachep->nextOpenPos(width, pos_x, pos_y, bitmap_type, bitmap_num);

    auto* gi = new XeFontGlyphInfo(glyph_index, requested_type);
    gi->mWidth = width;
    gi->mHeight = height;
    gi->mXAdvance = static_cast<float>(slot->advance.x) / 64.f * scale;
    gi->mYAdvance = static_cast<float>(slot->advance.y) / 64.f * scale;
    gi->mXBitmapOffset = placed ? pos_x : 0;
    gi->mYBitmapOffset = placed ? pos_y : 0;
    gi->mXBearing = scale == 1.f ? slot->bitmap_left : scaled(static_cast<float>(slot->bitmap_left));
    gi->mYBearing = scale == 1.f ? slot->bitmap_top : scaled(static_cast<float>(slot->bitmap_top));
    gi->mBitmapType = bitmap_type;
    gi->mBitmapNum = placed ? static_cast<std::int32_t>(bitmap_num) : -1;
    insertGlyphInfo(wch, gi);
    if (requested_type != bitmap_type)
    {
        // A colour glyph asked for as grey is found under both types.
        auto* copy = new XeFontGlyphInfo(*gi);
        copy->mGlyphType = bitmap_type;
        insertGlyphInfo(wch, copy);
    }
    if (placed)
    {
        copyGlyphBitmap(fontp, *gi);
    }
    return gi;
}

void XeFontFreetype::copyGlyphBitmap(const XeFontFreetype* fontp, const XeFontGlyphInfo& gi) const
{
    XeGlyphPixels pixels = slot_pixels(fontp->mFTFace->glyph->bitmap);
    if (pixels.mBytes.empty())
    {
        return;
    }
    if (pixels.mWidth != gi.mWidth || pixels.mRows != gi.mHeight)
    {
        pixels = xe_font_scale_pixels(pixels, gi.mWidth, gi.mHeight);
    }
    const auto bitmap_num = static_cast<std::uint32_t>(gi.mBitmapNum);
    XeImageRaw* page = mFontBitmapCachep->getImageRaw(gi.mBitmapType, bitmap_num);
    const std::int32_t page_comps = gi.mBitmapType == FontGlyphType::Grayscale ? 2 : 4;
    if (!page || page->hasInvalidBuffer() || page->getComponents() != page_comps ||
        pixels.mComponents != (page_comps == 2 ? 1 : 4))
    {
        return;
    }
    {
        // Glyphs may be larger than the face's box promised: clip to the page.
        XeSharedMutexWriteLock lock(&page->mDataMutex);
        std::uint8_t* data = page->getData();
        const std::int32_t page_width = page->getWidth();
        const std::int32_t page_height = page->getHeight();
        const std::int32_t x = gi.mXBitmapOffset;
        const std::int32_t y = gi.mYBitmapOffset;
        const std::int32_t cols = std::min(pixels.mWidth, page_width - x);
        const std::int32_t rows = std::min(pixels.mRows, page_height - y);
        for (std::int32_t i = 0; i < rows; ++i)
        {
            // The page is bottom-up: the glyph's bottom row goes first.
            const std::uint8_t* src =
                pixels.mBytes.data() + static_cast<std::size_t>(pixels.mRows - 1 - i) * pixels.mWidth * pixels.mComponents;
            std::uint8_t* dst = data + (static_cast<std::size_t>(y + i) * page_width + x) * page_comps;
            for (std::int32_t k = 0; k < cols; ++k)
            {
                if (page_comps == 2)
                {
                    dst[2 * k + 1] = src[k];
                }
                else
                {
                    std::copy_n(src + 4 * k, 4, dst + 4 * k);
                }
            }
        }
    }
    if (XeImageGL* gl = mFontBitmapCachep->getImageGL(gi.mBitmapType, bitmap_num))
    {
        xe_font_page_gl_upload(gl, page);
    }
}

bool XeFontFreetype::renderGlyph(FontGlyphType bitmap_type, std::uint32_t glyph_index, char32_t wch) const
{
    if (!mFTFace)
    {
        return false;
    }
    const bool colour = bitmap_type == FontGlyphType::Color;
    const FT_Int32 load_flags = colour ? LOAD_FLAGS_COLOR : LOAD_FLAGS_GREY;
    FT_Error error = FT_Load_Glyph(mFTFace, glyph_index, load_flags);
    if (error != 0)
    {
        if (error == FT_ERR_OUT_OF_MEMORY)
        {
            XeError::UserAlert::raiseOutOfMemory();
            char code[32];
            std::snprintf(code, sizeof(code), "U+%xu", static_cast<unsigned>(wch));
            XE_ERRS() << "Out of memory loading glyph for character " << code;
        }
        const char* text = FT_Error_String(error);
        char message[256];
        std::snprintf(message, sizeof(message), "Error %d (%s) loading wchar %u glyph %u/%u: bitmap_type=%u, load_flags=%d",
                      error, text ? text : "no error text", static_cast<unsigned>(wch), glyph_index,
                      static_cast<unsigned>(mFTFace->num_glyphs), static_cast<unsigned>(bitmap_type), load_flags);
        XE_WARNS_ONCE() << message;

        error = FT_Load_Glyph(mFTFace, glyph_index, colour ? LOAD_FLAGS_GREY : LOAD_FLAGS_COLOR);
        if (error != 0)
        {
            // Fonts may come from the user's own folder: a glyph that cannot
            // be loaded shows as the missing-glyph shape, or not at all,
            // rather than ending the program.
            error = FT_Load_Glyph(mFTFace, 0, LOAD_FLAGS_GREY);
            if (error != 0)
            {
                XE_WARNS_ONCE() << "Loading fallback for char '" << static_cast<std::uint32_t>(wch) << "', glyph "
                                << glyph_index << " failed with error : " << error;
                return false;
            }
        }
    }
    error = FT_Render_Glyph(mFTFace->glyph, gFontRenderMode);
    if (error != 0)
    {
        XE_WARNS_ONCE() << "Could not render glyph " << glyph_index << " of character "
                        << static_cast<std::uint32_t>(wch) << ": error " << error;
        return false;
    }
    ++mRenderGlyphCount;
    return true;
}

// ---------------------------------------------------------------------------
// Metrics

float XeFontFreetype::getXAdvance(const XeFontGlyphInfo* glyph) const
{
    return mFTFace && glyph ? glyph->mXAdvance : 0.f;
}

float XeFontFreetype::getXKerning(char32_t char_left, char32_t char_right)
{
    if (!mFTFace)
    {
        return 0.f;
    }
    const auto index_of = [this](char32_t wch) -> std::uint32_t {
        const XeFontGlyphInfo* info = findGlyphInfo(wch, FontGlyphType::Unspecified);
        if (!info)
        {
            info = addGlyph(wch, FontGlyphType::Grayscale);
        }
        return info ? info->mGlyphIndex : 0;
    };
    const std::uint32_t left = index_of(char_left);
    const std::uint32_t right = index_of(char_right);
    FT_Vector delta = {};
    FT_Get_Kerning(mFTFace, left, right, FT_KERNING_UNFITTED, &delta);
    return static_cast<float>(delta.x) / 64.f * mBitmapScale;
}

float XeFontFreetype::getXKerning(const XeFontGlyphInfo* left_glyph_info, const XeFontGlyphInfo* right_glyph_info) const
{
    if (!mFTFace)
    {
        return 0.f;
    }
    const std::uint32_t left = left_glyph_info ? left_glyph_info->mGlyphIndex : 0;
    const std::uint32_t right = right_glyph_info ? right_glyph_info->mGlyphIndex : 0;
    FT_Vector delta = {};
    FT_Get_Kerning(mFTFace, left, right, FT_KERNING_UNFITTED, &delta);
    return static_cast<float>(delta.x) / 64.f * mBitmapScale;
}

// ---------------------------------------------------------------------------
// Rebuilding and dumping

void XeFontFreetype::reset(float vert_dpi, float horz_dpi)
{
    clearGlyphInfos();
    mFontBitmapCachep->reset();
    if (!mIsFallback)
    {
        addGlyphFromFont(this, 0, 0, FontGlyphType::Grayscale);
    }
    // The face index it was loaded from, so a collection's later face stays
    // that face.
    const std::string name = mName;
    loadFace(name, mPointSize, vert_dpi, horz_dpi, mIsFallback, mFaceIndex);
    if (!mIsFallback)
    {
        if (mFallbackFonts.empty())
        {
            XE_WARNS() << "XeFontGL::reset(), no fallback fonts present";
        }
        else
        {
            for (auto& fallback : mFallbackFonts)
            {
                fallback.first->reset(vert_dpi, horz_dpi);
            }
        }
    }
}

void XeFontFreetype::dumpFontBitmaps() const
{
    // The family name comes from the font file: keep it to one plain file
    // name in the logs folder.
    const std::string family =
        XeDir::scrubFileName(mFTFace && mFTFace->family_name ? mFTFace->family_name : "unknown");
    const int size = static_cast<int>(mPointSize * 10);
    const struct
    {
        FontGlyphType type;
        const char* format;
    } kinds[] = {{FontGlyphType::Grayscale, "%s_%d_%d_%d.png"}, {FontGlyphType::Color, "%s_%d_%d_%d_clr.png"}};
    for (const auto& kind : kinds)
    {
        const std::uint32_t count = mFontBitmapCachep->getNumBitmaps(kind.type);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            char name[512];
            std::snprintf(name, sizeof(name), kind.format, family.c_str(), size, static_cast<int>(mStyle),
                          static_cast<int>(i));
            dumpFontBitmap(mFontBitmapCachep->getImageRaw(kind.type, i), name);
        }
    }
}

bool dumpFontBitmap(const XeImageRaw* image_raw, const std::string& file_name)
{
    XePointer<XeImagePNG> png = new XeImagePNG;
    bool saved = image_raw && png->encode(image_raw, 0.f);
    if (saved)
    {
        saved = gDirectoryp && png->save(gDirectoryp->getExpandedFilename(Xe_PATH_LOGS, file_name));
    }
    if (saved)
    {
        XE_INFOS("Font") << "Successfully saved " << file_name;
    }
    else
    {
        XE_WARNS("Font") << "Failed to save " << file_name;
    }
    return saved;
}
