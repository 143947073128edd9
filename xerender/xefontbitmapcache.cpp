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

// A raw page as the GL image sees it; the page is read under its lock by
// the callers.
class PageView final : public XeImageGLRaw
{
public:
    explicit PageView(const XeImageRaw& raw) : mRaw(raw) {}
    std::uint16_t getWidth() const override { return mRaw.getWidth(); }
    std::uint16_t getHeight() const override { return mRaw.getHeight(); }
    std::int8_t getComponents() const override { return mRaw.getComponents(); }
    const std::uint8_t* getData() const override { return mRaw.getData(); }
    bool hasInvalidBuffer() const override { return mRaw.hasInvalidBuffer(); }
    // Pages are only ever uploaded, never read back into.
    std::uint8_t* allocateDataSized(std::uint16_t, std::uint16_t, std::int8_t, std::int32_t) override
    {
        return nullptr;
    }
    void deleteData() override {}
    void lockExclusive() override {}
    void unlockExclusive() override {}

private:
    const XeImageRaw& mRaw;
};

// Rows of odd byte widths: pages are packed without row padding.
class UnpackAlignment
{
public:
    UnpackAlignment()
    {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &mOld);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~UnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, mOld); }
    UnpackAlignment(const UnpackAlignment&) = delete;
    UnpackAlignment& operator=(const UnpackAlignment&) = delete;

private:
    GLint mOld = 4;
};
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
    // GL images first: each refers to the raw page of its index. Their
    // textures go through the page call so no unit keeps a stale name.
    for (auto& pages : mImageGLVec)
    {
        for (auto& page : pages)
        {
            xe_font_page_gl_destroy(page.get());
        }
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
    XePointer<XeImageGL> page = new XeImageGL(raw->getWidth(), raw->getHeight(),
                                              static_cast<std::uint8_t>(raw->getComponents()), false, false);
    GLint internal_format = GL_RGBA8;
    GLenum format = GL_RGBA;
    page_formats(raw, internal_format, format);
    // Glyph pages need no alpha verdict or pick mask; saying so first also
    // keeps the format from being analysed.
    page->setNeedsAlphaAndPickMask(false);
    page->setExplicitFormat(internal_format, format);
    page->setAddressMode(XeTexUnit::ADDRESS_CLAMP);
    page->setFilteringOption(XeTexUnit::FILTER_POINT);
    {
        const UnpackAlignment alignment;
        XeSharedMutexReadLock lock(&raw->mDataMutex);
        const PageView view(*raw);
        page->createGLTexture(0, &view);
    }
    XeTexUnit* unit = gGL.getTexUnit(0);
    unit->activate();
    unit->bind(page.get());
    if (raw->getComponents() == 2)
    {
        // White with the coverage as alpha, as a luminance-alpha texture.
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    return page;
}

void xe_font_page_gl_upload(XeImageGL* image, const XeImageRaw* raw)
{
    if (!image || !raw || image->getTexName() == 0)
    {
        return;
    }
    const UnpackAlignment alignment;
    XeSharedMutexReadLock lock(&raw->mDataMutex);
    if (raw->hasInvalidBuffer() || !raw->getData())
    {
        return;
    }
    XeTexUnit* unit = gGL.getTexUnit(0);
    unit->activate();
    image->setSubImage(raw->getData(), raw->getWidth(), raw->getHeight(), 0, 0, raw->getWidth(), raw->getHeight());
}

void xe_font_page_gl_destroy(XeImageGL* image)
{
    if (!image || image->getTexName() == 0)
    {
        return;
    }
    // A unit still holding the name would skip binding a later texture that
    // GL gives the same name.
    for (std::uint32_t i = 0; i < XeRender::MAX_TEXTURE_UNITS; ++i)
    {
        XeTexUnit* unit = gGL.getTexUnit(i);
        if (unit->getCurrTexture() == image->getTexName())
        {
            unit->unbind(unit->getCurrType() == XeTexUnit::TEX_NONE ? XeTexUnit::TEX_2D : unit->getCurrType());
        }
    }
    image->destroyGLTexture();
}

std::uint32_t xe_font_page_gl_name(const XeImageGL* image)
{
    return image ? image->getTexName() : 0;
}
