#pragma once

// One OpenGL texture object as the rest of the program sees it: the GL
// name, the full size, the formats used to upload it, the range of discard
// levels (each level halves both dimensions, never below one pixel), mip
// state, the texture options the texture units apply at the next bind, and
// two products of the uploaded pixels (the alpha-mask verdict and the pick
// mask). Around it the class keeps a per-thread pool of texture names,
// a once-per-frame deletion queue and a tally of texture memory.
//
// Images are used by the main thread and by the GL image thread, one thread
// at a time per image; the worker hands its textures to the main thread
// through the "mainloop" work queue behind a GL fence. The reference count
// is atomic because that hand-over takes a reference on the worker that the
// main thread drops.

#include "workqueue.h"
#include "xemutex.h"
#include "xetexunit.h"
#include "xethreadsaferefcount.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What a GL image needs of a decoded picture. The image codecs sit above the
// GL layer, so their raw images reach it through this view;
// XeImageGLRawView below wraps any class with the same members.
class XeWindow;

class XeImageGLRaw
{
public:
    virtual ~XeImageGLRaw() = default;
    virtual std::uint16_t getWidth() const = 0;
    virtual std::uint16_t getHeight() const = 0;
    virtual std::int8_t getComponents() const = 0;
    virtual const std::uint8_t* getData() const = 0;
    // No pixel buffer, or one marked bad.
    virtual bool hasInvalidBuffer() const = 0;
    // For read-back: sets the dimensions and allocates size bytes (-1:
    // width x height x components); null on failure.
    virtual std::uint8_t* allocateDataSized(std::uint16_t width, std::uint16_t height, std::int8_t components,
                                            std::int32_t size) = 0;
    virtual void deleteData() = 0;
    // The picture's own writer lock, held while it is filled.
    virtual void lockExclusive() = 0;
    virtual void unlockExclusive() = 0;
};

template <class RAW> class XeImageGLRawView : public XeImageGLRaw
{
public:
    explicit XeImageGLRawView(RAW& raw) : mRaw(raw) {}
    std::uint16_t getWidth() const override { return mRaw.getWidth(); }
    std::uint16_t getHeight() const override { return mRaw.getHeight(); }
    std::int8_t getComponents() const override { return mRaw.getComponents(); }
    const std::uint8_t* getData() const override { return mRaw.getData(); }
    bool hasInvalidBuffer() const override { return mRaw.hasInvalidBuffer(); }
    std::uint8_t* allocateDataSized(std::uint16_t width, std::uint16_t height, std::int8_t components,
                                    std::int32_t size) override
    {
        return mRaw.allocateDataSized(width, height, components, size);
    }
    void deleteData() override { mRaw.deleteData(); }
    void lockExclusive() override { mRaw.mDataMutex.lockExclusive(); }
    void unlockExclusive() override { mRaw.mDataMutex.unlockExclusive(); }

private:
    RAW& mRaw;
};

class XeImageGL : public XeThreadSafeRefCount
{
public:
    // Fills mipdata (width x height pixels of nchannels bytes) with the 2 x 2
    // box averages of indata (twice as wide and high).
    using MipGenerator = void (*)(const std::uint8_t* indata, std::uint8_t* mipdata, int width, int height,
                                  int nchannels);

    static constexpr std::int8_t NO_ALPHA_ANALYSIS = -99;
    static constexpr std::uint32_t TEXTURE_NAME_POOL_SIZE = 1024;

    XeImageGL(std::uint32_t width = 0, std::uint32_t height = 0, std::uint8_t components = 0,
              bool use_mipmaps = true, bool allow_compression = true);
    // Wraps a texture another owner made: never registered, never deleted.
    XeImageGL(std::uint32_t tex_name, std::uint32_t components, std::uint32_t target,
              std::int32_t format_internal, std::uint32_t format_primary, std::uint32_t format_type,
              XeTexUnit::eTextureAddressMode address_mode);
    // Creates the texture from the picture at discard level 0.
    XeImageGL(const XeImageGLRaw* raw, bool use_mipmaps = true, bool allow_compression = true);

    virtual void dump();
    virtual void cleanup();

    // Size and discard levels.
    bool setSize(std::int32_t width, std::int32_t height, std::int32_t components,
                 std::int32_t discard_level = -1);
    static bool checkSize(std::int32_t width, std::int32_t height);
    // The size at a discard level (the current one when negative), at least 1.
    std::int32_t getWidth(std::int32_t discard_level = -1) const;
    std::int32_t getHeight(std::int32_t discard_level = -1) const;
    std::int8_t getComponents() const { return mComponents; }
    std::int8_t getDiscardLevel() const { return mCurrentDiscardLevel; }
    std::int8_t getMaxDiscardLevel() const { return mMaxDiscardLevel; }
    std::uint32_t getTexName() const { return mTexName; }
    bool getHasGLTexture() const { return mTexName != 0; }
    bool isCompressed() const;

    // Texture options and targets.
    void setTarget(std::uint32_t target, XeTexUnit::eTextureType bind_target);
    void setAddressMode(XeTexUnit::eTextureAddressMode mode);
    void setFilteringOption(XeTexUnit::eTextureFilteringOption option);
    static void dirtyTexOptions();
    void setAllowCompression(bool allow) { mAllowCompression = allow; }
    // Formats chosen by the owner instead of the defaults by component count.
    void setExplicitFormat(std::int32_t internal_format, std::uint32_t primary_format,
                           std::uint32_t type_format = 0, bool swap_bytes = false);

    // Bind statistics.
    static void updateStats(float current_time);
    bool updateBindStats();
    void setLastBindTime() { mLastBindTime = sLastFrameTime; }
    bool getBoundRecently() const;
    float getTimePassedSinceLastBound() const { return sLastFrameTime - mLastBindTime; }

    // Texture names.
    static void generateTextures(std::int32_t count, std::uint32_t* names);
    static void deleteTextures(std::int32_t count, const std::uint32_t* names);
    static void deleteDeadTextures();
    void destroyGLTexture();
    void invalidateGLTexture();
    void syncTexName(std::uint32_t name);
    static void unbindAllTextures();

    // Texture memory tally.
    static void allocTexImage(std::int32_t width, std::int32_t height, std::uint32_t internal_format,
                              std::int32_t count);
    static void freeTexImage(std::uint32_t name);
    static void freeTexImages(std::int32_t count, const std::uint32_t* names);
    static void freeCurTexImage();
    static std::int64_t getTextureBytesAllocated();

    // Format tables.
    static std::int32_t dataFormatBits(std::int32_t internalformat);
    static std::int32_t dataFormatComponents(std::int32_t internalformat);
    static std::int64_t dataFormatBytes(std::int32_t internalformat, std::int32_t width, std::int32_t height);

    // Class start and end.
    // Creates the GL image thread on the window when texture loads or media
    // updates may be threaded; the categories are not used.
    static void initClass(XeWindow* window, std::int32_t num_catagories, bool skip_analyze_alpha,
                          bool thread_texture_loads = false, bool thread_media_updates = false);
    static void allocateConversionBuffer();
    static void cleanupClass();
    // Installed by the image codecs at start-up for the mips made on the CPU.
    static void setMipGenerator(MipGenerator generator) { sMipGenerator = generator; }

    // Texture creation and upload.
    bool createGLTexture();
    bool createGLTexture(std::int32_t discard_level, const XeImageGLRaw* imageraw, std::uint32_t usename = 0,
                         bool to_create = true, std::int32_t category = 0, bool defer_copy = false,
                         std::uint32_t* tex_name = nullptr);
    bool createGLTexture(std::int32_t discard_level, const std::uint8_t* data, bool data_hasmips = false,
                         std::uint32_t usename = 0, bool defer_copy = false,
                         std::uint32_t* tex_name = nullptr);
    bool setImage(const std::uint8_t* data, bool data_hasmips = false, std::uint32_t usename = 0);
    static void setManualImage(std::uint32_t target, std::int32_t miplevel, std::int32_t intformat,
                               std::int32_t width, std::int32_t height, std::uint32_t pixformat,
                               std::uint32_t pixtype, const void* pixels, bool allow_compression = true);
    static void subImageLines(std::uint32_t target, std::int32_t miplevel, std::int32_t x_offset,
                              std::int32_t y_offset, std::int32_t width, std::int32_t height,
                              std::uint32_t pixformat, std::uint32_t pixtype, const std::uint8_t* src,
                              std::int32_t data_width);
    bool setSubImage(const std::uint8_t* datap, std::int32_t data_width, std::int32_t data_height,
                     std::int32_t x_pos, std::int32_t y_pos, std::int32_t width, std::int32_t height,
                     bool force_fast_update = false, std::uint32_t use_name = 0);
    bool setSubImage(const XeImageGLRaw* imageraw, std::int32_t x_pos, std::int32_t y_pos, std::int32_t width,
                     std::int32_t height, bool force_fast_update = false, std::uint32_t use_name = 0);
    bool setSubImageFromFrameBuffer(std::int32_t x_offset, std::int32_t y_offset, std::int32_t fb_x,
                                    std::int32_t fb_y, std::int32_t width, std::int32_t height);
    // On the GL image thread: hands the new name to the main thread.
    void syncToMainThread(std::uint32_t new_tex_name);

    // Alpha analysis and the pick mask.
    void calcAlphaChannelOffsetAndStride();
    void setNeedsAlphaAndPickMask(bool need_mask);
    void analyzeAlpha(const void* data_in, std::uint32_t w, std::uint32_t h);
    bool getIsAlphaMask() const;
    void updatePickMask(std::int32_t width, std::int32_t height, const std::uint8_t* data_in);
    bool getMask(float u, float v) const;

    // Read-back and scale-down.
    bool readBackRaw(std::int32_t discard_level, XeImageGLRaw* imageraw, bool compressed_ok) const;
    bool scaleDown(std::int32_t desired_discard);

    // Members, in the order of the data model.
    std::int64_t mTextureMemory = 0;
    float mLastBindTime = 0.f;
    Xe::WorkQueueBase::weak_t mMainQueue;
    std::unique_ptr<std::uint8_t[]> mPickMask;
    std::uint16_t mPickMaskWidth = 0;
    std::uint16_t mPickMaskHeight = 0;
    bool mUseMipMaps = false;
    bool mHasExplicitFormat = false;
    bool mAutoGenMips = false;
    bool mIsMask = false;
    bool mNeedsAlphaAndPickMask = true;
    std::int8_t mAlphaStride = 0;
    std::int8_t mAlphaOffset = 0;
    bool mGLTextureCreated = false;
    std::uint32_t mTexName = 0;
    std::uint16_t mWidth = 0;
    std::uint16_t mHeight = 0;
    std::int8_t mCurrentDiscardLevel = -1;
    bool mAllowCompression = true;
    std::uint32_t mTarget = 0x0DE1; // GL_TEXTURE_2D
    XeTexUnit::eTextureType mBindTarget = XeTexUnit::TEX_2D;
    bool mHasMipMaps = false;
    std::int32_t mMipLevels = -1;
    bool mIsResident = false;
    std::int8_t mComponents = 0;
    std::int8_t mMaxDiscardLevel = 5;
    bool mTexOptionsDirty = true;
    XeTexUnit::eTextureAddressMode mAddressMode = XeTexUnit::ADDRESS_WRAP;
    XeTexUnit::eTextureFilteringOption mFilterOption = XeTexUnit::FILTER_ANISOTROPIC;
    std::int32_t mFormatInternal = -1;
    std::uint32_t mFormatPrimary = 0;
    std::uint32_t mFormatType = 0x1401; // GL_UNSIGNED_BYTE
    bool mFormatSwapBytes = false;
    bool mExternalTexture = false;
    std::int32_t mCategory = -1;

    // Class-wide state.
    static std::unordered_set<XeImageGL*> sImageList;
    static std::int32_t sCount;
    static float sLastFrameTime;
    static std::uint32_t sBindCount;
    static std::uint32_t sUniqueBindCount;
    // Setting "RenderAnisotropic": anisotropic filtering where a texture
    // asks for it.
    static bool sGlobalUseAnisotropic;
    // Setting "RenderCompressTextures".
    static bool sCompressTextures;
    static bool sSkipAnalyzeAlpha;
    static bool sEnabledForTextures;
    static bool sEnabledForMedia;
    static std::uint32_t sScratchPBO;
    static std::uint32_t sScratchPBOSize;
    // Four bytes per pixel for 2^24 pixels; only on GL older than 3.29.
    static constexpr std::size_t MANUAL_SCRATCH_PIXELS = std::size_t{1} << 24;
    static std::unique_ptr<std::uint32_t[]> sManualScratch;
    // Advanced once per frame; released GL names wait on it.
    static std::uint32_t sFrameCount;
    static std::array<std::vector<std::uint32_t>, 4> sFreeList;
    static XeMutex sTexMemMutex;
    static std::unordered_map<std::uint32_t, std::int64_t> sTextureAllocs;
    static std::int64_t sTextureBytes;

protected:
    ~XeImageGL() override;

private:
    void init(bool usemipmaps, bool allow_compression);
    void setDefaultFormats(std::int8_t components);
    void uploadMipChain(const std::uint8_t* data, bool compressed);
    bool uploadCpuMips(const std::uint8_t* data, std::int32_t w, std::int32_t h);
    void uploadLevel(std::int32_t level, std::int32_t w, std::int32_t h, std::uint32_t type,
                     const std::uint8_t* data, bool analyze, bool pickMask);
    void computeTextureMemory();
    bool scaleDownThroughBuffer(std::int32_t desired, std::int32_t w, std::int32_t h);
    bool scaleDownByDrawing(std::int32_t w, std::int32_t h);

    static MipGenerator sMipGenerator;
};

// Bytes per component of a GL pixel type.
std::int32_t type_width_from_pixtype(std::uint32_t pixtype);
