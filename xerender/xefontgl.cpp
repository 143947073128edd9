#include "xefontgl.h"

#include "xecolor3.h"
#include "xecolor4u.h"
#include "xedir.h"
#include "xefontregistry.h"
#include "xerender.h"
#include "xestringutil.h"
#include "xetexunit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <utility>

float XeFontGL::sVertDPI = 96.f;
float XeFontGL::sHorizDPI = 96.f;
float XeFontGL::sScaleX = 1.f;
float XeFontGL::sScaleY = 1.f;
bool XeFontGL::sDisplayFont = true;
std::uint32_t XeFontGL::sResolutionGeneration = 0;
std::string XeFontGL::sAppDir;
std::string XeFontGL::sSystemFontsDir = "/usr/share/fonts/truetype/";
std::array<std::int32_t, 2> XeFontGL::sTextOrigin = {0, 0};
float XeFontGL::sTextDepth = 0.f;
XeColor4 XeFontGL::sShadowColor(0.f, 0.f, 0.f, 1.f);
std::unique_ptr<XeFontRegistry> XeFontGL::sFontRegistry;

namespace
{
// Shadows fade in between these lightnesses of the text colour: dark text
// gets none, light text the full shadow.
constexpr float MIN_SHADOW_LIGHTNESS = 0.35f;
constexpr float FULL_SHADOW_LIGHTNESS = 0.6f;
// Each of the five soft-shadow copies carries this share of the alpha.
constexpr float SOFT_SHADOW_SHARE = 0.3f;

float round_half_up(float value)
{
    return std::floor(value + 0.5f);
}

// A pixel count that fits 32 bits: huge limits (an unscaled limit times the
// UI scale, a float rectangle) saturate instead of overflowing.
std::int32_t to_pixels(double value)
{
    if (!(value > -2147483648.0))
    {
        return value != value ? 0 : INT32_MIN;
    }
    return value >= 2147483647.0 ? INT32_MAX : static_cast<std::int32_t>(value);
}

// The standard fonts, each looked up once per registry.
struct StandardFont
{
    const char* mFamily;
    const char* mSize;
    std::uint8_t mStyle;
    bool mLookedUp = false;
    XeFontGL* mFont = nullptr;
};

enum StandardIndex : std::size_t
{
    SANS_SMALL,
    SANS_SMALL_BOLD,
    SANS_SMALL_ITALIC,
    SANS,
    SANS_BOLD,
    SANS_LARGE,
    SANS_HUGE,
    MONOSPACE,
    SCRIPTING,
    CASCADIA,
    LEKTON_CODE,
    EMOJI_SMALL,
    EMOJI_MEDIUM,
    EMOJI_LARGE,
    EMOJI_HUGE,
    STANDARD_COUNT
};

std::array<StandardFont, STANDARD_COUNT>& standard_fonts()
{
    static std::array<StandardFont, STANDARD_COUNT> fonts = {{
        {"SansSerif", "Small", XeFontGL::NORMAL},
        {"SansSerif", "Small", XeFontGL::BOLD},
        {"SansSerif", "Small", XeFontGL::ITALIC},
        {"SansSerif", "Medium", XeFontGL::NORMAL},
        {"SansSerif", "Medium", XeFontGL::BOLD},
        {"SansSerif", "Large", XeFontGL::NORMAL},
        {"SansSerif", "Huge", XeFontGL::NORMAL},
        {"Monospace", "Monospace", XeFontGL::NORMAL},
        {"Scripting", "Scripting", XeFontGL::NORMAL},
        {"Cascadia", "Cascadia", XeFontGL::NORMAL},
        {"LektonCode", "LektonCode", XeFontGL::NORMAL},
        {"Emoji", "Small", XeFontGL::NORMAL},
        {"Emoji", "Medium", XeFontGL::NORMAL},
        {"Emoji", "Large", XeFontGL::NORMAL},
        {"Emoji", "Huge", XeFontGL::NORMAL},
    }};
    return fonts;
}

XeFontGL* standard_font(StandardIndex index)
{
    StandardFont& entry = standard_fonts()[index];
    if (!entry.mLookedUp && XeFontGL::getRegistry())
    {
        entry.mFont = XeFontGL::getFont(XeFontDescriptor(entry.mFamily, entry.mSize, entry.mStyle));
        entry.mLookedUp = true;
    }
    return entry.mFont;
}

// The fonts the UI needs from the start.
constexpr std::array<XeFontGL* (*)(), 9> DEFAULT_FONT_GETTERS = {
    &XeFontGL::getFontSansSerifSmall, &XeFontGL::getFontSansSerif,     &XeFontGL::getFontSansSerifLarge,
    &XeFontGL::getFontSansSerifHuge,  &XeFontGL::getFontSansSerifBold, &XeFontGL::getFontMonospace,
    &XeFontGL::getFontScripting,      &XeFontGL::getFontCascadia,      &XeFontGL::getFontLektonCode,
};

bool is_space(char32_t wch)
{
    return XeStringUtilBaseImpl::code_point_is_space(static_cast<std::uint32_t>(wch));
}

// Characters that each make a word of their own when wrapping: the CJK
// ideographs and syllables.
bool is_individual(char32_t wch)
{
    return (wch >= 0x2E80 && wch <= 0x9FFF) || (wch >= 0xAC00 && wch <= 0xD7A0) || (wch >= 0xF900 && wch <= 0xFA60);
}

// Punctuation stays with the character before it: ASCII marks, general
// punctuation, CJK symbols and the full-width marks.
bool is_punct(char32_t wch)
{
    if (wch < 0x80)
    {
        return std::iswpunct(static_cast<wint_t>(wch)) != 0;
    }
    return (wch >= 0x2000 && wch <= 0x206F) || (wch >= 0x3000 && wch <= 0x303F) || (wch >= 0xFF01 && wch <= 0xFF0F) ||
           (wch >= 0xFF1A && wch <= 0xFF20) || (wch >= 0xFF3B && wch <= 0xFF40) || (wch >= 0xFF5B && wch <= 0xFF65);
}

float overhang_after(const XeFontGlyphInfo* glyph, float advance, float overhang)
{
    const float ink = glyph ? static_cast<float>(glyph->mXBearing + glyph->mWidth) - advance : 0.f;
    return std::max(0.f, std::max(ink, overhang - advance));
}

// A rectangle moved by whole pixels (x right, y up).
std::array<float, 4> moved(const std::array<float, 4>& rect, float dx, float dy)
{
    return {rect[0] + dx, rect[1] + dy, rect[2] + dx, rect[3] + dy};
}

XeColor4U with_alpha(const XeColor4& color, float alpha)
{
    XeColor4U out = toColor4U(color);
    out.a = static_cast<std::uint8_t>(std::clamp(alpha, 0.f, 255.f));
    return out;
}
} // namespace

// ---------------------------------------------------------------------------
// Class side

void XeFontGL::initClass(float screen_dpi, float x_scale, float y_scale, const std::string& app_dir,
                         const std::string& xml_filename, float size_adjustment, bool create_gl_textures)
{
    sVertDPI = std::floor(screen_dpi * y_scale);
    sHorizDPI = std::floor(screen_dpi * x_scale);
    sScaleX = x_scale;
    sScaleY = y_scale;
    sAppDir = app_dir;
    XE_INFOS() << "Loading " << xml_filename;

    if (sFontRegistry)
    {
        sFontRegistry->reset();
    }
    else
    {
        sFontRegistry = std::make_unique<XeFontRegistry>(create_gl_textures, size_adjustment);
        bool parsed = false;
        if (gDirectoryp)
        {
            const std::string candidates[] = {
                gDirectoryp->getExpandedFilename(Xe_PATH_FONTS, xml_filename),
                gDirectoryp->getExpandedFilename(Xe_PATH_USER_SETTINGS, "fonts", xml_filename),
            };
            for (const std::string& path : candidates)
            {
                // A missing file is expected here; only a present one that
                // does not parse deserves the registry's warning.
                if (gDirectoryp->fileExists(path) && sFontRegistry->parseFontInfo(path))
                {
                    parsed = true;
                    break;
                }
                XE_INFOS() << "Not found in " << path;
            }
        }
        if (!parsed)
        {
            const std::vector<std::string> skinned =
                gDirectoryp ? gDirectoryp->findSkinnedFilenames(XeDir::SUBDIR_XUI, "fonts.xml", XeDir::ALL_SKINS)
                            : std::vector<std::string>();
            if (skinned.empty())
            {
                XE_ERRS() << "No fonts.xml found: " << xml_filename;
            }
            for (const std::string& path : skinned)
            {
                // parseFontInfo warns "Bad font info file: " on failure.
                if (sFontRegistry->parseFontInfo(path))
                {
                    break;
                }
            }
        }
    }
    for (const auto getter : DEFAULT_FONT_GETTERS)
    {
        getter();
    }
}

void XeFontGL::cleanupClass()
{
    sFontRegistry.reset();
    // The cached standard fonts died with the registry; a later initClass
    // must look them up again.
    for (StandardFont& entry : standard_fonts())
    {
        entry.mLookedUp = false;
        entry.mFont = nullptr;
    }
}

void XeFontGL::destroyAllGL()
{
    if (sFontRegistry)
    {
        sFontRegistry->destroyGL();
    }
}

void XeFontGL::dumpAllTextures()
{
    if (sFontRegistry)
    {
        sFontRegistry->dumpTextures();
    }
}

void XeFontGL::dumpFonts()
{
    if (sFontRegistry)
    {
        sFontRegistry->dump();
    }
}

std::string XeFontGL::getFontPathLocal()
{
    return sAppDir.empty() ? std::string() : sAppDir + "/fonts/";
}

std::string XeFontGL::getFontPathSystem()
{
    const char* root = std::getenv("SystemRoot");
    if (root && *root)
    {
        const std::string path = std::string(root) + "/fonts/";
        XE_INFOS() << "from SystemRoot: " << path;
        return path;
    }
    if (!sSystemFontsDir.empty())
    {
        return sSystemFontsDir.back() == '/' ? sSystemFontsDir : sSystemFontsDir + "/";
    }
    XE_WARNS() << "Could not determine system fonts path";
    return std::string();
}

XeFontGL* XeFontGL::getFont(const XeFontDescriptor& desc)
{
    return sFontRegistry ? sFontRegistry->getFont(desc) : nullptr;
}

XeFontGL* XeFontGL::getFontSansSerifSmall() { return standard_font(SANS_SMALL); }
XeFontGL* XeFontGL::getFontSansSerifSmallBold() { return standard_font(SANS_SMALL_BOLD); }
XeFontGL* XeFontGL::getFontSansSerifSmallItalic() { return standard_font(SANS_SMALL_ITALIC); }
XeFontGL* XeFontGL::getFontSansSerif() { return standard_font(SANS); }
XeFontGL* XeFontGL::getFontSansSerifBold() { return standard_font(SANS_BOLD); }
XeFontGL* XeFontGL::getFontSansSerifLarge() { return standard_font(SANS_LARGE); }
XeFontGL* XeFontGL::getFontSansSerifHuge() { return standard_font(SANS_HUGE); }
XeFontGL* XeFontGL::getFontMonospace() { return standard_font(MONOSPACE); }
XeFontGL* XeFontGL::getFontScripting() { return standard_font(SCRIPTING); }
XeFontGL* XeFontGL::getFontCascadia() { return standard_font(CASCADIA); }
XeFontGL* XeFontGL::getFontLektonCode() { return standard_font(LEKTON_CODE); }
XeFontGL* XeFontGL::getFontEmojiSmall() { return standard_font(EMOJI_SMALL); }
XeFontGL* XeFontGL::getFontEmojiMedium() { return standard_font(EMOJI_MEDIUM); }
XeFontGL* XeFontGL::getFontEmojiLarge() { return standard_font(EMOJI_LARGE); }
XeFontGL* XeFontGL::getFontEmojiHuge() { return standard_font(EMOJI_HUGE); }
XeFontGL* XeFontGL::getFontDefault() { return getFontSansSerif(); }

XeFontGL* XeFontGL::getFontByName(const std::string& name)
{
    static const std::pair<const char*, XeFontGL* (*)()> BY_NAME[] = {
        {"SANSSERIF", &getFontSansSerif},   {"SANSSERIF_SMALL", &getFontSansSerifSmall},
        {"SANSSERIF_BIG", &getFontSansSerifLarge}, {"SMALL", &getFontMonospace},
        {"OCRA", &getFontMonospace},        {"Monospace", &getFontMonospace},
        {"Scripting", &getFontScripting},   {"LektonCode", &getFontLektonCode},
        {"Cascadia", &getFontCascadia},
    };
    for (const auto& [key, getter] : BY_NAME)
    {
        if (name == key)
        {
            return getter();
        }
    }
    return nullptr;
}

bool XeFontGL::loadDefaultFonts()
{
    bool all = true;
    for (const auto getter : DEFAULT_FONT_GETTERS)
    {
        all = getter() != nullptr && all;
    }
    return all;
}

void XeFontGL::loadCommonFonts()
{
    getFont(XeFontDescriptor("SansSerif", "Small", BOLD));
    getFont(XeFontDescriptor("SansSerif", "Large", BOLD));
    getFont(XeFontDescriptor("SansSerif", "Huge", BOLD));
    getFont(XeFontDescriptor("Monospace", "Medium", NORMAL));
}

std::string XeFontGL::nameFromStyle(std::uint8_t style)
{
    if (style == NORMAL)
    {
        return "|NORMAL";
    }
    std::string name;
    if (style & BOLD)
    {
        name += "|BOLD";
    }
    if (style & ITALIC)
    {
        name += "|ITALIC";
    }
    if (style & UNDERLINE)
    {
        name += "|UNDERLINE";
    }
    return name;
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

XeFontGL::HAlign XeFontGL::hAlignFromName(const std::string& name)
{
    if (name == "right")
    {
        return ALIGN_RIGHT;
    }
    if (name == "center")
    {
        return ALIGN_CENTER;
    }
    return ALIGN_LEFT;
}

// ---------------------------------------------------------------------------
// Per font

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

std::int32_t XeFontGL::getLineHeight() const
{
    if (!mFontFreetype)
    {
        return 0;
    }
    return static_cast<std::int32_t>(std::ceil(mFontFreetype->getAscenderHeight() / sScaleY) +
                                     std::ceil(mFontFreetype->getDescenderHeight() / sScaleY));
}

float XeFontGL::getDescenderHeight() const
{
    return mFontFreetype ? mFontFreetype->getDescenderHeight() / sScaleY : 0.f;
}

float XeFontGL::getAscenderHeight() const
{
    return mFontFreetype ? mFontFreetype->getAscenderHeight() / sScaleY : 0.f;
}

const XeFontGlyphInfo* XeFontGL::glyphOf(char32_t wch, FontGlyphType type) const
{
    return mFontFreetype ? mFontFreetype->getGlyphInfo(wch, type) : nullptr;
}

// ---------------------------------------------------------------------------
// Measuring

std::int32_t XeFontGL::getWidth(const std::string& utf8text) const
{
    return static_cast<std::int32_t>(round_half_up(getWidthF32(utf8text)));
}

std::int32_t XeFontGL::getWidth(const std::string& utf8text, std::int32_t begin_offset, std::int32_t max_chars) const
{
    return static_cast<std::int32_t>(round_half_up(getWidthF32(utf8text, begin_offset, max_chars)));
}

std::int32_t XeFontGL::getWidth(const char32_t* wchars, std::int32_t begin_offset, std::int32_t max_chars,
                                bool no_padding) const
{
    return static_cast<std::int32_t>(round_half_up(getWidthF32(wchars, begin_offset, max_chars, no_padding)));
}

float XeFontGL::getWidthF32(const std::string& utf8text) const
{
    const XeWString text = utf8_to_wstring(utf8text);
    return getWidthF32(text.c_str(), 0, NO_PIXEL_LIMIT);
}

float XeFontGL::getWidthF32(const std::string& utf8text, std::int32_t begin_offset, std::int32_t max_chars) const
{
    const XeWString text = utf8_to_wstring(utf8text);
    // An offset past the end measures nothing rather than reading past it.
    if (begin_offset < 0 || static_cast<std::size_t>(begin_offset) > text.size())
    {
        return 0.f;
    }
    return getWidthF32(text.c_str(), begin_offset, max_chars);
}

float XeFontGL::getWidthF32(const char32_t* wchars, std::int32_t begin_offset, std::int32_t max_chars,
                            bool no_padding) const
{
    if (!wchars || !mFontFreetype || begin_offset < 0 || max_chars <= 0)
    {
        return 0.f;
    }
    // 64-bit so that the default "no limit" count cannot overflow.
    const std::int64_t end = static_cast<std::int64_t>(begin_offset) + max_chars;
    float cur_x = 0.f;
    float overhang = 0.f;
    const XeFontGlyphInfo* next_glyph = nullptr;
    for (std::int64_t i = begin_offset; i < end && wchars[i] != 0; ++i)
    {
        const XeFontGlyphInfo* glyph = next_glyph ? next_glyph : glyphOf(wchars[i], FontGlyphType::Unspecified);
        next_glyph = nullptr;
        const float advance = mFontFreetype->getXAdvance(glyph);
        if (!no_padding)
        {
            overhang = overhang_after(glyph, advance, overhang);
        }
        cur_x += advance;
        const char32_t next_char = wchars[i + 1];
        if (i + 1 < end && next_char != 0 && next_char < 255)
        {
            next_glyph = glyphOf(next_char, FontGlyphType::Unspecified);
            cur_x += mFontFreetype->getXKerning(glyph, next_glyph);
        }
        cur_x = round_half_up(cur_x);
    }
    if (!no_padding)
    {
        cur_x += overhang;
    }
    return cur_x / sScaleX;
}

std::int32_t XeFontGL::charFromPixelOffset(const char32_t* wchars, std::int32_t begin_offset, float target_x,
                                           float max_pixels, std::int32_t max_chars, bool round) const
{
    if (!wchars || !wchars[0] || max_chars <= 0 || begin_offset < 0 || !mFontFreetype)
    {
        return 0;
    }
    target_x *= sScaleX;
    max_pixels *= sScaleX;
    // The walk stops one short of max_chars.
    const std::int64_t end = static_cast<std::int64_t>(begin_offset) + max_chars - 1;
    float cur_x = 0.f;
    std::int32_t pos = 0;
    for (std::int64_t i = begin_offset; i < end && wchars[i] != 0; ++i)
    {
        const XeFontGlyphInfo* glyph = glyphOf(wchars[i], FontGlyphType::Unspecified);
        float advance = mFontFreetype->getXAdvance(glyph);
        if (target_x < cur_x + (round ? advance / 2.f : advance))
        {
            break;
        }
        if (max_pixels < cur_x + advance)
        {
            break;
        }
        ++pos;
        if (i + 1 < end && wchars[i + 1] != 0)
        {
            advance += mFontFreetype->getXKerning(glyph, glyphOf(wchars[i + 1], FontGlyphType::Unspecified));
        }
        cur_x = round_half_up(cur_x + advance);
    }
    return std::min(max_chars, pos);
}

std::int32_t XeFontGL::firstDrawableChar(const char32_t* wchars, float max_pixels, std::int32_t text_len,
                                         std::int32_t start_pos, std::int32_t max_chars) const
{
    if (!wchars || !wchars[0] || max_chars == 0 || text_len <= 0 || start_pos < 0 || !mFontFreetype)
    {
        return 0;
    }
    max_pixels *= sScaleX;
    const std::int32_t start = std::min(start_pos, text_len - 1);
    float total_width = 0.f;
    std::int32_t drawable = 0;
    for (std::int32_t i = start; i >= 0; --i)
    {
        const char32_t wch = wchars[i];
        const XeFontGlyphInfo* glyph = glyphOf(wch, FontGlyphType::Unspecified);
        // The last character needs only its ink, the others their advance.
        const float char_width = i == start ? (glyph ? static_cast<float>(glyph->mXBearing + glyph->mWidth) : 0.f)
                                            : mFontFreetype->getXAdvance(glyph);
        if (max_pixels < total_width + char_width)
        {
            break;
        }
        ++drawable;
        if (max_chars >= 0 && drawable >= max_chars)
        {
            break;
        }
        total_width += char_width;
        if (i > 0)
        {
            total_width += mFontFreetype->getXKerning(wchars[i - 1], wch);
        }
        total_width = round_half_up(total_width);
    }
    return drawable == 0 ? start : start - drawable + 1;
}

std::int32_t XeFontGL::maxDrawableChars(const char32_t* wchars, float max_pixels, std::int32_t max_chars,
                                        EWordWrapStyle end_on_word_boundary) const
{
    if (!wchars || !wchars[0] || max_chars <= 0 || !mFontFreetype)
    {
        return 0;
    }
    max_pixels *= sScaleX;
    bool clip = false;
    float cur_x = 0.f;
    float overhang = 0.f;
    std::int32_t start_of_last_word = 0;
    bool in_word = false;
    std::int32_t i = 0;
    while (i < max_chars && wchars[i] != 0)
    {
        const char32_t wch = wchars[i];
        if (in_word)
        {
            if (is_space(wch) && wch != 0x00A0)
            {
                in_word = false;
            }
            if (is_individual(wch))
            {
                // A CJK character is a word of its own unless punctuation
                // follows, which must not start a line.
                in_word = is_punct(wchars[i + 1]);
                if (!in_word)
                {
                    start_of_last_word = i;
                }
            }
        }
        else
        {
            start_of_last_word = i;
            if (!is_space(wch) || !is_individual(wch))
            {
                in_word = true;
            }
        }

        const XeFontGlyphInfo* glyph = glyphOf(wch, FontGlyphType::Unspecified);
        if (!glyph)
        {
            return 0;
        }
        const float advance = mFontFreetype->getXAdvance(glyph);
        overhang = overhang_after(glyph, advance, overhang);
        cur_x += advance;
        if (max_pixels < cur_x + overhang)
        {
            clip = true;
            break;
        }
        ++i;
        if (i < max_chars && wchars[i] != 0)
        {
            cur_x += mFontFreetype->getXKerning(glyph, glyphOf(wchars[i], FontGlyphType::Unspecified));
        }
        cur_x = round_half_up(cur_x);
    }
    if (clip)
    {
        if (end_on_word_boundary == WRAP_WORD_ONLY)
        {
            i = start_of_last_word;
        }
        else if (end_on_word_boundary == WRAP_WORD_IF_POSSIBLE && start_of_last_word != 0)
        {
            i = start_of_last_word;
        }
    }
    return i;
}

// ---------------------------------------------------------------------------
// Drawing

struct XeFontGL::GlyphQuad
{
    std::array<float, 4> mScreen;
    std::array<float, 4> mUV;
    XeColor4U mColor;
    XeColor4 mTextColor;
    std::uint8_t mStyle;
    ShadowType mShadow;
    float mShadowStrength;
};

namespace
{
// Quads a glyph takes in the batch for its style and shadow.
std::uint32_t quads_for(std::uint8_t style, XeFontGL::ShadowType shadow)
{
    if (style & XeFontGL::BOLD)
    {
        return 2;
    }
    return shadow == XeFontGL::SHADOW_SOFT ? 6 : shadow == XeFontGL::SHADOW_DROP ? 2 : 1;
}

// Sends the batch with the glyph page it was filled for bound: adding a
// glyph to a cache page binds that page on unit 0 behind our back.
void draw_batch(XeFontGlyphBatch& batch, XeImageGL* page)
{
    if (page && batch.getQuadCount() != 0)
    {
        gGL.getTexUnit(0)->bind(page);
    }
    batch.draw();
}
} // namespace

void XeFontGL::drawGlyph(const GlyphQuad& quad) const
{
    // Italic is not sheared: faces without an italic variant draw upright.
    XeFontGlyphBatch& batch = XeFontGlyphBatch::forThread();
    if (quad.mStyle & BOLD)
    {
        // A second copy one pixel right; bold glyphs get no shadow.
        batch.addQuad(quad.mScreen, quad.mUV, quad.mColor);
        batch.addQuad(moved(quad.mScreen, 1.f, 0.f), quad.mUV, quad.mColor);
        return;
    }
    const float text_alpha = static_cast<float>(toColor4U(quad.mTextColor).a);
    if (quad.mShadow == SHADOW_SOFT)
    {
        const XeColor4U shadow = with_alpha(sShadowColor, text_alpha * quad.mShadowStrength * SOFT_SHADOW_SHARE);
        static constexpr std::array<std::pair<float, float>, 5> OFFSETS = {
            {{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}, {0.f, -2.f}}};
        for (const auto& [dx, dy] : OFFSETS)
        {
            batch.addQuad(moved(quad.mScreen, dx, dy), quad.mUV, shadow);
        }
    }
    else if (quad.mShadow == SHADOW_DROP)
    {
        const XeColor4U shadow = with_alpha(sShadowColor, text_alpha * quad.mShadowStrength);
        batch.addQuad(moved(quad.mScreen, 1.f, -1.f), quad.mUV, shadow);
    }
    batch.addQuad(quad.mScreen, quad.mUV, quad.mColor);
}

std::int32_t XeFontGL::render(const XeWString& wstr, std::int32_t begin_offset, float x, float y,
                              const XeColor4& color, HAlign halign, VAlign valign, std::uint8_t style,
                              ShadowType shadow, std::int32_t max_chars, std::int32_t max_pixels, float* right_x,
                              bool use_ellipses, bool use_color) const
{
    if (!sDisplayFont)
    {
        return static_cast<std::int32_t>(wstr.length());
    }
    if (wstr.empty())
    {
        return 0;
    }
    if (!mFontFreetype || !mFontFreetype->hasFace())
    {
        XE_ERRS() << "Missing Glyph Info";
        return 0;
    }
    const auto text_len = static_cast<std::int32_t>(wstr.length());
    // Offsets outside the text draw nothing instead of reading past it.
    begin_offset = std::clamp(begin_offset, 0, text_len);

    XeTexUnit* unit0 = gGL.getTexUnit(0);
    unit0->enable(XeTexUnit::TEX_2D);
    std::int32_t scaled_max_pixels =
        max_pixels == NO_PIXEL_LIMIT ? max_pixels : to_pixels(std::ceil(static_cast<double>(max_pixels) * sScaleX));

    const auto style_to_add =
        static_cast<std::uint8_t>((style | mFontDescriptor.getStyle()) & ~mFontFreetype->getStyle());

    float shadow_strength = 0.f;
    if (shadow != SHADOW_NONE)
    {
        float hue = 0.f;
        float saturation = 0.f;
        float lightness = 0.f;
        XeColor3(color.r, color.g, color.b).getHSL(&hue, &saturation, &lightness);
        shadow_strength = std::clamp((lightness - MIN_SHADOW_LIGHTNESS) / (FULL_SHADOW_LIGHTNESS - MIN_SHADOW_LIGHTNESS),
                                     0.f, 1.f);
        if (lightness < MIN_SHADOW_LIGHTNESS)
        {
            shadow = SHADOW_NONE;
        }
    }

    gGL.pushUIMatrix();
    gGL.loadUIIdentity();
    const float origin_x = std::floor(static_cast<float>(sTextOrigin[0]) * sScaleX);
    const float origin_y = std::floor(static_cast<float>(sTextOrigin[1]) * sScaleY);
    gGL.translatef(0.f, 0.f, sTextDepth);

    std::int32_t length = text_len - begin_offset;
    if (max_chars >= 0)
    {
        length = std::min(length, max_chars);
    }

    gGL.setSceneBlendType(XeRender::SCENE_BLEND_ALPHA);
    float cur_x = x * sScaleX + origin_x;
    float cur_y = y * sScaleY + origin_y;

    const float ascender = mFontFreetype->getAscenderHeight();
    const float descender = mFontFreetype->getDescenderHeight();
    switch (valign)
    {
    case VALIGN_TOP:
        cur_y -= std::ceil(ascender);
        break;
    case VALIGN_CENTER:
        cur_y -= std::ceil((std::ceil(ascender) - std::ceil(descender)) / 2.f);
        break;
    case VALIGN_BOTTOM:
        cur_y += std::ceil(descender);
        break;
    default:
        break;
    }

    const auto text_width = [&](std::int32_t chars) {
        return static_cast<std::int32_t>(round_half_up(getWidthF32(wstr.c_str(), begin_offset, chars) * sScaleX));
    };
    if (halign != ALIGN_LEFT)
    {
        const std::int32_t width = std::min(scaled_max_pixels, text_width(length));
        cur_x -= static_cast<float>(halign == ALIGN_RIGHT ? width : width / 2);
    }
    const float start_x = round_half_up(cur_x);

    const XeFontBitmapCache* cache = mFontFreetype->getFontBitmapCache();
    const float inv_width = 1.f / static_cast<float>(std::max(1, cache->getBitmapWidth()));
    const float inv_height = 1.f / static_cast<float>(std::max(1, cache->getBitmapHeight()));

    bool draw_ellipses = false;
    if (use_ellipses && text_width(max_chars >= 0 ? max_chars : text_len - begin_offset) > scaled_max_pixels)
    {
        // Room for four dots, though three are drawn, so the text never
        // runs into them.
        const auto dots = static_cast<std::int32_t>(round_half_up(getWidthF32(U"....") * sScaleX));
        scaled_max_pixels = std::max(0, scaled_max_pixels - dots);
        draw_ellipses = true;
    }

    const XeColor4U text_color = toColor4U(color);
    const XeColor4U emoji_color(255, 255, 255, text_color.a);
    const FontGlyphType glyph_type = use_color ? FontGlyphType::Color : FontGlyphType::Grayscale;

    XeFontGlyphBatch& batch = XeFontGlyphBatch::forThread();
    std::pair<FontGlyphType, std::int32_t> bitmap_entry = {FontGlyphType::Unspecified, -1};
    XeImageGL* page = nullptr;
    const XeFontGlyphInfo* next_glyph = nullptr;
    std::int32_t chars_drawn = 0;
    const std::int32_t end = begin_offset + length;
    for (std::int32_t i = begin_offset; i < end; ++i)
    {
        const XeFontGlyphInfo* glyph = next_glyph ? next_glyph : glyphOf(wstr[i], glyph_type);
        next_glyph = nullptr;
        if (!glyph)
        {
            XE_WARNS_ONCE("XeFontGL") << "Missing Glyph Info";
            break;
        }
        const std::pair<FontGlyphType, std::int32_t> entry = {glyph->mBitmapType, glyph->mBitmapNum};
        if (entry != bitmap_entry)
        {
            if (batch.getQuadCount() != 0)
            {
                draw_batch(batch, page);
            }
            bitmap_entry = entry;
            page = cache->getImageGL(entry.first, static_cast<std::uint32_t>(entry.second));
            if (page)
            {
                unit0->bind(page);
            }
        }
        if (start_x + static_cast<float>(scaled_max_pixels) <
            cur_x + static_cast<float>(glyph->mXBearing + glyph->mWidth))
        {
            break;
        }

        GlyphQuad quad;
        quad.mUV = {static_cast<float>(glyph->mXBitmapOffset) * inv_width,
                    (static_cast<float>(glyph->mYBitmapOffset + glyph->mHeight) + 0.5f) * inv_height,
                    static_cast<float>(glyph->mXBitmapOffset + glyph->mWidth) * inv_width,
                    (static_cast<float>(glyph->mYBitmapOffset) - 0.5f) * inv_height};
        const float left = round_half_up(cur_x + static_cast<float>(glyph->mXBearing));
        const float top = round_half_up(cur_y + static_cast<float>(glyph->mYBearing));
        quad.mScreen = {left, top, left + static_cast<float>(glyph->mWidth), top - static_cast<float>(glyph->mHeight)};
        quad.mColor = bitmap_entry.first == FontGlyphType::Color ? emoji_color : text_color;
        quad.mTextColor = color;
        quad.mStyle = style_to_add;
        quad.mShadow = shadow;
        quad.mShadowStrength = shadow_strength;
        if (!batch.hasRoomFor(quads_for(style_to_add, shadow)))
        {
            draw_batch(batch, page);
        }
        drawGlyph(quad);
        ++chars_drawn;

        cur_x += glyph->mXAdvance;
        cur_y += glyph->mYAdvance;
        const char32_t next_char = i + 1 < text_len ? wstr[i + 1] : 0;
        if (next_char != 0 && next_char < 255)
        {
            next_glyph = glyphOf(next_char, glyph_type);
            cur_x += mFontFreetype->getXKerning(glyph, next_glyph);
        }
        cur_x = round_half_up(cur_x);
    }
    draw_batch(batch, page);

    if (right_x)
    {
        *right_x = (cur_x - origin_x) / sScaleX;
    }
    if (style_to_add & UNDERLINE)
    {
        const float descender_px = std::floor(descender);
        unit0->unbind(XeTexUnit::TEX_2D);
        gGL.begin(XeRender::LINES);
        gGL.vertex2f(start_x, cur_y - descender_px);
        gGL.vertex2f(cur_x, cur_y - descender_px);
        gGL.end();
    }
    if (draw_ellipses)
    {
        render(U"...", 0, (cur_x - origin_x) / sScaleX, y, color, ALIGN_LEFT, valign, style_to_add, shadow, -1,
               max_pixels, right_x, false, use_color);
    }
    gGL.popUIMatrix();
    return chars_drawn;
}

namespace
{
template <class T> float rect_y(const XeRectBase<T>& rect, XeFontGL::VAlign valign)
{
    if (valign == XeFontGL::VALIGN_TOP)
    {
        return static_cast<float>(rect.mTop);
    }
    if (valign == XeFontGL::VALIGN_CENTER)
    {
        return static_cast<float>((static_cast<double>(rect.mTop) + rect.mBottom) / 2.0);
    }
    return static_cast<float>(rect.mBottom);
}
} // namespace

std::int32_t XeFontGL::render(const XeWString& wstr, std::int32_t begin_offset, const XeRect& rect,
                              const XeColor4& color, HAlign halign, VAlign valign, std::uint8_t style,
                              ShadowType shadow, std::int32_t max_chars, float* right_x, bool use_ellipses,
                              bool use_color) const
{
    return render(wstr, begin_offset, static_cast<float>(rect.mLeft), rect_y(rect, valign), color, halign, valign,
                  style, shadow, max_chars, to_pixels(static_cast<double>(rect.mRight) - rect.mLeft), right_x,
                  use_ellipses, use_color);
}

std::int32_t XeFontGL::render(const XeWString& wstr, std::int32_t begin_offset, const XeRectf& rect,
                              const XeColor4& color, HAlign halign, VAlign valign, std::uint8_t style,
                              ShadowType shadow, std::int32_t max_chars, float* right_x, bool use_ellipses,
                              bool use_color) const
{
    return render(wstr, begin_offset, rect.mLeft, rect_y(rect, valign), color, halign, valign, style, shadow,
                  max_chars, to_pixels(static_cast<double>(rect.mRight) - rect.mLeft), right_x, use_ellipses,
                  use_color);
}

std::int32_t XeFontGL::renderUTF8(const std::string& text, std::int32_t begin_offset, float x, float y,
                                  const XeColor4& color, HAlign halign, VAlign valign, std::uint8_t style,
                                  ShadowType shadow, std::int32_t max_chars, std::int32_t max_pixels, float* right_x,
                                  bool use_ellipses, bool use_color) const
{
    return render(utf8_to_wstring(text), begin_offset, x, y, color, halign, valign, style, shadow, max_chars,
                  max_pixels, right_x, use_ellipses, use_color);
}

std::int32_t XeFontGL::renderUTF8Unbounded(const std::string& text, std::int32_t begin_offset, std::int32_t x,
                                           std::int32_t y, const XeColor4& color, HAlign halign, VAlign valign,
                                           std::uint8_t style, ShadowType shadow) const
{
    return renderUTF8(text, begin_offset, static_cast<float>(x), static_cast<float>(y), color, halign, valign, style,
                      shadow, -1, NO_PIXEL_LIMIT, nullptr, false, true);
}

// ---------------------------------------------------------------------------
// Glyph batch

XeFontGlyphBatch& XeFontGlyphBatch::forThread()
{
    thread_local XeFontGlyphBatch batch;
    return batch;
}

bool XeFontGlyphBatch::addQuad(const std::array<float, 4>& screen, const std::array<float, 4>& uv,
                               const XeColor4U& color)
{
    if (mQuads >= MAX_QUADS)
    {
        return false;
    }
    const auto [left, top, right, bottom] = screen;
    const auto [u_left, v_top, u_right, v_bottom] = uv;
    const std::array<std::pair<XeVector4a, XeVector2>, VERTICES_PER_QUAD> corners = {{
        {XeVector4a(right, top, 0.f, 0.f), XeVector2(u_right, v_top)},
        {XeVector4a(left, top, 0.f, 0.f), XeVector2(u_left, v_top)},
        {XeVector4a(left, bottom, 0.f, 0.f), XeVector2(u_left, v_bottom)},
        {XeVector4a(right, top, 0.f, 0.f), XeVector2(u_right, v_top)},
        {XeVector4a(left, bottom, 0.f, 0.f), XeVector2(u_left, v_bottom)},
        {XeVector4a(right, bottom, 0.f, 0.f), XeVector2(u_right, v_bottom)},
    }};
    std::uint32_t index = mQuads * VERTICES_PER_QUAD;
    for (const auto& [position, texcoord] : corners)
    {
        mPositions[index] = position;
        mTexCoords[index] = texcoord;
        mColors[index] = color;
        ++index;
    }
    ++mQuads;
    mPeakQuads = std::max(mPeakQuads, mQuads);
    return true;
}

void XeFontGlyphBatch::draw()
{
    gGL.begin(XeRender::TRIANGLES);
    gGL.vertexBatchPreTransformed(mPositions.data(), mTexCoords.data(), mColors.data(), mQuads * VERTICES_PER_QUAD);
    gGL.end();
    mQuads = 0;
}
