#include "xefontregistry.h"

#include "xedir.h"
#include "xefontgl.h"
#include "xewindow.h"
#include "xexmlnode.h"

#include <algorithm>
#include <bit>
#include <memory>

namespace
{
std::string attribute_string(XeXMLNode* node, const char* name)
{
    std::string value;
    node->getAttributeString(name, value);
    return value;
}

// Number of style bits two styles share.
int shared_bits(std::uint8_t a, std::uint8_t b)
{
    return std::popcount(static_cast<unsigned>(a & b));
}

bool has_file(const font_file_name_vec_t& files, const std::string& name)
{
    return std::any_of(files.begin(), files.end(), [&](const XeFontFileName& f) { return f.mFileName == name; });
}

// Adds a template's files (and nested "os" blocks for this platform) in
// document order. The XML parser bounds the nesting depth.
void read_template_files(XeXMLNode* parent, XeFontDescriptor& desc)
{
    for (XeXMLNodePtr child = parent->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        const std::string tag = child->getNameText();
        if (tag == "file")
        {
            const std::string file_name = child->getContentText();
            const std::string functor = attribute_string(child.get(), "functor");
            bool collection = false;
            if (child->getAttributeBool("load_collection", collection) && collection)
            {
                desc.addFontCollectionFile(file_name, functor);
            }
            desc.addFileName(file_name, functor);
        }
        else if (tag == "os" && attribute_string(child.get(), "name") == XeFontRegistry::PLATFORM_NAME)
        {
            read_template_files(child.get(), desc);
        }
    }
}

font_file_name_vec_t joined(const font_file_name_vec_t& first, const font_file_name_vec_t& second)
{
    font_file_name_vec_t all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}
} // namespace

XeFontRegistry::XeFontRegistry(bool create_gl_textures, float size_adjustment)
    : mUltimateFallbackList(XeWindow::getPlatformFallbackFonts()), mCreateGLTextures(create_gl_textures),
      mFontSizeAdjustment(size_adjustment)
{
}

XeFontRegistry::~XeFontRegistry()
{
    for (auto& [desc, font] : mFontMap)
    {
        delete font;
    }
    mFontMap.clear();
    mFontSizes.clear();
    mUltimateFallbackList.clear();
}

bool XeFontRegistry::parseFontInfo(const std::string& xml_filename)
{
    XeXMLNodePtr root;
    const bool parsed = XeXMLNode::parseFile(xml_filename, root);
    if (!parsed || root.isNull() || std::string(root->getNameText()) != "fonts")
    {
        XE_WARNS() << "Bad font info file: " << xml_filename;
        return false;
    }
    for (XeXMLNodePtr child = root->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        const std::string tag = child->getNameText();
        if (tag == "font")
        {
            XeFontDescriptor desc(attribute_string(child.get(), "name"), XeFontDescriptor::TEMPLATE_SIZE,
                                  XeFontGL::getStyleFromString(attribute_string(child.get(), "font_style")));
            read_template_files(child.get(), desc);
            addTemplate(desc);
        }
        else if (tag == "font_size")
        {
            std::string name;
            float size = 0.f;
            if (child->getAttributeString("name", name) && child->getAttributeF32("size", size))
            {
                mFontSizes[name] = size + mFontSizeAdjustment;
            }
        }
    }
    return true;
}

void XeFontRegistry::addTemplate(const XeFontDescriptor& desc)
{
    const XeFontDescriptor* existing = getMatchingFontDesc(desc);
    if (!existing)
    {
        mFontMap.emplace(desc.normalize(), nullptr);
        return;
    }
    // A later file's files go first.
    XeFontDescriptor merged = *existing;
    merged.setFileNames(joined(desc.getFileNames(), existing->getFileNames()));
    merged.setFontCollectionFiles(joined(desc.getFontCollectionFiles(), existing->getFontCollectionFiles()));
    mFontMap.erase(*existing);
    mFontMap.emplace(merged, nullptr);
}

const XeFontDescriptor* XeFontRegistry::getMatchingFontDesc(const XeFontDescriptor& desc) const
{
    const auto found = mFontMap.find(desc.normalize());
    return found != mFontMap.end() ? &found->first : nullptr;
}

const XeFontDescriptor* XeFontRegistry::getClosestFontTemplate(const XeFontDescriptor& desc) const
{
    if (const XeFontDescriptor* exact = getMatchingFontDesc(desc))
    {
        return exact;
    }
    const XeFontDescriptor norm = desc.normalize();
    const XeFontDescriptor* best = nullptr;
    for (const auto& [key, font] : mFontMap)
    {
        if (!key.isTemplate() || key.getName() != norm.getName() || (key.getStyle() & ~norm.getStyle()) != 0)
        {
            continue;
        }
        if (!best || shared_bits(key.getStyle(), norm.getStyle()) > shared_bits(best->getStyle(), norm.getStyle()))
        {
            best = &key;
        }
    }
    return best;
}

bool XeFontRegistry::getFontSize(const std::string& name, float& size) const
{
    const auto found = mFontSizes.find(name);
    if (found == mFontSizes.end())
    {
        return false;
    }
    size = found->second;
    return true;
}

XeFontGL* XeFontRegistry::getFont(const XeFontDescriptor& desc)
{
    const auto found = mFontMap.find(desc);
    if (found != mFontMap.end())
    {
        return found->second;
    }
    XeFontGL* font = createFont(desc);
    if (!font)
    {
        XE_WARNS() << "getFont failed, name " << desc.getName() << " style=[" << static_cast<int>(desc.getStyle())
                   << "]" << " size=[" << desc.getSize() << "]";
        return nullptr;
    }
    font->generateASCIIglyphs();
    return font;
}

std::vector<std::string> XeFontRegistry::searchFolders() const
{
    std::vector<std::string> folders = {XeFontGL::getFontPathLocal(), XeFontGL::getFontPathSystem()};
    if (gDirectoryp)
    {
        folders.push_back(gDirectoryp->getExpandedFilename(Xe_PATH_USER_SETTINGS, "fonts", ""));
    }
    return folders;
}

XeFontGL* XeFontRegistry::createFont(const XeFontDescriptor& desc)
{
    const XeFontDescriptor norm = desc.normalize();
    float point_size = 0.f;
    if (!getFontSize(norm.getSize(), point_size))
    {
        XE_WARNS() << "createFont unrecognized size " << norm.getSize();
        return nullptr;
    }
    XE_INFOS() << "createFont " << norm.getName() << " size " << norm.getSize() << " style "
               << static_cast<int>(norm.getStyle());

    XeFontDescriptor template_request = norm;
    template_request.setSize(XeFontDescriptor::TEMPLATE_SIZE);
    const XeFontDescriptor* match = getClosestFontTemplate(template_request);
    if (!match)
    {
        XE_WARNS() << "createFont failed, no template found for " << norm.getName() << " style ["
                   << static_cast<int>(norm.getStyle()) << "]";
        return nullptr;
    }

    XeFontDescriptor nearest = *match;
    nearest.setSize(norm.getSize());
    const auto existing = mFontMap.find(nearest);
    if (existing != mFontMap.end() && existing->second)
    {
        XE_INFOS() << "-- matching font exists: " << nearest.getName() << " size " << nearest.getSize() << " style "
                   << static_cast<int>(nearest.getStyle());
        auto* shared = new XeFontGL;
        shared->setFontDesc(desc);
        shared->setFontFreetype(existing->second->getFontFreetype());
        mFontMap[desc] = shared;
        return shared;
    }

    font_file_name_vec_t files = match->getFileNames();
    font_file_name_vec_t collections = match->getFontCollectionFiles();
    if (const XeFontDescriptor* fallback = getMatchingFontDesc(XeFontDescriptor("default", "TEMPLATE", 0)))
    {
        files = joined(files, fallback->getFileNames());
        collections = joined(collections, fallback->getFontCollectionFiles());
    }
    for (const std::string& name : mUltimateFallbackList)
    {
        files.emplace_back(name, char_functor_t());
    }
    if (files.empty())
    {
        XE_WARNS() << "createFont failed, no file names specified";
        return nullptr;
    }

    const std::vector<std::string> folders = searchFolders();
    std::unique_ptr<XeFontGL> result;
    for (const XeFontFileName& file : files)
    {
        const bool collection = has_file(collections, file.mFileName);
        const bool is_fallback = result != nullptr || !mCreateGLTextures;
        bool loaded = false;
        for (const std::string& folder : folders)
        {
            const std::string path = folder + file.mFileName;
            std::int32_t faces = 1;
            if (collection)
            {
                faces = XeFontGL().getNumFaces(path);
            }
            for (std::int32_t i = 0; i < faces; ++i)
            {
                auto font = std::make_unique<XeFontGL>();
                if (!font->loadFace(path, point_size, XeFontGL::sVertDPI, XeFontGL::sHorizDPI, is_fallback, i))
                {
                    continue;
                }
                loaded = true;
                if (!result)
                {
                    result = std::move(font);
                }
                else
                {
                    result->getFontFreetype()->addFallbackFont(font->getFontFreetype(), file.mCharFunctor);
                }
            }
            if (loaded)
            {
                break;
            }
        }
        if (!loaded)
        {
            XE_INFOS_ONCE("XeFontRegistry") << "Couldn't load font " << file.mFileName;
        }
    }
    if (!result)
    {
        XE_WARNS() << "createFont failed in some way";
        mFontMap[desc] = nullptr;
        return nullptr;
    }
    result->setFontDesc(desc);
    XeFontGL* font = result.release();
    mFontMap[desc] = font;
    return font;
}

void XeFontRegistry::forEachFont(void (XeFontGL::*operation)())
{
    for (auto& [desc, font] : mFontMap)
    {
        if (font)
        {
            (font->*operation)();
        }
    }
}

void XeFontRegistry::reset()
{
    forEachFont(&XeFontGL::reset);
}

void XeFontRegistry::destroyGL()
{
    forEachFont(&XeFontGL::destroyGL);
}

void XeFontRegistry::dumpTextures()
{
    forEachFont(&XeFontGL::dumpTextures);
}

void XeFontRegistry::dump() const
{
    XE_INFOS() << "XeFontRegistry dump: ";
    for (const auto& [name, size] : mFontSizes)
    {
        XE_INFOS() << "Size: " << name << " => " << size;
    }
    for (const auto& [desc, font] : mFontMap)
    {
        XE_INFOS() << "Font: name=" << desc.getName() << " style=[" << static_cast<int>(desc.getStyle()) << "]"
                   << " size=[" << desc.getSize() << "]" << " fileNames=";
        for (const XeFontFileName& file : desc.getFileNames())
        {
            XE_INFOS() << "  file: " << file.mFileName;
        }
    }
}
