#pragma once

// An off-screen drawing surface: a GL framebuffer object with up to four
// colour textures and an optional depth texture, all of one size. Drawing
// passes bind a target, draw, end it and then sample its textures.
//
// Binding is a stack threaded through the targets themselves: binding
// remembers the target on top before it, ending returns to that one (with
// its framebuffer, buffers and viewport) or, when the chain empties, to the
// window. Begin and end always pair, innermost first.
//
// Render thread only: the class-wide state describes the one GL context.

#include "xetexunit.h"

#include <cstdint>
#include <vector>

class XeImageGL;

// Completeness check of the bound draw framebuffer; only with GL debugging
// on (gGLDebugChecks) does it ask GL, warn and report.
void check_framebuffer_status();

class XeRenderTarget
{
public:
    static constexpr std::uint32_t MAX_COLOR_ATTACHMENTS = 4;

    XeRenderTarget() = default;
    ~XeRenderTarget();
    XeRenderTarget(const XeRenderTarget&) = delete;
    XeRenderTarget& operator=(const XeRenderTarget&) = delete;

    // Releases what the target held and makes it complete: the framebuffer,
    // the depth texture when asked for and colour attachment 0 unless the
    // colour format is 0. Sizes are clamped to the maximum texture size.
    // mip_mode 1 generates the mips of attachment 0 at every endRender.
    bool allocate(std::uint32_t width, std::uint32_t height, std::uint32_t color_format, bool depth = false,
                  XeTexUnit::eTextureType usage = XeTexUnit::TEX_2D, std::int32_t mip_mode = 0);
    // Adds one colour texture of the target's size (at most four).
    bool addColorAttachment(std::uint32_t color_format);
    bool allocateDepth();
    // Lends this target's depth texture to the other target (fatal misuse:
    // either without a framebuffer, or the other already has depth).
    void shareDepthBuffer(XeRenderTarget& target);
    // Frees what the target created and leaves it empty. A colour texture
    // attached from outside is never freed: it is detached and left alone.
    void releaseAll();
    // Re-specifies every texture at the new size; filters and attachments
    // stay.
    void resizeStorage(std::uint32_t width, std::uint32_t height);

    // Draws into an image's texture (name 0: the image's own name). The
    // target does not own it; detach before the image goes away.
    void attachExternalColor(XeImageGL* image, std::uint32_t name = 0);
    void detachExternalColor();

    void beginRender();
    void endRender();

    // Clears the colour (and, with depth, the depth) buffer; without a
    // framebuffer only the target's rectangle of the bound one.
    void clearBuffers(std::uint32_t mask = 0x00004100 /* GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT */);
    void
    bindAttachmentTexture(std::uint32_t index, std::int32_t channel = 0,
                          XeTexUnit::eTextureFilteringOption filter_options = XeTexUnit::FILTER_BILINEAR);

    // The GL name of a colour attachment; 0 with a warning when out of range.
    std::uint32_t getTexture(std::uint32_t attachment = 0) const;
    std::uint32_t getAttachmentCount() const { return static_cast<std::uint32_t>(mColorTextures.size()); }
    std::uint32_t getDepth() const { return mDepthTexture; }
    std::uint32_t getFramebuffer() const { return mFramebuffer; }
    std::uint32_t getWidth() const { return mWidth; }
    std::uint32_t getHeight() const { return mHeight; }
    XeTexUnit::eTextureType getUsage() const { return mTextureType; }
    bool hasDepth() const { return mHasDepth; }
    std::uint32_t getMipLevelCount() const { return mMipLevelCount; }
    // Writes 0, 0, width, height.
    void getViewportRect(std::int32_t* viewport) const;
    bool hasAttachments() const { return !mColorTextures.empty() || mDepthTexture != 0; }
    // Exchanges the framebuffers and, for two different targets, the colour
    // texture arrays.
    void swapFramebuffers(XeRenderTarget& other);

    // floor(log10f(largest side) * 3.3219...) + 1, the level count of a
    // mipmapped target.
    static std::uint32_t mipLevelCount(std::uint32_t width, std::uint32_t height);

    // Texture bytes, width x height x 4 per texture whatever its format.
    static std::uint32_t sAllocatedBytes;
    static std::uint32_t sBoundFramebuffer;
    static std::int32_t sBoundWidth;
    static std::int32_t sBoundHeight;
    static XeRenderTarget* sTopTarget;

private:
    // Attaches (name) or detaches (0) a texture on the target's own
    // framebuffer, then binds the last bound framebuffer again.
    void attachOnFramebuffer(std::uint32_t framebuffer, std::uint32_t attachment, std::uint32_t name);
    // Whether the colour texture of an index was created by the target (and
    // so is counted and freed by it).
    bool ownsColor(std::size_t index) const { return index < mColorFormats.size(); }

    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::vector<std::uint32_t> mColorTextures;
    // Parallel to mColorTextures for the textures the target created.
    std::vector<std::uint32_t> mColorFormats;
    std::uint32_t mFramebuffer = 0;
    XeRenderTarget* mPreviousTarget = nullptr;
    std::uint32_t mDepthTexture = 0;
    bool mHasDepth = false;
    std::int32_t mMipMapMode = 0;
    std::uint32_t mMipLevelCount = 0;
    XeTexUnit::eTextureType mTextureType = XeTexUnit::TEX_2D;
};
