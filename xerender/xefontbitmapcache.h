#pragma once

// The glyph pages of one font face. Rasterised glyphs live on square pages,
// one set per bitmap type (grey coverage or colour), each page held as a raw
// image that the face writes into and as a GL image that text drawing
// samples. Room is handed out in reading order in page coordinates: left to
// right with one free column after each glyph, then the next row upwards.
// Every change advances a generation number, so cached text geometry can
// tell that the pages it refers to are gone.

#include "xepointer.h"

#include <array>
#include <cstdint>
#include <vector>

class XeImageGL;
class XeImageRaw;

// The kind of pixels a glyph was asked for or came out as. The first two
// are the bitmap types that have pages; Count is their number and never a
// glyph's type.
enum class FontGlyphType : std::uint32_t
{
    Grayscale = 0,
    Color = 1,
    Count = 2,
    Unspecified = 3,
};

class XeFontBitmapCache
{
public:
    static constexpr std::uint32_t BITMAP_TYPE_COUNT = static_cast<std::uint32_t>(FontGlyphType::Count);

    XeFontBitmapCache();
    ~XeFontBitmapCache();
    XeFontBitmapCache(const XeFontBitmapCache&) = delete;
    XeFontBitmapCache& operator=(const XeFontBitmapCache&) = delete;

    // Drops every page and sizes the next ones for the face's largest glyph.
    void init(std::int32_t max_char_width, std::int32_t max_char_height);
    // Reserves room for a glyph width pixels wide and up to the largest
    // glyph's height; gives its lower-left corner and its page number. A new
    // page is opened (and bound on texture unit 0) when the last one is
    // full. False, with nothing changed, for a type without pages.
    bool nextOpenPos(std::int32_t width, std::int32_t& pos_x, std::int32_t& pos_y, FontGlyphType bitmap_type,
                     std::uint32_t& bitmap_num);
    // Drops every page; the largest glyph size stays.
    void reset();
    // Frees the pages' GL textures; the raw pages stay.
    void destroyGL();

    // Null for a type without pages or a number out of range.
    XeImageGL* getImageGL(FontGlyphType bitmap_type, std::uint32_t bitmap_num) const;
    XeImageRaw* getImageRaw(FontGlyphType bitmap_type, std::uint32_t bitmap_num) const;
    std::uint32_t getNumBitmaps(FontGlyphType bitmap_type) const;

    std::uint32_t getCacheGeneration() const { return mCacheGeneration; }
    std::int32_t getBitmapWidth() const { return mBitmapWidth; }
    std::int32_t getBitmapHeight() const { return mBitmapHeight; }
    std::int32_t getMaxCharWidth() const { return mMaxCharWidth; }
    std::int32_t getMaxCharHeight() const { return mMaxCharHeight; }

    // Side of the square pages for a largest glyph width: the smallest power
    // of two from 2 that holds 20 such glyphs a row, at most 512.
    static std::int32_t pageSizeFor(std::int32_t max_char_width);

private:
    void releasePages();

    std::int32_t mBitmapWidth = 0;
    std::int32_t mBitmapHeight = 0;
    std::array<std::int32_t, BITMAP_TYPE_COUNT> mCurrentOffsetX = {1, 1};
    std::array<std::int32_t, BITMAP_TYPE_COUNT> mCurrentOffsetY = {1, 1};
    std::int32_t mMaxCharWidth = 0;
    std::int32_t mMaxCharHeight = 0;
    std::uint32_t mCacheGeneration = 0;
    std::array<std::vector<XePointer<XeImageRaw>>, BITMAP_TYPE_COUNT> mImageRawVec;
    std::array<std::vector<XePointer<XeImageGL>>, BITMAP_TYPE_COUNT> mImageGLVec;
};

// The GL side of a glyph page, on the GL image class.
//
// A new GL image holding a texture of the raw page's size and contents,
// bound on texture unit 0 with nearest-neighbour filtering.
XePointer<XeImageGL> xe_font_page_gl_create(const XeImageRaw* raw);
// Uploads the whole raw page into the page's texture.
void xe_font_page_gl_upload(XeImageGL* image, const XeImageRaw* raw);
// Frees the page's texture; the image object stays (name 0 afterwards).
void xe_font_page_gl_destroy(XeImageGL* image);
// The page's GL texture name; 0 when it has none.
std::uint32_t xe_font_page_gl_name(const XeImageGL* image);
