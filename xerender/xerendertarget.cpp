#include "xerendertarget.h"

#include "xegl.h"
#include "xegldispatch.h"
#include "xeimagegl.h"
#include "xerender.h"

#include "xeerror.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

std::uint32_t XeRenderTarget::sAllocatedBytes = 0;
std::uint32_t XeRenderTarget::sBoundFramebuffer = 0;
std::int32_t XeRenderTarget::sBoundWidth = 0;
std::int32_t XeRenderTarget::sBoundHeight = 0;
XeRenderTarget* XeRenderTarget::sTopTarget = nullptr;

namespace
{
// Every texture is counted at four bytes a pixel whatever its format; the
// tally is unsigned and wraps like the counter it stands for.
std::uint32_t textureBytes(std::uint32_t width, std::uint32_t height)
{
    return width * height * 4;
}

XeTexUnit* unit0()
{
    return gGL.getTexUnit(0);
}
} // namespace

void check_framebuffer_status()
{
    if (!gGLDebugChecks)
    {
        return;
    }
    const std::uint32_t status = xe_gl().checkFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%x", status);
        XE_WARNS() << "check_framebuffer_status failed -- " << hex;
        gl_debug_fail("check_framebuffer_status failed");
    }
}

XeRenderTarget::~XeRenderTarget()
{
    releaseAll();
}

std::uint32_t XeRenderTarget::mipLevelCount(std::uint32_t width, std::uint32_t height)
{
    // The logarithm in single precision, the product and floor in double:
    // powers such as 1024 land just below the integer and lose a level.
    const float log10 = std::log10(static_cast<float>(std::max(width, height)));
    return static_cast<std::uint32_t>(std::floor(static_cast<double>(log10) * 3.321928094887362)) + 1;
}

bool XeRenderTarget::allocate(std::uint32_t width, std::uint32_t height, std::uint32_t color_format,
                              bool depth, XeTexUnit::eTextureType usage, std::int32_t mip_mode)
{
    const auto max_size = static_cast<std::uint32_t>(std::max(gGLManager.mMaxTextureSize, 0));
    width = std::min(width, max_size);
    height = std::min(height, max_size);

    releaseAll();

    mWidth = width;
    mHeight = height;
    mTextureType = usage;
    mHasDepth = depth;
    mMipMapMode = mip_mode;
    if (mip_mode != 0)
    {
        mMipLevelCount = mipLevelCount(width, height);
    }

    if (depth && !allocateDepth())
    {
        XE_WARNS() << "Failed to allocate depth buffer for render target.";
        return false;
    }

    xe_gl().genFramebuffers(1, &mFramebuffer);
    if (mDepthTexture != 0)
    {
        attachOnFramebuffer(mFramebuffer, GL_DEPTH_ATTACHMENT, mDepthTexture);
    }
    return addColorAttachment(color_format);
}

void XeRenderTarget::attachOnFramebuffer(std::uint32_t framebuffer, std::uint32_t attachment,
                                         std::uint32_t name)
{
    xe_gl().bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    xe_gl().framebufferTexture2D(GL_FRAMEBUFFER, attachment, XeTexUnit::getInternalType(mTextureType), name,
                                 0);
    xe_gl().bindFramebuffer(GL_FRAMEBUFFER, sBoundFramebuffer);
}

bool XeRenderTarget::addColorAttachment(std::uint32_t color_format)
{
    if (color_format == 0)
    {
        return true;
    }
    const std::size_t offset = mColorTextures.size();
    if (offset >= MAX_COLOR_ATTACHMENTS)
    {
        XE_WARNS() << "Too many color attachments";
        return false;
    }
    if (offset > 0 && mFramebuffer == 0)
    {
        return false;
    }

    std::uint32_t tex = 0;
    XeImageGL::generateTextures(1, &tex);
    unit0()->bindManual(mTextureType, tex, false);
    assert_glerror();
    clear_glerror();
    XeImageGL::setManualImage(XeTexUnit::getInternalType(mTextureType), 0,
                              static_cast<std::int32_t>(color_format), static_cast<std::int32_t>(mWidth),
                              static_cast<std::int32_t>(mHeight), GL_RGBA, GL_UNSIGNED_BYTE, nullptr, false);
    if (xe_gl().getError() != GL_NO_ERROR)
    {
        XE_WARNS() << "Could not allocate color buffer for render target.";
        return false;
    }

    sAllocatedBytes += textureBytes(mWidth, mHeight);

    unit0()->setTextureFilteringOption(offset == 0 ? XeTexUnit::FILTER_BILINEAR : XeTexUnit::FILTER_POINT);
    unit0()->setTextureAddressMode(mTextureType == XeTexUnit::TEX_RECT ? XeTexUnit::ADDRESS_CLAMP
                                                                       : XeTexUnit::ADDRESS_MIRROR);

    if (mFramebuffer != 0)
    {
        xe_gl().bindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        xe_gl().framebufferTexture2D(GL_FRAMEBUFFER,
                                     GL_COLOR_ATTACHMENT0 + static_cast<std::uint32_t>(offset),
                                     XeTexUnit::getInternalType(mTextureType), tex, 0);
        check_framebuffer_status();
        xe_gl().bindFramebuffer(GL_FRAMEBUFFER, sBoundFramebuffer);
    }

    mColorTextures.push_back(tex);
    mColorFormats.push_back(color_format);

    if (gGLDebugChecks)
    {
        // Binding at once shows an incomplete framebuffer where it was made.
        beginRender();
        endRender();
    }
    return true;
}

bool XeRenderTarget::allocateDepth()
{
    XeImageGL::generateTextures(1, &mDepthTexture);
    unit0()->bindManual(mTextureType, mDepthTexture, false);
    assert_glerror();
    clear_glerror();
    XeImageGL::setManualImage(XeTexUnit::getInternalType(mTextureType), 0, GL_DEPTH_COMPONENT24,
                              static_cast<std::int32_t>(mWidth), static_cast<std::int32_t>(mHeight),
                              GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr, false);
    unit0()->setTextureFilteringOption(XeTexUnit::FILTER_POINT);
    sAllocatedBytes += textureBytes(mWidth, mHeight);
    if (xe_gl().getError() != GL_NO_ERROR)
    {
        XE_WARNS() << "Unable to allocate depth buffer for render target.";
        return false;
    }
    return true;
}

void XeRenderTarget::shareDepthBuffer(XeRenderTarget& target)
{
    if (mFramebuffer == 0 || target.mFramebuffer == 0)
    {
        XE_ERRS() << "Cannot share depth buffer between non FBO render targets.";
        return;
    }
    if (target.mDepthTexture != 0)
    {
        XE_ERRS() << "Attempting to override existing depth buffer.  Detach existing buffer first.";
        return;
    }
    if (target.mHasDepth)
    {
        XE_ERRS() << "Attempting to override existing shared depth buffer. Detach existing buffer first.";
        return;
    }
    if (mDepthTexture == 0)
    {
        return;
    }
    xe_gl().bindFramebuffer(GL_FRAMEBUFFER, target.mFramebuffer);
    xe_gl().framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                 XeTexUnit::getInternalType(mTextureType), mDepthTexture, 0);
    check_framebuffer_status();
    xe_gl().bindFramebuffer(GL_FRAMEBUFFER, sBoundFramebuffer);
    target.mHasDepth = true;
}

void XeRenderTarget::releaseAll()
{
    const std::uint32_t bytes = textureBytes(mWidth, mHeight);
    if (mDepthTexture != 0)
    {
        XeImageGL::deleteTextures(1, &mDepthTexture);
        sAllocatedBytes -= bytes;
        mDepthTexture = 0;
    }
    else if (mFramebuffer != 0 && mHasDepth)
    {
        // A depth texture borrowed from another target stays that target's.
        attachOnFramebuffer(mFramebuffer, GL_DEPTH_ATTACHMENT, 0);
        mHasDepth = false;
    }

    if (mFramebuffer != 0 && mColorTextures.size() > 1)
    {
        xe_gl().bindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        for (std::size_t i = mColorTextures.size() - 1; i > 0; --i)
        {
            xe_gl().framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<std::uint32_t>(i),
                                         XeTexUnit::getInternalType(mTextureType), 0, 0);
            if (ownsColor(i))
            {
                sAllocatedBytes -= bytes;
                XeImageGL::deleteTextures(1, &mColorTextures[i]);
            }
        }
        xe_gl().bindFramebuffer(GL_FRAMEBUFFER, sBoundFramebuffer);
    }

    if (mFramebuffer != 0)
    {
        if (mFramebuffer == sBoundFramebuffer)
        {
            sBoundFramebuffer = 0;
            xe_gl().bindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        xe_gl().deleteFramebuffers(1, &mFramebuffer);
        mFramebuffer = 0;
    }

    // An external texture (no recorded format) belongs to its image: it is
    // neither counted nor freed here.
    if (!mColorTextures.empty() && ownsColor(0))
    {
        sAllocatedBytes -= bytes;
        XeImageGL::deleteTextures(1, &mColorTextures[0]);
    }

    mColorTextures.clear();
    mColorFormats.clear();
    mWidth = 0;
    mHeight = 0;
}

void XeRenderTarget::resizeStorage(std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t old_bytes = textureBytes(mWidth, mHeight);
    mWidth = width;
    mHeight = height;
    const std::uint32_t new_bytes = textureBytes(mWidth, mHeight);
    const std::uint32_t target = XeTexUnit::getInternalType(mTextureType);
    for (std::size_t i = 0; i < mColorFormats.size(); ++i)
    {
        unit0()->bindManual(mTextureType, mColorTextures[i], false);
        XeImageGL::setManualImage(target, 0, static_cast<std::int32_t>(mColorFormats[i]),
                                  static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                  GL_RGBA, GL_UNSIGNED_BYTE, nullptr, false);
        sAllocatedBytes += new_bytes - old_bytes;
    }
    if (mDepthTexture != 0)
    {
        unit0()->bindManual(mTextureType, mDepthTexture, false);
        XeImageGL::setManualImage(target, 0, GL_DEPTH_COMPONENT24, static_cast<std::int32_t>(width),
                                  static_cast<std::int32_t>(height), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                                  nullptr, false);
        sAllocatedBytes += new_bytes - old_bytes;
    }
}

void XeRenderTarget::attachExternalColor(XeImageGL* image, std::uint32_t name)
{
    if (image == nullptr)
    {
        return;
    }
    if (mFramebuffer == 0)
    {
        xe_gl().genFramebuffers(1, &mFramebuffer);
    }
    mWidth = static_cast<std::uint32_t>(image->getWidth());
    mHeight = static_cast<std::uint32_t>(image->getHeight());
    mTextureType = image->mBindTarget;
    if (name == 0)
    {
        name = image->getTexName();
    }
    mColorTextures.push_back(name);

    xe_gl().bindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    xe_gl().framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                 XeTexUnit::getInternalType(mTextureType), name, 0);
    assert_glerror();
    check_framebuffer_status();
    xe_gl().bindFramebuffer(GL_FRAMEBUFFER, sBoundFramebuffer);
}

void XeRenderTarget::detachExternalColor()
{
    attachOnFramebuffer(mFramebuffer, GL_COLOR_ATTACHMENT0, 0);
    mColorTextures.clear();
}

void XeRenderTarget::beginRender()
{
    xe_gl().bindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    sBoundFramebuffer = mFramebuffer;

    if (mColorTextures.empty())
    {
        xe_gl().drawBuffer(GL_NONE);
        xe_gl().readBuffer(GL_NONE);
    }
    else
    {
        std::uint32_t drawbuffers[MAX_COLOR_ATTACHMENTS];
        const auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(mColorTextures.size(), MAX_COLOR_ATTACHMENTS));
        for (std::uint32_t i = 0; i < count; ++i)
        {
            drawbuffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
        xe_gl().drawBuffers(static_cast<std::int32_t>(count), drawbuffers);
        xe_gl().readBuffer(GL_COLOR_ATTACHMENT0);
    }
    check_framebuffer_status();

    xe_gl().viewport(0, 0, static_cast<std::int32_t>(mWidth), static_cast<std::int32_t>(mHeight));
    sBoundWidth = static_cast<std::int32_t>(mWidth);
    sBoundHeight = static_cast<std::int32_t>(mHeight);

    mPreviousTarget = sTopTarget;
    sTopTarget = this;
}

void XeRenderTarget::endRender()
{
    gGL.flush();

    if (mMipMapMode == 1 && !mColorTextures.empty())
    {
        // The unit's cache may already hold the name: activate and mark the
        // mips whatever the bind did.
        unit0()->activate();
        unit0()->bindManual(mTextureType, mColorTextures[0], true);
        unit0()->setHasMipMaps(true);
        unit0()->setTextureFilteringOption(XeTexUnit::FILTER_TRILINEAR);
        xe_gl().generateMipmap(GL_TEXTURE_2D);
    }

    if (mPreviousTarget != nullptr)
    {
        XeRenderTarget* previous = mPreviousTarget;
        sTopTarget = previous->mPreviousTarget;
        previous->beginRender();
    }
    else
    {
        sTopTarget = nullptr;
        xe_gl().bindFramebuffer(GL_FRAMEBUFFER, 0);
        sBoundFramebuffer = 0;
        xe_gl().viewport(gWindowViewport[0], gWindowViewport[1], gWindowViewport[2], gWindowViewport[3]);
        sBoundWidth = gWindowViewport[2];
        sBoundHeight = gWindowViewport[3];
        xe_gl().readBuffer(GL_BACK);
        xe_gl().drawBuffer(GL_BACK);
    }
}

void XeRenderTarget::clearBuffers(std::uint32_t mask)
{
    mask &= mHasDepth ? (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT) : GL_COLOR_BUFFER_BIT;
    if (mFramebuffer != 0)
    {
        check_framebuffer_status();
        assert_glerror();
        xe_gl().clear(mask);
        assert_glerror();
    }
    else
    {
        XeGLState scissor(GL_SCISSOR_TEST, 1);
        xe_gl().scissor(0, 0, static_cast<std::int32_t>(mWidth), static_cast<std::int32_t>(mHeight));
        xe_gl().clear(mask);
    }
}

void XeRenderTarget::bindAttachmentTexture(std::uint32_t index, std::int32_t channel,
                                           XeTexUnit::eTextureFilteringOption filter_options)
{
    if (index >= mColorTextures.size())
    {
        // Same warning and no bind as any other look-up out of range.
        getTexture(index);
        return;
    }
    const bool has_mips =
        filter_options == XeTexUnit::FILTER_TRILINEAR || filter_options == XeTexUnit::FILTER_ANISOTROPIC;
    XeTexUnit* unit = gGL.getTexUnit(static_cast<std::uint32_t>(channel));
    unit->activate();
    unit->bindManual(mTextureType, mColorTextures[index], has_mips);
    unit->setHasMipMaps(has_mips);
    unit->setTextureFilteringOption(filter_options);
}

std::uint32_t XeRenderTarget::getTexture(std::uint32_t attachment) const
{
    if (attachment >= mColorTextures.size())
    {
        XE_WARNS() << "Invalid attachment index " << attachment << " for size " << mColorTextures.size();
        return 0;
    }
    return mColorTextures[attachment];
}

void XeRenderTarget::getViewportRect(std::int32_t* viewport) const
{
    viewport[0] = 0;
    viewport[1] = 0;
    viewport[2] = static_cast<std::int32_t>(mWidth);
    viewport[3] = static_cast<std::int32_t>(mHeight);
}

void XeRenderTarget::swapFramebuffers(XeRenderTarget& other)
{
    std::swap(mFramebuffer, other.mFramebuffer);
    if (this != &other)
    {
        std::swap(mColorTextures, other.mColorTextures);
    }
}
