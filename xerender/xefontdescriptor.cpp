#include "xefontdescriptor.h"

#include "xeunicode.h"

#include <tuple>

namespace
{
// Removes the first occurrence of word from text; true when there was one.
bool remove_word(std::string& text, const std::string& word)
{
    const std::size_t at = text.find(word);
    if (at == std::string::npos)
    {
        return false;
    }
    text.erase(at, word.size());
    return true;
}

char_functor_t functor_named(const std::string& name)
{
    const auto& functors = font_char_functors();
    const auto found = functors.find(name);
    return found != functors.end() ? found->second : char_functor_t();
}
} // namespace

const std::map<std::string, char_functor_t>& font_char_functors()
{
    static const std::map<std::string, char_functor_t> functors = {
        {"is_emoji", [](char32_t wch) { return is_emoji(wch); }},
    };
    return functors;
}

XeFontDescriptor::XeFontDescriptor(const std::string& name, const std::string& size, std::uint8_t style)
    : mName(name), mSize(size), mStyle(style)
{
}

XeFontDescriptor XeFontDescriptor::normalize() const
{
    std::string name = mName;
    std::string size = mSize;
    // Underline is drawn, not a face of its own.
    std::uint8_t style = mStyle & (XeFontFreetype::STYLE_BOLD | XeFontFreetype::STYLE_ITALIC);

    // Size words in the name win over the given size; a later word over an
    // earlier one.
    static const std::pair<const char*, const char*> size_words[] = {
        {"Small", "Small"}, {"Big", "Large"}, {"Medium", "Medium"}, {"Large", "Large"}, {"Huge", "Huge"}};
    for (const auto& [word, size_name] : size_words)
    {
        if (remove_word(name, word))
        {
            size = size_name;
        }
    }
    // Families that are their own size.
    for (const char* family : {"Monospace", "Scripting", "Cascadia", "LektonCode"})
    {
        if (size.empty() && name.find(family) != std::string::npos)
        {
            size = family;
        }
    }
    if (size.empty())
    {
        size = "Medium";
    }
    if (remove_word(name, "Bold"))
    {
        style |= XeFontFreetype::STYLE_BOLD;
    }
    if (remove_word(name, "Italic"))
    {
        style |= XeFontFreetype::STYLE_ITALIC;
    }
    XeFontDescriptor normalized(name, size, style);
    normalized.mFileNames = mFileNames;
    normalized.mFontCollectionFiles = mFontCollectionFiles;
    return normalized;
}

void XeFontDescriptor::addFileName(const std::string& file_name, const std::string& functor_name)
{
    mFileNames.emplace_back(file_name, functor_named(functor_name));
}

void XeFontDescriptor::addFontCollectionFile(const std::string& file_name, const std::string& functor_name)
{
    mFontCollectionFiles.emplace_back(file_name, functor_named(functor_name));
}

bool XeFontDescriptor::operator<(const XeFontDescriptor& other) const
{
    return std::tie(mName, mStyle, mSize) < std::tie(other.mName, other.mStyle, other.mSize);
}

bool XeFontDescriptor::operator==(const XeFontDescriptor& other) const
{
    return mName == other.mName && mStyle == other.mStyle && mSize == other.mSize;
}
