#include "xeimagegl.h"

#include "xegl.h"
#include "xegldispatch.h"
#include "xeimageglthread.h"
#include "xemainthread.h"
#include "xerender.h"
#include "xeuseralert.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <sstream>

std::unordered_set<XeImageGL*> XeImageGL::sImageList;
std::int32_t XeImageGL::sCount = 0;
float XeImageGL::sLastFrameTime = 0.f;
std::uint32_t XeImageGL::sBindCount = 0;
std::uint32_t XeImageGL::sUniqueBindCount = 0;
bool XeImageGL::sGlobalUseAnisotropic = false;
bool XeImageGL::sCompressTextures = false;
bool XeImageGL::sSkipAnalyzeAlpha = false;
bool XeImageGL::sEnabledForTextures = false;
bool XeImageGL::sEnabledForMedia = false;
std::uint32_t XeImageGL::sScratchPBO = 0;
std::uint32_t XeImageGL::sScratchPBOSize = 0;
std::unique_ptr<std::uint32_t[]> XeImageGL::sManualScratch;
std::uint32_t XeImageGL::sFrameCount = 0;
std::array<std::vector<std::uint32_t>, 4> XeImageGL::sFreeList;
XeMutex XeImageGL::sTexMemMutex;
std::unordered_map<std::uint32_t, std::int64_t> XeImageGL::sTextureAllocs;
std::int64_t XeImageGL::sTextureBytes = 0;
XeImageGL::MipGenerator XeImageGL::sMipGenerator = nullptr;

namespace
{
// Each thread with a GL context hands out names from its own pool, so that
// creating a texture costs no glGenTextures call in the common case.
struct TextureNamePool
{
    std::array<std::uint32_t, XeImageGL::TEXTURE_NAME_POOL_SIZE> mNames{};
    std::int32_t mCount = 0;
};
thread_local TextureNamePool tNamePool;

std::string hexText(std::uint32_t value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

bool isS3TC(std::uint32_t format)
{
    switch (format)
    {
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
        return true;
    default:
        return false;
    }
}

XeTexUnit* activeUnit()
{
    return gGL.getTexUnit(gGL.mCurrTextureUnitIndex);
}

// A 16-bit size shifted down by a discard level, never below one pixel and
// never shifted by more than its width.
std::int32_t shiftedSize(std::uint16_t size, std::int32_t level)
{
    const std::int32_t shifted = level >= 16 ? 0 : size >> std::max(level, 0);
    return std::max(shifted, 1);
}

// Byte swapping of 16-bit pixel types for the time the guard lives.
class SwapBytes
{
public:
    explicit SwapBytes(bool on) : mOn(on)
    {
        if (mOn)
        {
            xe_gl().pixelStorei(GL_UNPACK_SWAP_BYTES, 1);
        }
    }
    ~SwapBytes()
    {
        if (mOn)
        {
            xe_gl().pixelStorei(GL_UNPACK_SWAP_BYTES, 0);
        }
    }
    SwapBytes(const SwapBytes&) = delete;
    SwapBytes& operator=(const SwapBytes&) = delete;

private:
    bool mOn;
};
} // namespace

//---------------------------------------------------------------------------
// Construction and destruction

XeImageGL::XeImageGL(std::uint32_t width, std::uint32_t height, std::uint8_t components, bool use_mipmaps,
                     bool allow_compression)
{
    init(use_mipmaps, allow_compression);
    setSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), components);
    sImageList.insert(this);
    ++sCount;
}

XeImageGL::XeImageGL(std::uint32_t tex_name, std::uint32_t components, std::uint32_t target,
                     std::int32_t format_internal, std::uint32_t format_primary, std::uint32_t format_type,
                     XeTexUnit::eTextureAddressMode address_mode)
{
    init(false, true);
    mTexName = tex_name;
    mComponents = static_cast<std::int8_t>(components);
    mTarget = target;
    mFormatInternal = format_internal;
    mFormatPrimary = format_primary;
    mFormatType = format_type;
    mAddressMode = address_mode;
    mExternalTexture = true;
}

XeImageGL::XeImageGL(const XeImageGLRaw* raw, bool use_mipmaps, bool allow_compression)
{
    init(use_mipmaps, allow_compression);
    setSize(0, 0, 0);
    sImageList.insert(this);
    ++sCount;
    createGLTexture(0, raw, 0, true, 0);
}

XeImageGL::~XeImageGL()
{
    if (!mExternalTexture)
    {
        if (gGLManager.mInitialized)
        {
            XeImageGL::cleanup();
        }
        sImageList.erase(this);
        mPickMask.reset();
        --sCount;
    }
}

void XeImageGL::init(bool usemipmaps, bool allow_compression)
{
    mTextureMemory = 0;
    mLastBindTime = 0.f;
    mPickMask.reset();
    mPickMaskWidth = mPickMaskHeight = 0;
    mUseMipMaps = usemipmaps;
    mHasExplicitFormat = false;
    mAutoGenMips = false;
    mIsMask = false;
    mNeedsAlphaAndPickMask = true;
    mAlphaStride = 0;
    mAlphaOffset = 0;
    mGLTextureCreated = false;
    mTexName = 0;
    mWidth = mHeight = 0;
    mCurrentDiscardLevel = -1;
    mAllowCompression = allow_compression;
    mTarget = GL_TEXTURE_2D;
    mBindTarget = XeTexUnit::TEX_2D;
    mHasMipMaps = false;
    mMipLevels = -1;
    mIsResident = false;
    mComponents = 0;
    mMaxDiscardLevel = 5;
    mTexOptionsDirty = true;
    mAddressMode = XeTexUnit::ADDRESS_WRAP;
    mFilterOption = XeTexUnit::FILTER_ANISOTROPIC;
    mFormatInternal = -1;
    mFormatPrimary = 0;
    mFormatType = GL_UNSIGNED_BYTE;
    mFormatSwapBytes = false;
    mExternalTexture = false;
    mCategory = -1;
    if (Xe::WorkQueue::ptr_t mainloop = Xe::WorkQueue::getInstance("mainloop"))
    {
        mMainQueue = mainloop->getWeak();
    }
}

void XeImageGL::cleanup()
{
    if (!gGLManager.mGLDisabled && mTexName != 0)
    {
        destroyGLTexture();
    }
    mPickMask.reset();
    mPickMaskWidth = mPickMaskHeight = 0;
}

void XeImageGL::dump()
{
    XE_INFOS() << "mMaxDiscardLevel " << static_cast<int>(mMaxDiscardLevel) << " mLastBindTime "
               << mLastBindTime << " mTarget " << mTarget << " mBindTarget " << static_cast<int>(mBindTarget)
               << " mUseMipMaps " << mUseMipMaps << " mHasMipMaps " << mHasMipMaps << " mCurrentDiscardLevel "
               << static_cast<int>(mCurrentDiscardLevel) << " mFormatInternal " << mFormatInternal
               << " mFormatPrimary " << mFormatPrimary << " mFormatType " << mFormatType
               << " mFormatSwapBytes " << mFormatSwapBytes << " mHasExplicitFormat " << mHasExplicitFormat;
    XE_INFOS() << " mTextureMemory " << mTextureMemory << "B"
               << " mTexNames " << mTexName << " mIsResident " << mIsResident;
}

//---------------------------------------------------------------------------
// Size and discard levels

bool XeImageGL::checkSize(std::int32_t width, std::int32_t height)
{
    const auto ok = [](std::int32_t v) { return v >= 0 && (v & (v - 1)) == 0; };
    return ok(width) && ok(height);
}

bool XeImageGL::setSize(std::int32_t width, std::int32_t height, std::int32_t components,
                        std::int32_t discard_level)
{
    if (width == mWidth && height == mHeight && components == mComponents)
    {
        return true;
    }
    if (!checkSize(width, height))
    {
        char text[96];
        std::snprintf(text, sizeof(text), "Texture has non power of two dimension: %dx%d", width, height);
        XE_WARNS() << text;
        return false;
    }
    // The full size is kept in 16 bits.
    if (width > 0xFFFF || height > 0xFFFF)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "Texture dimension too large: %dx%d", width, height);
        XE_WARNS() << text;
        return false;
    }
    mWidth = static_cast<std::uint16_t>(width);
    mHeight = static_cast<std::uint16_t>(height);
    mComponents = static_cast<std::int8_t>(components);
    if (components < 1)
    {
        mMaxDiscardLevel = 5;
        return true;
    }
    std::int32_t levels = 0;
    while (width > 1 && height > 1 && levels < 5)
    {
        width >>= 1;
        height >>= 1;
        ++levels;
    }
    if (discard_level > 0)
    {
        levels = std::max(levels, std::min(discard_level, 127));
    }
    mMaxDiscardLevel = static_cast<std::int8_t>(levels);
    return true;
}

std::int32_t XeImageGL::getWidth(std::int32_t discard_level) const
{
    return shiftedSize(mWidth, discard_level < 0 ? mCurrentDiscardLevel : discard_level);
}

std::int32_t XeImageGL::getHeight(std::int32_t discard_level) const
{
    return shiftedSize(mHeight, discard_level < 0 ? mCurrentDiscardLevel : discard_level);
}

bool XeImageGL::isCompressed() const
{
    return isS3TC(mFormatPrimary);
}

//---------------------------------------------------------------------------
// Texture options

void XeImageGL::setTarget(std::uint32_t target, XeTexUnit::eTextureType bind_target)
{
    mTarget = target;
    mBindTarget = bind_target;
}

void XeImageGL::setAddressMode(XeTexUnit::eTextureAddressMode mode)
{
    if (mAddressMode != mode)
    {
        mTexOptionsDirty = true;
        mAddressMode = mode;
    }
    XeTexUnit* unit = activeUnit();
    if (mTexName != 0 && unit->getCurrTexture() == mTexName)
    {
        unit->setTextureAddressMode(mode);
        mTexOptionsDirty = false;
    }
}

void XeImageGL::setFilteringOption(XeTexUnit::eTextureFilteringOption option)
{
    if (mFilterOption != option)
    {
        mTexOptionsDirty = true;
        mFilterOption = option;
    }
    if (mTexName == 0)
    {
        return;
    }
    XeTexUnit* unit = activeUnit();
    if (unit->getCurrTexture() == mTexName)
    {
        unit->setTextureFilteringOption(option);
        mTexOptionsDirty = false;
        assert_glerror();
    }
}

void XeImageGL::dirtyTexOptions()
{
    for (XeImageGL* image : sImageList)
    {
        image->mTexOptionsDirty = true;
        assert_glerror();
    }
}

void XeImageGL::setExplicitFormat(std::int32_t internal_format, std::uint32_t primary_format,
                                  std::uint32_t type_format, bool swap_bytes)
{
    mHasExplicitFormat = true;
    mFormatInternal = internal_format;
    mFormatPrimary = primary_format;
    mFormatType = type_format == 0 ? GL_UNSIGNED_BYTE : type_format;
    mFormatSwapBytes = swap_bytes;
    calcAlphaChannelOffsetAndStride();
}

//---------------------------------------------------------------------------
// Bind statistics

void XeImageGL::updateStats(float current_time)
{
    sLastFrameTime = current_time;
}

bool XeImageGL::updateBindStats()
{
    if (mTexName == 0)
    {
        return false;
    }
    ++sBindCount;
    if (mLastBindTime != sLastFrameTime)
    {
        ++sUniqueBindCount;
        mLastBindTime = sLastFrameTime;
        return true;
    }
    return false;
}

bool XeImageGL::getBoundRecently() const
{
    return sLastFrameTime - mLastBindTime < 10.f;
}

//---------------------------------------------------------------------------
// Texture names

void XeImageGL::generateTextures(std::int32_t count, std::uint32_t* names)
{
    TextureNamePool& pool = tNamePool;
    if (pool.mCount == 0)
    {
        xe_gl().genTextures(static_cast<std::int32_t>(TEXTURE_NAME_POOL_SIZE), pool.mNames.data());
        pool.mCount = static_cast<std::int32_t>(TEXTURE_NAME_POOL_SIZE);
    }
    if (pool.mCount < count)
    {
        xe_gl().genTextures(count, names);
        return;
    }
    pool.mCount -= count;
    std::copy_n(pool.mNames.begin() + pool.mCount, count, names);
}

void XeImageGL::deleteTextures(std::int32_t count, const std::uint32_t* names)
{
    if (!gGLManager.mInitialized || count <= 0)
    {
        return;
    }
    std::vector<std::uint32_t>& bucket = sFreeList[sFrameCount % 4];
    bucket.insert(bucket.end(), names, names + count);
}

void XeImageGL::deleteDeadTextures()
{
    const std::uint32_t frame = sFrameCount++;
    std::vector<std::uint32_t>& bucket = sFreeList[frame % 4];
    if (bucket.empty())
    {
        return;
    }
    const auto count = static_cast<std::int32_t>(bucket.size());
    freeTexImages(count, bucket.data());
    xe_gl().deleteTextures(count, bucket.data());
    bucket.clear();
}

void XeImageGL::destroyGLTexture()
{
    if (mTexName != 0)
    {
        mTextureMemory = 0;
        deleteTextures(1, &mTexName);
        mCurrentDiscardLevel = -1;
        mTexName = 0;
        mGLTextureCreated = false;
    }
}

void XeImageGL::invalidateGLTexture()
{
    if (mTexName != 0)
    {
        mTextureMemory = 0;
        deleteTextures(1, &mTexName);
        mTexName = 0;
        mGLTextureCreated = false;
    }
    mCurrentDiscardLevel = -1;
}

void XeImageGL::syncTexName(std::uint32_t name)
{
    if (name == 0)
    {
        return;
    }
    if (mTexName != 0 && mTexName != name)
    {
        deleteTextures(1, &mTexName);
    }
    mTexName = name;
}

void XeImageGL::unbindAllTextures()
{
    for (std::int32_t i = 0; i < gGLManager.mNumTextureImageUnits; ++i)
    {
        gGL.getTexUnit(static_cast<std::uint32_t>(i))->unbind(XeTexUnit::TEX_2D);
    }
}

//---------------------------------------------------------------------------
// Texture memory tally

void XeImageGL::allocTexImage(std::int32_t width, std::int32_t height, std::uint32_t internal_format,
                              std::int32_t count)
{
    const std::int64_t size =
        dataFormatBytes(static_cast<std::int32_t>(internal_format), width, height) * count;
    const std::uint32_t name = activeUnit()->getCurrTexture();
    XeMutexLock lock(&sTexMemMutex);
    sTextureAllocs[name] = size;
    sTextureBytes += size;
}

void XeImageGL::freeTexImage(std::uint32_t name)
{
    XeMutexLock lock(&sTexMemMutex);
    const auto found = sTextureAllocs.find(name);
    if (found != sTextureAllocs.end())
    {
        sTextureBytes -= found->second;
        sTextureAllocs.erase(found);
    }
}

void XeImageGL::freeTexImages(std::int32_t count, const std::uint32_t* names)
{
    for (std::int32_t i = 0; i < count; ++i)
    {
        freeTexImage(names[i]);
    }
}

void XeImageGL::freeCurTexImage()
{
    freeTexImage(activeUnit()->getCurrTexture());
}

std::int64_t XeImageGL::getTextureBytesAllocated()
{
    XeMutexLock lock(&sTexMemMutex);
    return sTextureBytes;
}

//---------------------------------------------------------------------------
// Format tables

std::int32_t XeImageGL::dataFormatBits(std::int32_t internalformat)
{
    switch (internalformat)
    {
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
        return 4;
    case GL_COLOR_INDEX:
    case GL_RED:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_ALPHA8:
    case GL_LUMINANCE8:
    case GL_R8:
    case GL_COMPRESSED_RED:
    case GL_COMPRESSED_ALPHA:
    case GL_COMPRESSED_LUMINANCE:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
        return 8;
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE8_ALPHA8:
    case GL_RG:
    case GL_RG8:
    case GL_R16F:
    case GL_COMPRESSED_RG:
    case GL_COMPRESSED_LUMINANCE_ALPHA:
        return 16;
    case GL_RGB:
    case GL_RGB8:
    case GL_SRGB:
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT24:
    case GL_COMPRESSED_RGB:
        return 24;
    case GL_RGBA:
    case GL_RGBA8:
    case GL_RGB10_A2:
    case GL_BGRA:
    case GL_SRGB_ALPHA:
    case GL_R32F:
    case GL_RG16F:
    case GL_R11F_G11F_B10F:
    case GL_COMPRESSED_RGBA:
    case GL_COMPRESSED_SRGB:
    case GL_COMPRESSED_SRGB_ALPHA:
        return 32;
    case GL_RGB16F:
        return 48;
    case GL_RGBA16F:
    case GL_RG32F:
        return 64;
    case GL_RGB32F:
        return 96;
    case GL_RGBA32F:
        return 128;
    default:
        XE_ERRS() << "XeImageGL::Unknown format: " << hexText(static_cast<std::uint32_t>(internalformat));
        return 0;
    }
}

std::int32_t XeImageGL::dataFormatComponents(std::int32_t internalformat)
{
    switch (internalformat)
    {
    case GL_COLOR_INDEX:
    case GL_RED:
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
        return 2;
    case GL_RGB:
    case GL_SRGB:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
        return 3;
    case GL_RGBA:
    case GL_BGRA:
    case GL_SRGB_ALPHA:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
        return 4;
    default:
        XE_ERRS() << "XeImageGL::Unknown format: " << hexText(static_cast<std::uint32_t>(internalformat));
        return 0;
    }
}

std::int64_t XeImageGL::dataFormatBytes(std::int32_t internalformat, std::int32_t width, std::int32_t height)
{
    if (isS3TC(static_cast<std::uint32_t>(internalformat)))
    {
        width = std::max(width, 4);
        height = std::max(height, 4);
    }
    const std::int64_t bits = dataFormatBits(internalformat);
    const std::int64_t bytes = (bits * width * height + 7) / 8;
    return (bytes + 3) & ~std::int64_t{3};
}

std::int32_t type_width_from_pixtype(std::uint32_t pixtype)
{
    switch (pixtype)
    {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        return 4;
    default:
        XE_ERRS() << "Unknown type: " << pixtype;
        return 0;
    }
}

//---------------------------------------------------------------------------
// Class start and end

void XeImageGL::initClass(XeWindow* window, std::int32_t, bool skip_analyze_alpha, bool thread_texture_loads,
                          bool thread_media_updates)
{
    sSkipAnalyzeAlpha = skip_analyze_alpha;
    if (sScratchPBO == 0)
    {
        xe_gl().genBuffers(1, &sScratchPBO);
    }
    sEnabledForTextures = false;
    sEnabledForMedia = false;
    if (!thread_texture_loads && !thread_media_updates)
    {
        return;
    }
    XeImageGLThread::createInstance(window);
    // Without a shared context there is no thread to hand work to.
    if (!XeImageGLThread::getInstance()->hasContext())
    {
        XeImageGLThread::deleteSingleton();
        return;
    }
    if (gGLManager.mGLVersion > 3.95f)
    {
        sEnabledForTextures = thread_texture_loads;
        sEnabledForMedia = thread_media_updates;
    }
}

void XeImageGL::allocateConversionBuffer()
{
    if (gGLManager.mGLVersion < 3.29f)
    {
        sManualScratch.reset(new (std::nothrow) std::uint32_t[MANUAL_SCRATCH_PIXELS]);
        if (!sManualScratch)
        {
            XeError::UserAlert::raiseOutOfMemory();
            XE_ERRS() << "Failed to allocate sManualScratch";
        }
    }
}

void XeImageGL::cleanupClass()
{
    XeImageGLThread::deleteSingleton();
    sEnabledForTextures = false;
    sEnabledForMedia = false;
    if (sScratchPBO != 0)
    {
        xe_gl().deleteBuffers(1, &sScratchPBO);
    }
    sScratchPBO = 0;
    sScratchPBOSize = 0;
    sManualScratch.reset();
}

//---------------------------------------------------------------------------
// Texture creation

bool XeImageGL::createGLTexture()
{
    if (gGLManager.mGLDisabled)
    {
        XE_WARNS() << "Trying to create a texture while GL is disabled!";
        return false;
    }
    mGLTextureCreated = false;
    assert_glerror();
    if (mTexName != 0)
    {
        deleteTextures(1, &mTexName);
        mTexName = 0;
    }
    generateTextures(1, &mTexName);
    if (mTexName == 0)
    {
        XE_WARNS() << "XeImageGL::createGLTexture failed to make an empty texture";
        return false;
    }
    return true;
}

void XeImageGL::setDefaultFormats(std::int8_t components)
{
    mFormatType = GL_UNSIGNED_BYTE;
    switch (components)
    {
    case 1:
        mFormatInternal = GL_LUMINANCE8;
        mFormatPrimary = GL_LUMINANCE;
        break;
    case 2:
        mFormatInternal = GL_LUMINANCE8_ALPHA8;
        mFormatPrimary = GL_LUMINANCE_ALPHA;
        break;
    case 3:
        mFormatInternal = GL_RGB8;
        mFormatPrimary = GL_RGB;
        break;
    default:
        mFormatInternal = GL_RGBA8;
        mFormatPrimary = GL_RGBA;
        break;
    }
    calcAlphaChannelOffsetAndStride();
}

bool XeImageGL::createGLTexture(std::int32_t discard_level, const XeImageGLRaw* imageraw,
                                std::uint32_t usename, bool to_create, std::int32_t category, bool defer_copy,
                                std::uint32_t* tex_name)
{
    if (gGLManager.mGLDisabled)
    {
        XE_WARNS() << "Trying to create a texture while GL is disabled!";
        return false;
    }
    assert_glerror();
    if (!imageraw || imageraw->hasInvalidBuffer() || !imageraw->getData())
    {
        XE_WARNS() << "Trying to create a texture from invalid image data";
        mGLTextureCreated = false;
        return false;
    }
    if (discard_level < 0)
    {
        discard_level = mCurrentDiscardLevel;
    }
    // An image without a texture has no current level: the picture is then
    // taken as the full size.
    discard_level = std::max(discard_level, 0);
    // Shifted in 64 bits: a level that does not fit in the 16-bit full size
    // is refused by setSize instead of wrapping.
    const std::int32_t shift = std::min(discard_level, 17);
    const auto full = [shift](std::uint16_t size)
    { return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{size} << shift, 0x7FFFFFFF)); };
    if (!setSize(full(imageraw->getWidth()), full(imageraw->getHeight()), imageraw->getComponents(),
                 discard_level))
    {
        XE_WARNS() << "Trying to create a texture with incorrect dimensions!";
        mGLTextureCreated = false;
        return false;
    }
    if (mHasExplicitFormat &&
        ((mFormatPrimary == GL_RGBA && mComponents < 4) || (mFormatPrimary == GL_RGB && mComponents < 3)))
    {
        XE_WARNS() << "Incorrect format: " << hexText(mFormatPrimary)
                   << " components: " << static_cast<int>(mComponents);
        mHasExplicitFormat = false;
    }
    if (!mHasExplicitFormat)
    {
        setDefaultFormats(mComponents);
    }
    if (to_create)
    {
        mCategory = category;
        return createGLTexture(discard_level, imageraw->getData(), false, usename, defer_copy, tex_name);
    }
    destroyGLTexture();
    mCurrentDiscardLevel = static_cast<std::int8_t>(std::min(discard_level, 127));
    mLastBindTime = sLastFrameTime;
    mGLTextureCreated = false;
    return true;
}

bool XeImageGL::createGLTexture(std::int32_t discard_level, const std::uint8_t* data_in, bool data_hasmips,
                                std::uint32_t usename, bool defer_copy, std::uint32_t* tex_name)
{
    const bool on_main_thread = is_main_thread();
    assert_glerror();
    if (discard_level < 0)
    {
        discard_level = mCurrentDiscardLevel < 0 ? 0 : std::min(mCurrentDiscardLevel, mMaxDiscardLevel);
    }
    else
    {
        discard_level = std::min<std::int32_t>(discard_level, mMaxDiscardLevel);
    }
    if (defer_copy)
    {
        data_in = nullptr;
    }
    if (on_main_thread && !defer_copy && mTexName != 0 && discard_level == mCurrentDiscardLevel)
    {
        if (tex_name)
        {
            *tex_name = mTexName;
        }
        return setImage(data_in, data_hasmips, 0);
    }

    std::uint32_t new_tex_name = usename;
    if (new_tex_name == 0)
    {
        generateTextures(1, &new_tex_name);
        gGL.getTexUnit(0)->bind(this, false, new_tex_name);
        const std::uint32_t target = XeTexUnit::getInternalType(mBindTarget);
        xe_gl().texParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        xe_gl().texParameteri(target, GL_TEXTURE_MAX_LEVEL, mMaxDiscardLevel - discard_level);
    }
    if (tex_name)
    {
        *tex_name = new_tex_name;
    }
    if (mUseMipMaps)
    {
        mAutoGenMips = true;
    }
    mCurrentDiscardLevel = static_cast<std::int8_t>(discard_level);
    if (!setImage(data_in, data_hasmips, new_tex_name))
    {
        return false;
    }

    XeTexUnit* unit = gGL.getTexUnit(0);
    unit->setHasMipMaps(mHasMipMaps);
    unit->setTextureAddressMode(mAddressMode);
    unit->setTextureFilteringOption(mFilterOption);
    unit->unbind(mBindTarget);

    if (!defer_copy)
    {
        if (on_main_thread)
        {
            if (mTexName != 0 && mTexName != new_tex_name)
            {
                deleteTextures(1, &mTexName);
            }
            mTexName = new_tex_name;
        }
        else
        {
            syncToMainThread(new_tex_name);
        }
    }
    computeTextureMemory();
    mLastBindTime = sLastFrameTime;
    return true;
}

void XeImageGL::computeTextureMemory()
{
    const std::int32_t level = std::max<std::int32_t>(mCurrentDiscardLevel, 0);
    std::int32_t w = level >= 16 ? 0 : mWidth >> level;
    std::int32_t h = level >= 16 ? 0 : mHeight >> level;
    std::int64_t size = dataFormatBytes(static_cast<std::int32_t>(mFormatPrimary), w, h);
    if (mUseMipMaps && w > 1)
    {
        while (w > 1 && h > 1)
        {
            w = std::max(w >> 1, 1);
            h = std::max(h >> 1, 1);
            size += dataFormatBytes(static_cast<std::int32_t>(mFormatPrimary), w, h);
        }
    }
    mTextureMemory = size;
}

void XeImageGL::syncToMainThread(std::uint32_t new_tex_name)
{
    std::shared_ptr<Xe::WorkQueueBase> mainloop = mMainQueue.lock();
    if (gGLManager.mIsNVIDIA)
    {
        void* sync = xe_gl().fenceSync();
        xe_gl().flush();
        xe_gl().clientWaitSync(sync);
        xe_gl().deleteSync(sync);
    }
    else
    {
        xe_gl().flush();
        void* sync = xe_gl().fenceSync();
        xe_gl().flush();
        if (!mainloop)
        {
            xe_gl().deleteSync(sync);
        }
        else
        {
            mainloop->post(
                [sync]()
                {
                    xe_gl().waitSync(sync);
                    xe_gl().deleteSync(sync);
                });
        }
    }
    if (mainloop)
    {
        // The reference keeps the image alive until the switch has run on
        // the main thread, whichever thread drops the last one.
        XePointer<XeImageGL> self(this);
        mainloop->post(
            [self, new_tex_name]()
            {
                if (new_tex_name != 0)
                {
                    if (self->mTexName != 0 && self->mTexName != new_tex_name)
                    {
                        deleteTextures(1, &self->mTexName);
                    }
                    self->mTexName = new_tex_name;
                }
            });
    }
}

//---------------------------------------------------------------------------
// Uploads

void XeImageGL::uploadLevel(std::int32_t level, std::int32_t w, std::int32_t h, std::uint32_t type,
                            const std::uint8_t* data, bool analyze, bool pickMask)
{
    SwapBytes swap(mFormatSwapBytes);
    setManualImage(mTarget, level, mFormatInternal, w, h, mFormatPrimary, type, data, mAllowCompression);
    if (analyze)
    {
        analyzeAlpha(data, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    }
    if (pickMask)
    {
        updatePickMask(w, h, data);
    }
}

bool XeImageGL::setImage(const std::uint8_t* data_in, bool data_hasmips, std::uint32_t usename)
{
    const bool compressed = isCompressed();
    if (mUseMipMaps)
    {
        gGL.getTexUnit(0)->unbind(mBindTarget);
        mHasMipMaps = true;
        mTexOptionsDirty = true;
        setFilteringOption(XeTexUnit::FILTER_ANISOTROPIC);
    }
    else
    {
        mHasMipMaps = false;
    }
    gGL.getTexUnit(0)->bind(this, false, usename);

    const std::int32_t w = getWidth(mCurrentDiscardLevel);
    const std::int32_t h = getHeight(mCurrentDiscardLevel);
    if (!data_in)
    {
        setManualImage(mTarget, 0, mFormatInternal, w, h, mFormatPrimary, mFormatType, nullptr,
                       mAllowCompression);
    }
    else if (!mUseMipMaps)
    {
        mMipLevels = 0;
        if (compressed)
        {
            xe_gl().compressedTexImage2D(
                mTarget, 0, mFormatPrimary, w, h,
                static_cast<std::int32_t>(dataFormatBytes(static_cast<std::int32_t>(mFormatPrimary), w, h)),
                data_in);
        }
        else
        {
            uploadLevel(0, w, h, mFormatType, data_in, true, true);
        }
    }
    else if (data_hasmips)
    {
        uploadMipChain(data_in, compressed);
    }
    else if (compressed)
    {
        XE_ERRS() << "Compressed Image has mipmaps but data does not (can not auto generate compressed mips)";
    }
    else if (mAutoGenMips)
    {
        mMipLevels = static_cast<std::int32_t>(std::floor(std::log2(static_cast<double>(std::max(w, h)))));
        if (!XeRender::sGLCoreProfile)
        {
            xe_gl().texParameteri(mTarget, GL_GENERATE_MIPMAP, GL_TRUE);
        }
        uploadLevel(0, w, h, mFormatType, data_in, true, true);
        if (XeRender::sGLCoreProfile)
        {
            xe_gl().generateMipmap(mTarget);
        }
    }
    else if (!uploadCpuMips(data_in, w, h))
    {
        return false;
    }
    assert_glerror();
    mGLTextureCreated = true;
    return true;
}

void XeImageGL::uploadMipChain(const std::uint8_t* data, bool compressed)
{
    for (std::int32_t d = mCurrentDiscardLevel; d <= mMaxDiscardLevel; ++d)
    {
        const std::int32_t w = getWidth(d);
        const std::int32_t h = getHeight(d);
        const std::int32_t gl_level = d - mCurrentDiscardLevel;
        mMipLevels = std::max(mMipLevels, gl_level);
        const std::int64_t bytes = dataFormatBytes(static_cast<std::int32_t>(mFormatPrimary), w, h);
        if (d > mCurrentDiscardLevel)
        {
            // Each smaller level lies just before the previous one.
            data -= bytes;
        }
        if (compressed)
        {
            xe_gl().compressedTexImage2D(mTarget, gl_level, mFormatPrimary, w, h,
                                         static_cast<std::int32_t>(bytes), data);
        }
        else
        {
            uploadLevel(gl_level, w, h, GL_UNSIGNED_BYTE, data, d == mCurrentDiscardLevel, true);
        }
    }
}

bool XeImageGL::uploadCpuMips(const std::uint8_t* data, std::int32_t w, std::int32_t h)
{
    const std::int32_t levels = mMaxDiscardLevel - mCurrentDiscardLevel + 1;
    mMipLevels = levels;
    uploadLevel(0, w, h, mFormatType, data, true, true);
    std::unique_ptr<std::uint8_t[]> previous;
    const std::uint8_t* source = data;
    for (std::int32_t m = 1; m < levels; ++m)
    {
        w = std::max(w >> 1, 1);
        h = std::max(h >> 1, 1);
        const std::size_t bytes =
            static_cast<std::size_t>(w) * h * static_cast<std::size_t>(std::max<int>(mComponents, 1));
        std::unique_ptr<std::uint8_t[]> level(new (std::nothrow) std::uint8_t[bytes]);
        if (!level || !sMipGenerator)
        {
            XE_WARNS() << (level ? "No mip generator installed for texture mips"
                                 : "Failed to allocate a texture mip level");
            assert_glerror();
            mGLTextureCreated = false;
            return false;
        }
        sMipGenerator(source, level.get(), w, h, mComponents);
        uploadLevel(m, w, h, mFormatType, level.get(), false, false);
        previous = std::move(level);
        source = previous.get();
    }
    return true;
}

void XeImageGL::setManualImage(std::uint32_t target, std::int32_t miplevel, std::int32_t intformat,
                               std::int32_t width, std::int32_t height, std::uint32_t pixformat,
                               std::uint32_t pixtype, const void* pixels, bool allow_compression)
{
    if (XeRender::sGLCoreProfile)
    {
        const bool swizzles = gGLManager.mGLVersion >= 3.29f;
        if (swizzles)
        {
            std::array<std::int32_t, 4> swizzle{};
            bool set = true;
            switch (pixformat)
            {
            case GL_ALPHA:
                swizzle = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
                pixformat = GL_RED;
                intformat = GL_R8;
                break;
            case GL_LUMINANCE:
                swizzle = {GL_RED, GL_RED, GL_RED, GL_ONE};
                pixformat = GL_RED;
                intformat = GL_R8;
                break;
            case GL_LUMINANCE_ALPHA:
                swizzle = {GL_RED, GL_RED, GL_RED, GL_GREEN};
                pixformat = GL_RG;
                intformat = GL_RG8;
                break;
            default:
                set = false;
                break;
            }
            if (set)
            {
                xe_gl().texParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle.data());
            }
        }
        else if (pixtype == GL_UNSIGNED_BYTE &&
                 (pixformat == GL_ALPHA || pixformat == GL_LUMINANCE_ALPHA || pixformat == GL_LUMINANCE))
        {
            if (pixels)
            {
                const std::int64_t count = std::int64_t{width} * height;
                if (!sManualScratch || count < 0 || count > static_cast<std::int64_t>(MANUAL_SCRATCH_PIXELS))
                {
                    XE_WARNS() << "Cannot expand texture for upload: " << width << "x" << height;
                    return;
                }
                const auto* in = static_cast<const std::uint8_t*>(pixels);
                auto* out = reinterpret_cast<std::uint8_t*>(sManualScratch.get());
                for (std::int64_t i = 0; i < count; ++i, out += 4)
                {
                    switch (pixformat)
                    {
                    case GL_ALPHA:
                        out[0] = out[1] = out[2] = 0;
                        out[3] = in[i];
                        break;
                    case GL_LUMINANCE_ALPHA:
                        out[0] = out[1] = out[2] = in[2 * i];
                        out[3] = in[2 * i + 1];
                        break;
                    default:
                        out[0] = out[1] = out[2] = in[i];
                        out[3] = 255;
                        break;
                    }
                }
                pixels = sManualScratch.get();
            }
            intformat = pixformat == GL_LUMINANCE ? GL_RGB8 : GL_RGBA8;
            pixformat = GL_RGBA;
        }
    }

    bool use_compressed = false;
    if (sCompressTextures && allow_compression)
    {
        use_compressed = true;
        switch (intformat)
        {
        case GL_RED:
        case GL_R8:
            intformat = GL_COMPRESSED_RED;
            break;
        case GL_ALPHA:
        case GL_ALPHA8:
            intformat = GL_COMPRESSED_ALPHA;
            break;
        case GL_RGB:
        case GL_RGB8:
            intformat = GL_COMPRESSED_RGB;
            break;
        case GL_RGBA:
        case GL_RGBA8:
            intformat = GL_COMPRESSED_RGBA;
            break;
        case GL_LUMINANCE:
        case GL_LUMINANCE8:
            intformat = GL_COMPRESSED_LUMINANCE;
            break;
        case GL_LUMINANCE_ALPHA:
        case GL_LUMINANCE8_ALPHA8:
            intformat = GL_COMPRESSED_LUMINANCE_ALPHA;
            break;
        case GL_RG:
        case GL_RG8:
            intformat = GL_COMPRESSED_RG;
            break;
        case GL_SRGB:
        case GL_SRGB8:
            intformat = GL_COMPRESSED_SRGB;
            break;
        case GL_SRGB_ALPHA:
        case GL_SRGB8_ALPHA8:
            intformat = GL_COMPRESSED_SRGB_ALPHA;
            break;
        default:
            XE_WARNS() << "Could not compress format: " << hexText(static_cast<std::uint32_t>(intformat));
            break;
        }
    }

    assert_glerror();
    freeCurTexImage();
    if (use_compressed || !is_main_thread() || gGLManager.mIsIntel)
    {
        xe_gl().texImage2D(target, miplevel, intformat, width, height, pixformat, pixtype, pixels);
    }
    else
    {
        xe_gl().texImage2D(target, miplevel, intformat, width, height, pixformat, pixtype, nullptr);
        if (pixels)
        {
            subImageLines(target, miplevel, 0, 0, width, height, pixformat, pixtype,
                          static_cast<const std::uint8_t*>(pixels), width);
        }
    }
    allocTexImage(width, height, static_cast<std::uint32_t>(intformat), 1);
    assert_glerror();
}

void XeImageGL::subImageLines(std::uint32_t target, std::int32_t miplevel, std::int32_t x_offset,
                              std::int32_t y_offset, std::int32_t width, std::int32_t height,
                              std::uint32_t pixformat, std::uint32_t pixtype, const std::uint8_t* src,
                              std::int32_t data_width)
{
    const std::size_t row_bytes =
        static_cast<std::size_t>(dataFormatComponents(static_cast<std::int32_t>(pixformat))) *
        static_cast<std::size_t>(type_width_from_pixtype(pixtype)) *
        static_cast<std::size_t>(std::max(data_width, 0));
    std::int32_t stripe = 1;
    if (width == data_width && height % 32 == 0)
    {
        stripe = width > 1024 ? 8 : (width > 512 ? 16 : 32);
    }
    for (std::int32_t y = 0; y < height; y += stripe)
    {
        xe_gl().texSubImage2D(target, miplevel, x_offset, y_offset + y, width, stripe, pixformat, pixtype,
                              src);
        src += row_bytes * static_cast<std::size_t>(stripe);
    }
}

bool XeImageGL::setSubImage(const std::uint8_t* datap, std::int32_t data_width, std::int32_t data_height,
                            std::int32_t x_pos, std::int32_t y_pos, std::int32_t width, std::int32_t height,
                            bool force_fast_update, std::uint32_t use_name)
{
    if (width == 0 || height == 0)
    {
        return true;
    }
    const std::uint32_t tex_name = use_name != 0 ? use_name : mTexName;
    if (tex_name == 0 || !datap)
    {
        return false;
    }
    if (!force_fast_update && x_pos == 0 && y_pos == 0 && width == getWidth() && height == getHeight() &&
        data_width == width && data_height == height)
    {
        setImage(datap, false, tex_name);
        return true;
    }
    if (mUseMipMaps)
    {
        dump();
        XE_ERRS() << "setSubImage called with mipmapped image (not supported)";
    }
    XE_ASSERT(mCurrentDiscardLevel == 0);
    XE_ASSERT(x_pos >= 0 && y_pos >= 0);
    if (x_pos + width > getWidth() || y_pos + height > getHeight())
    {
        dump();
        XE_ERRS() << "Subimage not wholly in target image!"
                  << " x_pos " << x_pos << " y_pos " << y_pos << " width " << width << " height " << height
                  << " getWidth() " << getWidth() << " getHeight() " << getHeight();
    }
    if (x_pos + width > data_width || y_pos + height > data_height)
    {
        dump();
        XE_ERRS() << "Subimage not wholly in source image!"
                  << " x_pos " << x_pos << " y_pos " << y_pos << " width " << width << " height " << height
                  << " source_width " << data_width << " source_height " << data_height;
    }

    xe_gl().pixelStorei(GL_UNPACK_ROW_LENGTH, data_width);
    {
        SwapBytes swap(mFormatSwapBytes);
        if (!gGL.getTexUnit(0)->bindManual(mBindTarget, tex_name, false))
        {
            XE_ERRS() << "XeImageGL::setSubImage(): bindTexture failed";
        }
        const std::uint8_t* sub = datap + (static_cast<std::size_t>(y_pos) * data_width + x_pos) *
                                              static_cast<std::size_t>(mComponents);
        if (!isCompressed() && is_main_thread() && !gGLManager.mIsIntel)
        {
            subImageLines(mTarget, 0, x_pos, y_pos, width, height, mFormatPrimary, mFormatType, sub,
                          data_width);
        }
        else
        {
            xe_gl().texSubImage2D(mTarget, 0, x_pos, y_pos, width, height, mFormatPrimary, mFormatType, sub);
        }
        gGL.getTexUnit(0)->disable();
        assert_glerror();
    }
    xe_gl().pixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    mGLTextureCreated = true;
    return true;
}

bool XeImageGL::setSubImage(const XeImageGLRaw* imageraw, std::int32_t x_pos, std::int32_t y_pos,
                            std::int32_t width, std::int32_t height, bool force_fast_update,
                            std::uint32_t use_name)
{
    return setSubImage(imageraw->getData(), imageraw->getWidth(), imageraw->getHeight(), x_pos, y_pos, width,
                       height, force_fast_update, use_name);
}

bool XeImageGL::setSubImageFromFrameBuffer(std::int32_t x_offset, std::int32_t y_offset, std::int32_t fb_x,
                                           std::int32_t fb_y, std::int32_t width, std::int32_t height)
{
    if (!gGL.getTexUnit(0)->bind(this, true))
    {
        return false;
    }
    xe_gl().copyTexSubImage2D(GL_TEXTURE_2D, 0, x_offset, y_offset, fb_x, fb_y, width, height);
    mGLTextureCreated = true;
    assert_glerror();
    return true;
}

//---------------------------------------------------------------------------
// Alpha analysis and the pick mask

void XeImageGL::calcAlphaChannelOffsetAndStride()
{
    if (mAlphaOffset == NO_ALPHA_ANALYSIS)
    {
        return;
    }
    switch (mFormatPrimary)
    {
    case GL_RED:
    case GL_RGB:
    case GL_SRGB:
        mIsMask = false;
        mNeedsAlphaAndPickMask = false;
        return;
    case GL_ALPHA:
    case GL_LUMINANCE:
        mAlphaStride = 1;
        break;
    case GL_LUMINANCE_ALPHA:
        mAlphaStride = 2;
        break;
    case GL_RGBA:
    case GL_BGRA:
    case GL_SRGB_ALPHA:
        mAlphaStride = 4;
        break;
    default:
        mAlphaStride = -1;
        break;
    }
    switch (mFormatType)
    {
    case GL_UNSIGNED_BYTE:
        mAlphaOffset = static_cast<std::int8_t>(mAlphaStride - 1);
        break;
    case GL_UNSIGNED_INT_8_8_8_8:
        mAlphaOffset = 0;
        break;
    case GL_UNSIGNED_INT_8_8_8_8_REV:
        mAlphaOffset = 3;
        break;
    default:
        mAlphaOffset = -1;
        break;
    }
    if (mAlphaStride < 1 || mAlphaOffset < 0 ||
        (mFormatPrimary == GL_BGRA && mFormatType != GL_UNSIGNED_BYTE))
    {
        XE_WARNS() << "Cannot analyze alpha for image with format type " << hexText(mFormatType);
        mNeedsAlphaAndPickMask = false;
        mIsMask = false;
    }
}

void XeImageGL::setNeedsAlphaAndPickMask(bool need_mask)
{
    if (mNeedsAlphaAndPickMask == need_mask)
    {
        return;
    }
    mNeedsAlphaAndPickMask = need_mask;
    if (need_mask)
    {
        mAlphaOffset = 0;
    }
    else
    {
        mAlphaOffset = NO_ALPHA_ANALYSIS;
        mIsMask = false;
    }
}

void XeImageGL::analyzeAlpha(const void* data_in, std::uint32_t w, std::uint32_t h)
{
    if (sSkipAnalyzeAlpha || !mNeedsAlphaAndPickMask || !data_in || mAlphaStride < 1 || mAlphaOffset < 0)
    {
        return;
    }
    const auto* data = static_cast<const std::uint8_t*>(data_in);
    const std::size_t stride = static_cast<std::size_t>(mAlphaStride);
    const auto alphaAt = [&](std::size_t x, std::size_t y) {
        return static_cast<std::uint32_t>(
            data[(y * w + x) * stride + static_cast<std::size_t>(mAlphaOffset)]);
    };

    std::array<std::uint64_t, 16> sample{};
    std::uint64_t sum = 0;
    std::uint64_t total = 0;
    if (w < 2 || h < 2)
    {
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
        {
            const std::uint32_t a = data[i * stride + static_cast<std::size_t>(mAlphaOffset)];
            ++sample[a / 16];
            sum += a;
        }
        total = std::uint64_t{w} * h;
    }
    else
    {
        // Only whole 2 x 2 blocks: an odd last row or column has no partner.
        for (std::size_t y = 0; y + 1 < h; y += 2)
        {
            for (std::size_t x = 0; x + 1 < w; x += 2)
            {
                const std::uint32_t a[4] = {alphaAt(x, y), alphaAt(x + 1, y), alphaAt(x, y + 1),
                                            alphaAt(x + 1, y + 1)};
                std::uint32_t s = 0;
                for (const std::uint32_t v : a)
                {
                    ++sample[v / 16];
                    s += v;
                }
                sample[s / 64] += 4;
                sum += 2 * std::uint64_t{s};
            }
        }
        total = 2 * std::uint64_t{w} * h;
    }
    std::uint64_t mid = 0;
    std::uint64_t lower = 0;
    std::uint64_t upper = 0;
    for (std::size_t i = 0; i < 16; ++i)
    {
        mid += (i >= 2 && i <= 12) ? sample[i] : 0;
        lower += i <= 7 ? sample[i] : 0;
        upper += i >= 8 ? sample[i] : 0;
    }
    mIsMask = !(mid > total / 48 || (lower == total && sum != 0) || (upper == total && sum != total * 255));
}

bool XeImageGL::getIsAlphaMask() const
{
    XE_ASSERT(!sSkipAnalyzeAlpha);
    return mIsMask;
}

void XeImageGL::updatePickMask(std::int32_t width, std::int32_t height, const std::uint8_t* data_in)
{
    if (!mNeedsAlphaAndPickMask)
    {
        return;
    }
    mPickMask.reset();
    mPickMaskWidth = mPickMaskHeight = 0;
    if (mFormatType != GL_UNSIGNED_BYTE || (mFormatPrimary != GL_RGBA && mFormatPrimary != GL_SRGB_ALPHA) ||
        !data_in || width < 1 || height < 1)
    {
        return;
    }
    const std::size_t bits =
        static_cast<std::size_t>(width / 2 + 1) * static_cast<std::size_t>(height / 2 + 1);
    const std::size_t bytes = (bits + 7) / 8;
    mPickMask = std::make_unique<std::uint8_t[]>(bytes);
    mPickMaskWidth = static_cast<std::uint16_t>(width / 2);
    mPickMaskHeight = static_cast<std::uint16_t>(height / 2);
    std::size_t k = 0;
    for (std::int32_t y = 0; y < height; y += 2)
    {
        for (std::int32_t x = 0; x < width; x += 2, ++k)
        {
            const std::uint8_t alpha = data_in[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
            if (alpha > 32)
            {
                mPickMask[k / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
            }
        }
    }
}

bool XeImageGL::getMask(float u, float v) const
{
    if (!mPickMask)
    {
        return true;
    }
    if (!std::isfinite(u) || !std::isfinite(v))
    {
        XE_WARNS_ONCE("render") << "Ugh, non-finite u/v in mask pick";
        u = v = 0.f;
    }
    else
    {
        u -= std::floor(u);
        v -= std::floor(v);
        if (u < 0.f || u > 1.f || v < 0.f || v > 1.f)
        {
            XE_WARNS_ONCE("render") << "Ugh, u/v out of range in image mask pick";
            u = v = 0.f;
        }
    }
    auto x = static_cast<std::int32_t>(std::floor(u * mPickMaskWidth));
    auto y = static_cast<std::int32_t>(std::floor(v * mPickMaskHeight));
    if (x > mPickMaskWidth)
    {
        XE_WARNS_ONCE("render") << "Ooh, width overrun on pick mask read, that coulda been bad.";
        x = mPickMaskWidth;
    }
    if (y > mPickMaskHeight)
    {
        XE_WARNS_ONCE("render") << "Ooh, height overrun on pick mask read, that woulda been bad.";
        y = mPickMaskHeight;
    }
    const std::size_t k = static_cast<std::size_t>(y) * mPickMaskWidth + static_cast<std::size_t>(x);
    return (mPickMask[k / 8] & (1u << (k % 8))) != 0;
}

//---------------------------------------------------------------------------
// Read-back and scale-down

namespace
{
// The picture's writer lock for the scope.
class RawWriteLock
{
public:
    explicit RawWriteLock(XeImageGLRaw* raw) : mRaw(raw) { mRaw->lockExclusive(); }
    ~RawWriteLock() { mRaw->unlockExclusive(); }
    RawWriteLock(const RawWriteLock&) = delete;
    RawWriteLock& operator=(const RawWriteLock&) = delete;

private:
    XeImageGLRaw* mRaw;
};

// Sizes beyond this are taken as nonsense rather than as a lack of memory.
constexpr std::int64_t PLAUSIBLE_READ_BACK_BYTES = 4194304;

void reportReadBackAllocation(std::int64_t size, bool plausible, std::int32_t width, std::int32_t height,
                              std::int32_t components)
{
    if (!plausible)
    {
        XE_WARNS() << "Memory allocation failed for reading back texture. Data size is: " << size;
        XE_WARNS() << "width: " << width << "height: " << height << "components: " << components;
        return;
    }
    XeError::UserAlert::raiseOutOfMemory();
    XE_ERRS() << "Memory allocation failed for reading back texture. Data size: " << size;
}
} // namespace

bool XeImageGL::readBackRaw(std::int32_t discard_level, XeImageGLRaw* imageraw, bool compressed_ok) const
{
    if (discard_level < 0)
    {
        discard_level = mCurrentDiscardLevel;
    }
    if (mTexName == 0 || !imageraw || discard_level < mCurrentDiscardLevel ||
        discard_level > mMaxDiscardLevel)
    {
        return false;
    }
    const std::int32_t gl_level = discard_level - mCurrentDiscardLevel;
    XeTexUnit* unit = gGL.getTexUnit(0);
    unit->unbind(mBindTarget);
    unit->bindManual(mBindTarget, mTexName, false);

    std::int32_t glwidth = 0;
    std::int32_t glheight = 0;
    xe_gl().getTexLevelParameteriv(mTarget, gl_level, GL_TEXTURE_WIDTH, &glwidth);
    if (glwidth == 0)
    {
        return false;
    }
    xe_gl().getTexLevelParameteriv(mTarget, gl_level, GL_TEXTURE_HEIGHT, &glheight);
    const std::int32_t width = getWidth(discard_level);
    const std::int32_t height = getHeight(discard_level);
    const std::int32_t ncomponents = mComponents;
    if (ncomponents == 0)
    {
        return false;
    }
    // Both sides: GL writes its level's whole size into the buffer.
    if (width < glwidth || height < glheight)
    {
        XE_WARNS() << "texture size is smaller than it should be.";
        XE_WARNS() << "width: " << width << " glwidth: " << glwidth << " mWidth: " << mWidth
                   << " mCurrentDiscardLevel: " << static_cast<int>(mCurrentDiscardLevel)
                   << " discard_level: " << discard_level;
        return false;
    }
    if (width < 1 || width > 2048 || height < 1 || height > 2048 || ncomponents < 1 || ncomponents > 4)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "XeImageGL::readBackRaw: bogus params: %d x %d x %d", width, height,
                      ncomponents);
        XE_ERRS() << text;
    }

    std::int32_t is_compressed = 0;
    if (compressed_ok)
    {
        xe_gl().getTexLevelParameteriv(mTarget, 0, GL_TEXTURE_COMPRESSED, &is_compressed);
    }
    for (std::uint32_t error = xe_gl().getError(); error != GL_NO_ERROR; error = xe_gl().getError())
    {
        XE_WARNS() << "GL Error happens before reading back texture. Error code: " << error;
    }

    RawWriteLock lock(imageraw);
    const auto w16 = static_cast<std::uint16_t>(width);
    const auto h16 = static_cast<std::uint16_t>(height);
    const auto c8 = static_cast<std::int8_t>(ncomponents);
    if (is_compressed)
    {
        std::int32_t size = 0;
        xe_gl().getTexLevelParameteriv(mTarget, gl_level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        std::uint8_t* data = imageraw->allocateDataSized(w16, h16, c8, size);
        if (!data)
        {
            reportReadBackAllocation(size, size > 0 && size <= PLAUSIBLE_READ_BACK_BYTES, width, height,
                                     ncomponents);
            return false;
        }
        xe_gl().getCompressedTexImage(mTarget, gl_level, data);
    }
    else
    {
        std::uint8_t* data = imageraw->allocateDataSized(w16, h16, c8, -1);
        if (!data)
        {
            const std::int64_t size = std::int64_t{width} * height * ncomponents;
            reportReadBackAllocation(size, size > 0 && size <= PLAUSIBLE_READ_BACK_BYTES, width, height,
                                     ncomponents);
            return false;
        }
        xe_gl().getTexImage(GL_TEXTURE_2D, gl_level, mFormatPrimary, mFormatType, data);
    }

    std::uint32_t error = xe_gl().getError();
    if (error == GL_NO_ERROR)
    {
        return true;
    }
    for (; error != GL_NO_ERROR; error = xe_gl().getError())
    {
        XE_WARNS() << "GL Error happens after reading back texture. Error code: " << error;
    }
    imageraw->deleteData();
    return false;
}

bool XeImageGL::scaleDown(std::int32_t desired_discard)
{
    if (mTarget != GL_TEXTURE_2D || mFormatInternal == -1)
    {
        return false;
    }
    const std::int32_t desired = std::min<std::int32_t>(desired_discard, mMaxDiscardLevel);
    if (mCurrentDiscardLevel >= desired)
    {
        return false;
    }
    const std::int32_t w = getWidth(desired);
    const std::int32_t h = getHeight(desired);
    const bool done =
        gGLManager.mDownScaleMethod != 0 ? scaleDownThroughBuffer(desired, w, h) : scaleDownByDrawing(w, h);
    if (!done)
    {
        return false;
    }
    mCurrentDiscardLevel = static_cast<std::int8_t>(desired);
    return true;
}

bool XeImageGL::scaleDownThroughBuffer(std::int32_t desired, std::int32_t w, std::int32_t h)
{
    const std::int64_t size = dataFormatBytes(static_cast<std::int32_t>(mFormatPrimary), w, h);
    XeTexUnit* unit = gGL.getTexUnit(0);
    unit->bind(this, true);
    if (sScratchPBO == 0)
    {
        xe_gl().genBuffers(1, &sScratchPBO);
        sScratchPBOSize = 0;
    }
    xe_gl().bindBuffer(GL_PIXEL_PACK_BUFFER, sScratchPBO);
    if (sScratchPBOSize < size)
    {
        xe_gl().bufferData(GL_PIXEL_PACK_BUFFER, static_cast<std::intptr_t>(size), nullptr, GL_STREAM_COPY);
        sScratchPBOSize = static_cast<std::uint32_t>(size);
    }
    xe_gl().getTexImage(mTarget, desired - mCurrentDiscardLevel, mFormatPrimary, mFormatType, nullptr);
    freeTexImage(mTexName);
    xe_gl().bindBuffer(GL_PIXEL_PACK_BUFFER, 0);

    xe_gl().bindBuffer(GL_PIXEL_UNPACK_BUFFER, sScratchPBO);
    xe_gl().texImage2D(mTarget, 0, mFormatInternal, w, h, mFormatPrimary, mFormatType, nullptr);
    xe_gl().bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    allocTexImage(w, h, static_cast<std::uint32_t>(mFormatInternal), 1);
    if (mHasMipMaps)
    {
        xe_gl().generateMipmap(mTarget);
    }
    unit->unbind(XeTexUnit::TEX_2D);
    return true;
}

bool XeImageGL::scaleDownByDrawing(std::int32_t w, std::int32_t h)
{
    xe_gl().viewport(0, 0, w, h);
    XeTexUnit* unit = gGL.getTexUnit(0);
    if (!unit->bind(this, true))
    {
        XE_WARNS_ONCE("XeImageGL") << "Failed to bind texture for downscaling.";
        return false;
    }
    xe_gl().drawArrays(GL_TRIANGLES, 0, 3);
    freeTexImage(mTexName);
    xe_gl().texImage2D(mTarget, 0, mFormatInternal, w, h, mFormatPrimary, mFormatType, nullptr);
    xe_gl().copyTexSubImage2D(mTarget, 0, 0, 0, 0, 0, w, h);
    allocTexImage(w, h, static_cast<std::uint32_t>(mFormatInternal), 1);
    mTexOptionsDirty = true;
    if (mHasMipMaps)
    {
        unit->bind(this, true);
        xe_gl().generateMipmap(mTarget);
        unit->unbind(XeTexUnit::TEX_2D);
    }
    return true;
}
