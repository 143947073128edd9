#pragma once

// A drawable font: a descriptor and a FreeType face shared by reference
// between fonts built from the same face. So far the part the font
// registry needs: loading faces, the glyph-page calls it forwards, the
// resolution statics and the font folders. Text layout and drawing come
// later.

#include "xefontdescriptor.h"
#include "xefontfreetype.h"
#include "xepointer.h"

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
    // The application folder; empty when none is set.
    static std::string sAppDir;

private:
    XeFontDescriptor mFontDescriptor;
    XePointer<XeFontFreetype> mFontFreetype;
};
