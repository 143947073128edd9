#include "xefontbitmapcache.h"

#include "xeimage.h"
#include "xeimagegl.h"
#include "xerender.h"
#include "xetexunit.h"

#include <epoxy/gl.h>

namespace
{
constexpr std::int32_t MIN_PAGE_SIZE = 2;
constexpr std::int32_t MAX_PAGE_SIZE = 512;
constexpr std::int32_t GLYPHS_PER_ROW = 20;

// A glyph page's own 2D texture (see xe_font_page_gl_create).
class XeFontPageGL final : public XeImageGL
{
public:
    std::uint32_t mTexName = 0;

protected:
    ~XeFontPageGL() override { xe_font_page_gl_destroy(this); }
};

// Pixel layout of a page: grey pages keep coverage in their second
// component and are sampled as white with that alpha.
void page_formats(const XeImageRaw* raw, GLint& internal_format, GLenum& format)
{
    if (raw->getComponents() == 2)
    {
        internal_format = GL_RG8;
        format = GL_RG;
    }
    else
    {
        internal_format = GL_RGBA8;
        format = GL_RGBA;
    }
}

// Binds the page on texture unit 0 through the unit, so that the unit's
// record of what it holds stays true.
void bind_page(std::uint32_t name)
{
    XeTexUnit* unit = gGL.getTexUnit(0);
    unit->activate();
    unit->bindManual(XeTexUnit::TEX_2D, name, false);
}

void upload_pixels(const XeImageRaw* raw, bool create)
{
    GLint internal_format = GL_RGBA8;
    GLenum format = GL_RGBA;
    page_formats(raw, internal_format, format);
    GLint old_alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    XeSharedMutexReadLock lock(&raw->mDataMutex);
    const std::uint8_t* pixels = raw->hasInvalidBuffer() ? nullptr : raw->getData();
    if (create)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, internal_format, raw->getWidth(), raw->getHeight(), 0, format,
                     GL_UNSIGNED_BYTE, pixels);
    }
    else if (pixels)
    {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, raw->getWidth(), raw->getHeight(), format, GL_UNSIGNED_BYTE,
                        pixels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, old_alignment);
}
} // namespace

XeFontBitmapCache::XeFontBitmapCache() = default;

XeFontBitmapCache::~XeFontBitmapCache()
{
    releasePages();
}

std::int32_t XeFontBitmapCache::pageSizeFor(std::int32_t max_char_width)
{
    const std::int64_t wanted = static_cast<std::int64_t>(GLYPHS_PER_ROW) * max_char_width;
    std::int32_t size = MIN_PAGE_SIZE;
    while (size < wanted && size < MAX_PAGE_SIZE)
    {
        size *= 2;
    }
    return size;
}

void XeFontBitmapCache::releasePages()
{
    // GL images first: each refers to the raw page of its index.
    for (auto& pages : mImageGLVec)
    {
        pages.clear();
    }
    for (auto& pages : mImageRawVec)
    {
        pages.clear();
    }
    mCurrentOffsetX = {1, 1};
    mCurrentOffsetY = {1, 1};
}

void XeFontBitmapCache::init(std::int32_t max_char_width, std::int32_t max_char_height)
{
    releasePages();
    ++mCacheGeneration;
    mMaxCharWidth = max_char_width;
    mMaxCharHeight = max_char_height;
    mBitmapWidth = mBitmapHeight = pageSizeFor(max_char_width);
}

void XeFontBitmapCache::reset()
{
    releasePages();
    mBitmapWidth = mBitmapHeight = 0;
    ++mCacheGeneration;
}

bool XeFontBitmapCache::nextOpenPos(std::int32_t width, std::int32_t& pos_x, std::int32_t& pos_y,
                                    FontGlyphType bitmap_type, std::uint32_t& bitmap_num)
{
    const auto type = static_cast<std::uint32_t>(bitmap_type);
    if (type >= BITMAP_TYPE_COUNT)
    {
        return false;
    }
    std::int32_t& x = mCurrentOffsetX[type];
    std::int32_t& y = mCurrentOffsetY[type];
    bool new_page = mImageRawVec[type].empty();
    if (!new_page && x + width + 1 > mBitmapWidth)
    {
        if (y + 2 * (mMaxCharHeight + 1) <= mBitmapHeight)
        {
            x = 1;
            y += mMaxCharHeight + 1;
        }
        else
        {
            new_page = true;
        }
    }
    if (new_page)
    {
        mBitmapWidth = mBitmapHeight = pageSizeFor(mMaxCharWidth);
        const bool grey = bitmap_type == FontGlyphType::Grayscale;
        XePointer<XeImageRaw> raw = new XeImageRaw(static_cast<std::uint16_t>(mBitmapWidth),
                                                   static_cast<std::uint16_t>(mBitmapHeight), grey ? 2 : 4);
        if (grey)
        {
            raw->clear(255, 0, 0, 255);
        }
        mImageRawVec[type].push_back(raw);
        mImageGLVec[type].push_back(xe_font_page_gl_create(raw.get()));
        x = 1;
        y = 1;
    }
    pos_x = x;
    pos_y = y;
    bitmap_num = static_cast<std::uint32_t>(mImageRawVec[type].size() - 1);
    x += width + 1;
    ++mCacheGeneration;
    return true;
}

void XeFontBitmapCache::destroyGL()
{
    for (auto& pages : mImageGLVec)
    {
        for (auto& page : pages)
        {
            xe_font_page_gl_destroy(page.get());
        }
    }
}

XeImageGL* XeFontBitmapCache::getImageGL(FontGlyphType bitmap_type, std::uint32_t bitmap_num) const
{
    const auto type = static_cast<std::uint32_t>(bitmap_type);
    if (type >= BITMAP_TYPE_COUNT || bitmap_num >= mImageGLVec[type].size())
    {
        return nullptr;
    }
    return mImageGLVec[type][bitmap_num].get();
}

XeImageRaw* XeFontBitmapCache::getImageRaw(FontGlyphType bitmap_type, std::uint32_t bitmap_num) const
{
    const auto type = static_cast<std::uint32_t>(bitmap_type);
    if (type >= BITMAP_TYPE_COUNT || bitmap_num >= mImageRawVec[type].size())
    {
        return nullptr;
    }
    return mImageRawVec[type][bitmap_num].get();
}

std::uint32_t XeFontBitmapCache::getNumBitmaps(FontGlyphType bitmap_type) const
{
    const auto type = static_cast<std::uint32_t>(bitmap_type);
    return type < BITMAP_TYPE_COUNT ? static_cast<std::uint32_t>(mImageRawVec[type].size()) : 0;
}

XePointer<XeImageGL> xe_font_page_gl_create(const XeImageRaw* raw)
{
    XePointer<XeFontPageGL> page = new XeFontPageGL;
    glGenTextures(1, &page->mTexName);
    bind_page(page->mTexName);
    upload_pixels(raw, true);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (raw->getComponents() == 2)
    {
        // White with the coverage as alpha, as a luminance-alpha texture.
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    return XePointer<XeImageGL>(page.get());
}

void xe_font_page_gl_upload(XeImageGL* image, const XeImageRaw* raw)
{
    auto* page = static_cast<XeFontPageGL*>(image);
    if (!page || !raw || page->mTexName == 0)
    {
        return;
    }
    bind_page(page->mTexName);
    upload_pixels(raw, false);
}

void xe_font_page_gl_destroy(XeImageGL* image)
{
    auto* page = static_cast<XeFontPageGL*>(image);
    if (!page || page->mTexName == 0)
    {
        return;
    }
    // A unit still holding the name would skip binding a later texture that
    // GL gives the same name.
    for (std::uint32_t i = 0; i < XeRender::MAX_TEXTURE_UNITS; ++i)
    {
        XeTexUnit* unit = gGL.getTexUnit(i);
        if (unit->getCurrTexture() == page->mTexName)
        {
            unit->unbind(unit->getCurrType() == XeTexUnit::TEX_NONE ? XeTexUnit::TEX_2D : unit->getCurrType());
        }
    }
    glDeleteTextures(1, &page->mTexName);
    page->mTexName = 0;
}

std::uint32_t xe_font_page_gl_name(const XeImageGL* image)
{
    const auto* page = static_cast<const XeFontPageGL*>(image);
    return page ? page->mTexName : 0;
}
