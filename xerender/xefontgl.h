#pragma once

// A drawable font: a descriptor (family, size name, style) bound to a
// FreeType face whose glyph bitmaps live on the GL pages of the face's
// bitmap cache. Fonts built from the same face share it by reference.
//
// The class side holds the screen resolution and UI scale all text is laid
// out with, the font registry that owns every font, the standard fonts the
// UI asks for by name, and where font files are looked for. Font metrics and
// glyph bitmaps are in scaled pixels; callers speak in unscaled pixels.
//
// Measuring walks the characters with kerning and rounds the pen to whole
// pixels after each glyph, so glyphs land on pixel boundaries. Drawing puts
// the same glyphs as textured quads into a per-thread batch of 30 quads and
// sends it through the immediate-mode renderer. Everything runs on the main
// thread.

#include "xecolor4.h"
#include "xefontdescriptor.h"
#include "xefontfreetype.h"
#include "xepointer.h"
#include "xerect.h"
#include "xeunicode.h"
#include "xevector2.h"
#include "xevector4a.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class XeFontRegistry;

class XeFontGL
{
public:
    XE_LOG_CLASS(XeFontGL);

    enum StyleFlags : std::uint8_t
    {
        NORMAL = 0,
        BOLD = 1,
        ITALIC = 2,
        UNDERLINE = 4,
    };

    enum HAlign : std::uint8_t
    {
        ALIGN_LEFT = 0,
        ALIGN_RIGHT = 1,
        ALIGN_CENTER = 2,
    };
    enum VAlign : std::uint8_t
    {
        VALIGN_TOP = 3,
        VALIGN_CENTER = 4,
        VALIGN_BASELINE = 5,
        VALIGN_BOTTOM = 6,
    };
    enum ShadowType : std::uint8_t
    {
        SHADOW_NONE = 0,
        SHADOW_DROP = 1,
        SHADOW_SOFT = 2,
    };
    enum EWordWrapStyle : std::uint8_t
    {
        WRAP_WORD_ONLY = 0,
        WRAP_WORD_IF_POSSIBLE = 1,
        WRAP_ANYWHERE = 2,
    };

    // No pixel limit.
    static constexpr std::int32_t NO_PIXEL_LIMIT = 2147483647;

    XeFontGL() = default;
    ~XeFontGL() = default;
    XeFontGL(const XeFontGL&) = delete;
    XeFontGL& operator=(const XeFontGL&) = delete;

    // ---- Class side ----
    // Stores the resolution (floor(dpi x scale)) and the application folder,
    // then resets the registry's fonts in place or, the first time, creates
    // the registry and reads the first font definition file that parses.
    static void initClass(float screen_dpi, float x_scale, float y_scale, const std::string& app_dir,
                          const std::string& xml_filename, float size_adjustment, bool create_gl_textures);
    // Deletes the registry and every font, and forgets the standard fonts.
    static void cleanupClass();
    static void destroyAllGL();
    static void dumpAllTextures();
    static void dumpFonts();

    // The application's "fonts" folder ending in "/"; empty without an
    // application folder.
    static std::string getFontPathLocal();
    // The system fonts folder ending in the delimiter: "SystemRoot"/fonts/
    // when that variable is set, else sSystemFontsDir; empty (warned) when
    // neither gives one.
    static std::string getFontPathSystem();

    // The registry's font for a descriptor; null without a registry.
    static XeFontGL* getFont(const XeFontDescriptor& desc);
    static XeFontGL* getFontSansSerifSmall();
    static XeFontGL* getFontSansSerifSmallBold();
    static XeFontGL* getFontSansSerifSmallItalic();
    static XeFontGL* getFontSansSerif();
    static XeFontGL* getFontSansSerifBold();
    static XeFontGL* getFontSansSerifLarge();
    static XeFontGL* getFontSansSerifHuge();
    static XeFontGL* getFontMonospace();
    static XeFontGL* getFontScripting();
    static XeFontGL* getFontCascadia();
    static XeFontGL* getFontLektonCode();
    static XeFontGL* getFontEmojiSmall();
    static XeFontGL* getFontEmojiMedium();
    static XeFontGL* getFontEmojiLarge();
    static XeFontGL* getFontEmojiHuge();
    static XeFontGL* getFontDefault();
    // A standard font by its UI name (case matters); null for other names.
    static XeFontGL* getFontByName(const std::string& name);
    // True when every font initClass looks up exists.
    static bool loadDefaultFonts();
    static void loadCommonFonts();

    static std::string nameFromStyle(std::uint8_t style);
    // "BOLD", "ITALIC" and "UNDERLINE" anywhere in the text (case matters).
    static std::uint8_t getStyleFromString(const std::string& style);
    // "left", "right", "center"; anything else is left.
    static HAlign hAlignFromName(const std::string& name);

    static XeFontRegistry* getRegistry() { return sFontRegistry.get(); }

    // ---- Per font ----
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
    std::int32_t getLineHeight() const;
    float getDescenderHeight() const;
    float getAscenderHeight() const;

    // ---- Measuring ----
    // Widths in unscaled pixels of max_chars characters from begin_offset
    // (up to a 0 character); without no_padding the last glyph's ink past
    // its advance counts too. The integer forms round half up.
    std::int32_t getWidth(const std::string& utf8text) const;
    std::int32_t getWidth(const std::string& utf8text, std::int32_t begin_offset, std::int32_t max_chars) const;
    std::int32_t getWidth(const char32_t* wchars, std::int32_t begin_offset = 0,
                          std::int32_t max_chars = NO_PIXEL_LIMIT, bool no_padding = false) const;
    float getWidthF32(const std::string& utf8text) const;
    float getWidthF32(const std::string& utf8text, std::int32_t begin_offset, std::int32_t max_chars) const;
    float getWidthF32(const char32_t* wchars, std::int32_t begin_offset = 0, std::int32_t max_chars = NO_PIXEL_LIMIT,
                      bool no_padding = false) const;
    // The number of characters from begin_offset left of target_x: with
    // round those whose middles lie at or left of it, else those whose
    // right edges do; never past max_pixels or max_chars.
    std::int32_t charFromPixelOffset(const char32_t* wchars, std::int32_t begin_offset, float target_x,
                                     float max_pixels = static_cast<float>(NO_PIXEL_LIMIT),
                                     std::int32_t max_chars = NO_PIXEL_LIMIT, bool round = true) const;
    // The first position from which the text up to start_pos fits in
    // max_pixels.
    std::int32_t firstDrawableChar(const char32_t* wchars, float max_pixels, std::int32_t text_len,
                                   std::int32_t start_pos = NO_PIXEL_LIMIT,
                                   std::int32_t max_chars = NO_PIXEL_LIMIT) const;
    // How many characters fit in max_pixels, cut at a word start as the
    // wrap style says.
    std::int32_t maxDrawableChars(const char32_t* wchars, float max_pixels, std::int32_t max_chars = NO_PIXEL_LIMIT,
                                  EWordWrapStyle end_on_word_boundary = WRAP_ANYWHERE) const;

    // ---- Drawing ----
    // Draws up to max_chars characters (-1: no limit) of wstr from
    // begin_offset that fit in max_pixels; the number drawn. right_x
    // receives the pen's end. With sDisplayFont off, the text length and
    // nothing drawn.
    std::int32_t render(const XeWString& wstr, std::int32_t begin_offset, float x, float y, const XeColor4& color,
                        HAlign halign = ALIGN_LEFT, VAlign valign = VALIGN_BASELINE, std::uint8_t style = NORMAL,
                        ShadowType shadow = SHADOW_NONE, std::int32_t max_chars = -1,
                        std::int32_t max_pixels = NO_PIXEL_LIMIT, float* right_x = nullptr, bool use_ellipses = false,
                        bool use_color = true) const;
    // x is the rectangle's left, y its top, middle or bottom by valign, and
    // its width the pixel limit.
    std::int32_t render(const XeWString& wstr, std::int32_t begin_offset, const XeRect& rect, const XeColor4& color,
                        HAlign halign = ALIGN_LEFT, VAlign valign = VALIGN_BASELINE, std::uint8_t style = NORMAL,
                        ShadowType shadow = SHADOW_NONE, std::int32_t max_chars = -1, float* right_x = nullptr,
                        bool use_ellipses = false, bool use_color = true) const;
    std::int32_t render(const XeWString& wstr, std::int32_t begin_offset, const XeRectf& rect, const XeColor4& color,
                        HAlign halign = ALIGN_LEFT, VAlign valign = VALIGN_BASELINE, std::uint8_t style = NORMAL,
                        ShadowType shadow = SHADOW_NONE, std::int32_t max_chars = -1, float* right_x = nullptr,
                        bool use_ellipses = false, bool use_color = true) const;
    std::int32_t renderUTF8(const std::string& text, std::int32_t begin_offset, float x, float y,
                            const XeColor4& color, HAlign halign = ALIGN_LEFT, VAlign valign = VALIGN_BASELINE,
                            std::uint8_t style = NORMAL, ShadowType shadow = SHADOW_NONE, std::int32_t max_chars = -1,
                            std::int32_t max_pixels = NO_PIXEL_LIMIT, float* right_x = nullptr,
                            bool use_ellipses = false, bool use_color = true) const;
    std::int32_t renderUTF8Unbounded(const std::string& text, std::int32_t begin_offset, std::int32_t x,
                                     std::int32_t y, const XeColor4& color, HAlign halign = ALIGN_LEFT,
                                     VAlign valign = VALIGN_BASELINE, std::uint8_t style = NORMAL,
                                     ShadowType shadow = SHADOW_NONE) const;

    const XeFontDescriptor& getFontDesc() const { return mFontDescriptor; }
    void setFontDesc(const XeFontDescriptor& desc) { mFontDescriptor = desc; }
    std::string getName() const { return mFontDescriptor.getName(); }
    std::string getSize() const { return mFontDescriptor.getSize(); }
    XeFontFreetype* getFontFreetype() const { return mFontFreetype.get(); }
    void setFontFreetype(const XePointer<XeFontFreetype>& face) { mFontFreetype = face; }

    static float sVertDPI;
    static float sHorizDPI;
    static float sScaleX;
    static float sScaleY;
    static bool sDisplayFont;
    static std::uint32_t sResolutionGeneration;
    // The UI origin and depth text is drawn relative to.
    static std::array<std::int32_t, 2> sTextOrigin;
    static float sTextDepth;
    // Drop and soft shadows; the UI sets it from its "ColorDropShadow".
    static XeColor4 sShadowColor;
    // The application folder; empty when none is set.
    static std::string sAppDir;
    // The system fonts folder when "SystemRoot" is unset, ending in "/"; the
    // viewer window may set it from its settings.
    static std::string sSystemFontsDir;

private:
    struct GlyphQuad;
    void drawGlyph(const GlyphQuad& quad) const;
    const XeFontGlyphInfo* glyphOf(char32_t wch, FontGlyphType type) const;

    static std::unique_ptr<XeFontRegistry> sFontRegistry;

    XeFontDescriptor mFontDescriptor;
    XePointer<XeFontFreetype> mFontFreetype;
};

// The per-thread batch of glyph quads that render fills: up to 30 quads of
// six vertices each, sent to the renderer as one pre-transformed batch.
class XeFontGlyphBatch
{
public:
    static constexpr std::uint32_t MAX_QUADS = 30;
    static constexpr std::uint32_t VERTICES_PER_QUAD = 6;
    static constexpr std::uint32_t MAX_VERTICES = MAX_QUADS * VERTICES_PER_QUAD;

    // The calling thread's batch.
    static XeFontGlyphBatch& forThread();

    std::uint32_t getQuadCount() const { return mQuads; }
    bool hasRoomFor(std::uint32_t quads) const { return mQuads + quads <= MAX_QUADS; }
    // Adds a quad: screen rectangle and texture rectangle as left, top,
    // right, bottom. False, with nothing added, when the batch is full.
    bool addQuad(const std::array<float, 4>& screen, const std::array<float, 4>& uv, const XeColor4U& color);
    // Sends the quads as triangles (an empty batch too) and empties it.
    void draw();
    // The most quads the batch ever held.
    std::uint32_t getPeakQuads() const { return mPeakQuads; }

private:
    std::array<XeVector4a, MAX_VERTICES> mPositions{};
    std::array<XeVector2, MAX_VERTICES> mTexCoords{};
    std::array<XeColor4U, MAX_VERTICES> mColors{};
    std::uint32_t mQuads = 0;
    std::uint32_t mPeakQuads = 0;
};
