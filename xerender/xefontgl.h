#pragma once

// A drawable font: a descriptor and a FreeType face shared by reference
// between fonts built from the same face. So far the part the font
// registry needs: loading faces, the glyph-page calls it forwards, the
// resolution statics and the font folders. Text layout and drawing come
// later: render lays a string out on one line with the glyph advances and
// kerning and draws it, without shadows, underline or ellipses.

#include "xefontdescriptor.h"
#include "xefontfreetype.h"
#include "xecolor4.h"
#include "xepointer.h"
#include "xeunicode.h"

#include <array>
#include <cstdint>
#include <string>

class XeFontGL
{
public:
    enum StyleFlags : std::uint8_t
    {
        NORMAL = 0,
        BOLD = 1,
        ITALIC = 2,
        UNDERLINE = 4,
    };

    enum HAlign : std::uint8_t
    {
        LEFT = 0,
        RIGHT = 1,
        HCENTER = 2,
    };
    enum VAlign : std::uint8_t
    {
        TOP = 3,
        VCENTER = 4,
        BASELINE = 5,
        BOTTOM = 6,
    };
    enum ShadowType : std::uint8_t
    {
        NO_SHADOW = 0,
        DROP_SHADOW = 1,
        DROP_SHADOW_SOFT = 2,
    };

    XeFontGL() = default;
    ~XeFontGL() = default;
    XeFontGL(const XeFontGL&) = delete;
    XeFontGL& operator=(const XeFontGL&) = delete;

    // Both create the font's face when it has none and forward to it.
    bool loadFace(const std::string& filename, float point_size, float vert_dpi, float horz_dpi, bool is_fallback,
                  std::int32_t face_n);
    std::int32_t getNumFaces(const std::string& filename);
    // The grey glyphs of the printable ASCII range, 32 to 126.
    void generateASCIIglyphs();
    // Rebuilds the face at sVertDPI and sHorizDPI.
    void reset();
    void destroyGL();
    void dumpTextures();
    std::uint32_t getCacheGeneration() const;

    // Draws up to max_chars characters of wstr from begin_offset that fit in
    // max_pixels; the number drawn. right_x receives the right edge. With
    // sDisplayFont off, the text length and nothing drawn.
    std::int32_t render(const XeWString& wstr, std::int32_t begin_offset, float x, float y, const XeColor4& color,
                        HAlign halign = LEFT, VAlign valign = BASELINE, std::uint8_t style = NORMAL,
                        ShadowType shadow = NO_SHADOW, std::int32_t max_chars = INT32_MAX,
                        std::int32_t max_pixels = INT32_MAX, float* right_x = nullptr, bool use_ellipses = false,
                        bool use_color = true) const;

    const XeFontDescriptor& getFontDesc() const { return mFontDescriptor; }
    void setFontDesc(const XeFontDescriptor& desc) { mFontDescriptor = desc; }
    XeFontFreetype* getFontFreetype() const { return mFontFreetype.get(); }
    void setFontFreetype(const XePointer<XeFontFreetype>& face) { mFontFreetype = face; }

    // The application's "fonts" folder, ending in "/"; "./fonts/" without an
    // application folder.
    static std::string getFontPathLocal();
    // The system's folder of TrueType fonts, ending in "/".
    static std::string getFontPathSystem();
    // "BOLD", "ITALIC" and "UNDERLINE" anywhere in the text (case matters).
    static std::uint8_t getStyleFromString(const std::string& style);

    static float sVertDPI;
    static float sHorizDPI;
    static float sScaleX;
    static float sScaleY;
    static bool sDisplayFont;
    static std::uint32_t sResolutionGeneration;
    static std::array<std::int32_t, 2> sTextOrigin;
    static float sTextDepth;
    // The application folder; empty when none is set.
    static std::string sAppDir;

private:
    XeFontDescriptor mFontDescriptor;
    XePointer<XeFontFreetype> mFontFreetype;
};
