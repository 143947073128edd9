#pragma once

// The key of a font: family name, size name and style bits, with the font
// files a template lists. Requests are normalised before templates are
// looked up, so "SansSerifBold" with no size asks for family "SansSerif",
// size "Medium", style BOLD.

#include "xefontfreetype.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One font file of a template, with the characters it is asked for first
// when it serves as a fallback face.
struct XeFontFileName
{
    XeFontFileName(const std::string& file_name, const char_functor_t& char_functor)
        : mFileName(file_name), mCharFunctor(char_functor)
    {
    }

    std::string mFileName;
    char_functor_t mCharFunctor;
};

using font_file_name_vec_t = std::vector<XeFontFileName>;

// The functors fonts.xml files may name: "is_emoji".
const std::map<std::string, char_functor_t>& font_char_functors();

class XeFontDescriptor
{
public:
    static constexpr char TEMPLATE_SIZE[] = "TEMPLATE";

    XeFontDescriptor() = default;
    XeFontDescriptor(const std::string& name, const std::string& size, std::uint8_t style);

    // The canonical form every template look-up uses (see the .cpp).
    XeFontDescriptor normalize() const;
    // Unknown or empty functor names give an empty functor.
    void addFileName(const std::string& file_name, const std::string& functor_name);
    void addFontCollectionFile(const std::string& file_name, const std::string& functor_name);
    bool isTemplate() const { return mSize == TEMPLATE_SIZE; }

    const std::string& getName() const { return mName; }
    void setName(const std::string& name) { mName = name; }
    const std::string& getSize() const { return mSize; }
    void setSize(const std::string& size) { mSize = size; }
    std::uint8_t getStyle() const { return mStyle; }
    void setStyle(std::uint8_t style) { mStyle = style; }
    const font_file_name_vec_t& getFileNames() const { return mFileNames; }
    void setFileNames(const font_file_name_vec_t& names) { mFileNames = names; }
    const font_file_name_vec_t& getFontCollectionFiles() const { return mFontCollectionFiles; }
    void setFontCollectionFiles(const font_file_name_vec_t& names) { mFontCollectionFiles = names; }

    // By name, then style, then size; the file lists take no part.
    bool operator<(const XeFontDescriptor& other) const;
    bool operator==(const XeFontDescriptor& other) const;

private:
    std::string mName;
    std::string mSize;
    font_file_name_vec_t mFileNames;
    font_file_name_vec_t mFontCollectionFiles;
    std::uint8_t mStyle = 0;
};
