#pragma once

// One face of one font file at one point size and resolution, read through
// FreeType. The face rasterises glyphs on demand onto the pages of its own
// glyph bitmap cache, keeps a table of glyph records per character, answers
// kerning queries, and asks an ordered list of fallback faces for the
// characters it lacks. XeFontManager owns the process's FreeType library and
// installs the SVG colour-glyph hooks.

#include "xeerror.h"
#include "xefontbitmapcache.h"
#include "xepointer.h"
#include "xerefcount.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct FT_FaceRec_;
struct FT_StreamRec_;
class XeImageRaw;

// Tells a fallback face which characters it should be asked for first; may
// be empty.
using char_functor_t = std::function<bool(char32_t)>;

// One rasterised glyph and where it sits on its page.
struct XeFontGlyphInfo
{
    XeFontGlyphInfo(std::uint32_t index, FontGlyphType glyph_type) : mGlyphIndex(index), mGlyphType(glyph_type) {}

    std::uint32_t mGlyphIndex;
    // The type the record is filed under.
    FontGlyphType mGlyphType;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    float mXAdvance = 0.f;
    float mYAdvance = 0.f;
    std::int32_t mXBitmapOffset = 0;
    std::int32_t mYBitmapOffset = 0;
    std::int32_t mXBearing = 0;
    std::int32_t mYBearing = 0;
    // The type of the pixels FreeType produced.
    FontGlyphType mBitmapType = FontGlyphType::Unspecified;
    std::int32_t mBitmapNum = -1;
};

class XeFontManager
{
public:
    static void initClass();
    static void cleanupClass();
    static XeFontManager* getInstance() { return sInstance; }

    XeFontManager();
    ~XeFontManager();
    XeFontManager(const XeFontManager&) = delete;
    XeFontManager& operator=(const XeFontManager&) = delete;

private:
    static XeFontManager* sInstance;
};

class XeFontFreetype : public XeRefCount
{
public:
    XE_LOG_CLASS(XeFontFreetype);

    using fallback_font_t = std::pair<XePointer<XeFontFreetype>, char_functor_t>;
    using fallback_font_vector_t = std::vector<fallback_font_t>;

    XeFontFreetype();

    bool loadFace(const std::string& filename, float point_size, float vert_dpi, float horz_dpi, bool is_fallback,
                  std::int32_t face_n);
    // Faces in the file; 0 when it cannot be opened.
    std::int32_t getNumFaces(const std::string& filename);
    void addFallbackFont(const XePointer<XeFontFreetype>& fallback, const char_functor_t& functor);

    // The record of a character of a type (any type for Unspecified), added
    // when missing; null when no glyph could be made.
    XeFontGlyphInfo* getGlyphInfo(char32_t wch, FontGlyphType glyph_type);
    XeFontGlyphInfo* addGlyph(char32_t wch, FontGlyphType glyph_type);
    // Renders the glyph with fontp (this face or one of its fallbacks) and
    // stores it in this face's table and pages.
    XeFontGlyphInfo* addGlyphFromFont(const XeFontFreetype* fontp, char32_t wch, std::uint32_t glyph_index,
                                      FontGlyphType requested_type);
    void insertGlyphInfo(char32_t wch, XeFontGlyphInfo* gi);
    // Loads and renders a glyph into the face's glyph slot. False when
    // neither the glyph nor the missing-glyph shape could be loaded (warned
    // once); running out of memory is fatal.
    bool renderGlyph(FontGlyphType bitmap_type, std::uint32_t glyph_index, char32_t wch) const;

    float getXAdvance(const XeFontGlyphInfo* glyph) const;
    float getXKerning(char32_t char_left, char32_t char_right);
    float getXKerning(const XeFontGlyphInfo* left_glyph_info, const XeFontGlyphInfo* right_glyph_info) const;

    // Rebuilds the face and its glyphs at a new resolution.
    void reset(float vert_dpi, float horz_dpi);
    // Every page as "<family>_<size x 10>_<style>_<n>.png" ("..._clr.png"
    // for colour pages) in the logs folder.
    void dumpFontBitmaps() const;
    // Frees the GL textures of the glyph pages; the raw pages stay.
    void destroyGL() { mFontBitmapCachep->destroyGL(); }

    const std::string& getName() const { return mName; }
    std::uint8_t getStyle() const { return mStyle; }
    float getPointSize() const { return mPointSize; }
    float getAscenderHeight() const { return mAscender; }
    float getDescenderHeight() const { return mDescender; }
    float getLineHeight() const { return mLineHeight; }
    bool isFallback() const { return mIsFallback; }
    std::int32_t getFaceIndex() const { return mFaceIndex; }
    const XeFontBitmapCache* getFontBitmapCache() const { return mFontBitmapCachep.get(); }
    const fallback_font_vector_t& getFallbackFonts() const { return mFallbackFonts; }
    std::uint32_t getRenderGlyphCount() const { return mRenderGlyphCount; }
    std::size_t getGlyphInfoCount() const { return mCharGlyphInfoMap.size(); }
    bool hasFace() const { return mFTFace != nullptr; }
    // Glyph bitmaps of a face without outlines come at its nearest fixed
    // size and are scaled by this to the asked size; 1 otherwise.
    float getBitmapScale() const { return mBitmapScale; }
    // The glyph index of a character in this face; 0 when it has none.
    std::uint32_t getCharIndex(char32_t wch) const;

    // XeFontGL style bits.
    static constexpr std::uint8_t STYLE_BOLD = 1;
    static constexpr std::uint8_t STYLE_ITALIC = 2;

protected:
    ~XeFontFreetype() override;

private:
    std::int32_t ftOpenFace(const std::string& filename, std::int32_t face_n);
    void clearFontStreams();
    void unloadFace();
    void clearGlyphInfos();
    XeFontGlyphInfo* findGlyphInfo(char32_t wch, FontGlyphType glyph_type) const;
    // Writes the glyph in fontp's slot onto page (x, y) of its type.
    void copyGlyphBitmap(const XeFontFreetype* fontp, const XeFontGlyphInfo& gi) const;

    std::string mName;
    std::uint8_t mStyle = 0;
    float mPointSize = 0.f;
    float mAscender = 0.f;
    float mDescender = 0.f;
    float mLineHeight = 0.f;
    FT_FaceRec_* mFTFace = nullptr;
    std::int32_t mFaceIndex = 0;
    float mBitmapScale = 1.f;
    std::unique_ptr<std::ifstream> mFontStream;
    std::unique_ptr<FT_StreamRec_> mFTStream;
    bool mIsFallback = false;
    fallback_font_vector_t mFallbackFonts;
    std::unordered_multimap<char32_t, std::unique_ptr<XeFontGlyphInfo>> mCharGlyphInfoMap;
    std::unique_ptr<XeFontBitmapCache> mFontBitmapCachep;
    mutable std::uint32_t mRenderGlyphCount = 0;
};

// A glyph's pixels as rows of bytes, top row first: one byte per pixel
// (coverage) or four (red, green, blue, alpha).
struct XeGlyphPixels
{
    std::int32_t mWidth = 0;
    std::int32_t mRows = 0;
    std::int32_t mComponents = 1;
    std::vector<std::uint8_t> mBytes;
};

// A 1-bit bitmap, most significant bit first, to one byte per pixel: 255
// for a set bit, 0 for a clear one. pitch is the byte distance of rows.
XeGlyphPixels xe_font_expand_mono(const std::uint8_t* bits, std::int32_t width, std::int32_t rows,
                                  std::int32_t pitch);
// Area-averaged (or, when enlarging, nearest) resampling to a new size.
XeGlyphPixels xe_font_scale_pixels(const XeGlyphPixels& in, std::int32_t width, std::int32_t rows);

// Writes one raw page as a PNG file in the logs folder; true when saved.
bool dumpFontBitmap(const XeImageRaw* image_raw, const std::string& file_name);
