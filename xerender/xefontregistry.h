#pragma once

// The process's font registry. fonts.xml files declare font templates (a
// family and a style with an ordered list of font files) and named sizes in
// points; a request (family, size name, style) is normalised, its size and
// closest template looked up, and an XeFontGL built whose main face is the
// first loadable file and whose fallbacks are every other loadable file,
// then those of the "default" template. Fonts are cached under the
// descriptor asked for, failures included.

#include "xefontdescriptor.h"

#include <map>
#include <string>
#include <vector>

class XeFontGL;

class XeFontRegistry
{
public:
    XE_LOG_CLASS(XeFontRegistry);

    XeFontRegistry(bool create_gl_textures, float size_adjustment);
    ~XeFontRegistry();
    XeFontRegistry(const XeFontRegistry&) = delete;
    XeFontRegistry& operator=(const XeFontRegistry&) = delete;

    // Reads one fonts.xml file into the templates and sizes; false (with a
    // warning) when it cannot be parsed or its root is not "fonts".
    bool parseFontInfo(const std::string& xml_filename);
    // The cached or newly built font; null on failure. A descriptor whose
    // building failed for want of loadable files is not tried again.
    XeFontGL* getFont(const XeFontDescriptor& desc);
    XeFontGL* createFont(const XeFontDescriptor& desc);

    // The key equal to the descriptor's normalised form, or null.
    const XeFontDescriptor* getMatchingFontDesc(const XeFontDescriptor& desc) const;
    // The template of the request's family whose style is the largest
    // subset of the requested one; null when there is none.
    const XeFontDescriptor* getClosestFontTemplate(const XeFontDescriptor& desc) const;

    void reset();
    void destroyGL();
    void dumpTextures();
    void dump() const;

    // The point size of a size name; false when it is unknown.
    bool getFontSize(const std::string& name, float& size) const;
    const std::map<XeFontDescriptor, XeFontGL*>& getFontMap() const { return mFontMap; }

    // Name of this platform in fonts.xml "os" elements.
    static constexpr char PLATFORM_NAME[] = "Linux";

private:
    void addTemplate(const XeFontDescriptor& desc);
    std::vector<std::string> searchFolders() const;
    // Calls the operation on every built font.
    void forEachFont(void (XeFontGL::*operation)());

    std::map<XeFontDescriptor, XeFontGL*> mFontMap;
    std::map<std::string, float> mFontSizes;
    std::vector<std::string> mUltimateFallbackList;
    bool mCreateGLTextures;
    float mFontSizeAdjustment;
};
