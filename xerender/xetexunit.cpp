#include "xetexunit.h"

#include "xegl.h"
#include "xegldispatch.h"
#include "xeimagegl.h"
#include "xerender.h"
#include "xerendertarget.h"
#include "xetexture.h"

#include <epoxy/gl.h>

std::uint32_t XeTexUnit::sDefault2DTexture = 0;
XeImageGL* XeTexUnit::sDefaultGLImage = nullptr;

std::uint32_t XeTexUnit::getInternalType(eTextureType type)
{
    static constexpr std::uint32_t targets[] = {GL_TEXTURE_2D,       GL_TEXTURE_RECTANGLE,
                                                GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_ARRAY,
                                                GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_3D};
    return type < TEX_NONE ? targets[type] : 0;
}

void XeTexUnit::activate()
{
    if (mIndex < 0)
    {
        return;
    }
    if (gGL.mCurrTextureUnitIndex == static_cast<std::uint32_t>(mIndex) && !gGL.isDirty())
    {
        return;
    }
    gGL.flush();
    xe_gl().activeTexture(GL_TEXTURE0 + static_cast<std::uint32_t>(mIndex));
    gGL.mCurrTextureUnitIndex = static_cast<std::uint32_t>(mIndex);
}

void XeTexUnit::enable(eTextureType type)
{
    if (mIndex < 0 || type == TEX_NONE || (type == mCurrTexType && !gGL.isDirty()))
    {
        return;
    }
    activate();
    if (mCurrTexType != TEX_NONE && !gGL.isDirty())
    {
        unbind(mCurrTexType);
    }
    mCurrTexType = type;
    gGL.flush();
}

void XeTexUnit::disable()
{
    if (mIndex < 0 || mCurrTexType == TEX_NONE)
    {
        return;
    }
    assert_glerror();
    unbind(mCurrTexType);
    mCurrTexType = TEX_NONE;
}

void XeTexUnit::unbind(eTextureType type)
{
    if (mIndex < 0)
    {
        return;
    }
    assert_glerror();
    gGL.flush();
    activate();
    unbindName(type);
}

void XeTexUnit::unbindFast(eTextureType type)
{
    if (mIndex < 0)
    {
        return;
    }
    activate();
    unbindName(type);
}

void XeTexUnit::unbindName(eTextureType type)
{
    if (type != mCurrTexType || type == TEX_NONE)
    {
        return;
    }
    mCurrTexture = 0;
    xe_gl().bindTexture(getInternalType(type), type == TEX_2D ? sDefault2DTexture : 0);
}

void XeTexUnit::bindName(eTextureType type, std::uint32_t name, bool hasMips)
{
    activate();
    enable(type);
    mCurrTexture = name;
    xe_gl().bindTexture(getInternalType(type), name);
    mHasMipMaps = hasMips;
}

bool XeTexUnit::bindManual(eTextureType type, std::uint32_t name, bool hasMips)
{
    if (mIndex < 0)
    {
        return false;
    }
    if (name == mCurrTexture)
    {
        return true;
    }
    gGL.flush();
    bindName(type, name, hasMips);
    return true;
}

bool XeTexUnit::bind(XeRenderTarget* target, bool bindDepth)
{
    if (mIndex < 0 || !target)
    {
        return false;
    }
    const std::uint32_t name =
        bindDepth ? target->getDepth() : (target->getAttachmentCount() > 0 ? target->getTexture(0) : 0);
    if (name == 0)
    {
        return false;
    }
    activate();
    return bindManual(target->getUsage(), name, false);
}

bool XeTexUnit::bind(XeTexture* texture, bool forceBind)
{
    if (mIndex < 0)
    {
        return false;
    }
    gGL.flush();
    if (!texture)
    {
        XE_DEBUGS() << "NULL XeTexUnit::bind texture";
        return false;
    }
    assert_glerror();
    XeImageGL* image = texture->getGLTexture();
    if (!image)
    {
        XE_DEBUGS() << "NULL XeTexUnit::bind GL image";
        return false;
    }
    if (image->mTexName == 0)
    {
        texture->forceImmediateUpdate();
        image->setLastBindTime();
        return texture->bindDefaultImage(mIndex);
    }
    if (image->mTexName == mCurrTexture && !forceBind)
    {
        return true;
    }
    bindName(image->mBindTarget, image->mTexName, image->mHasMipMaps);
    if (image->updateBindStats())
    {
        texture->setActive();
        texture->updateMetricStats();
    }
    applyDirtyOptions(image);
    return true;
}

void XeTexUnit::bindFast(XeTexture* texture)
{
    XeImageGL* image = texture->getGLTexture();
    texture->setActive();
    xe_gl().activeTexture(GL_TEXTURE0 + static_cast<std::uint32_t>(mIndex));
    gGL.mCurrTextureUnitIndex = static_cast<std::uint32_t>(mIndex);
    mCurrTexture = image->mTexName;
    if (mCurrTexture == 0)
    {
        texture->forceImmediateUpdate();
        image->setLastBindTime();
        texture->bindDefaultImage(mIndex);
    }
    xe_gl().bindTexture(getInternalType(image->mBindTarget), mCurrTexture);
    mHasMipMaps = image->mHasMipMaps;
}

void XeTexUnit::applyDirtyOptions(XeImageGL* image)
{
    if (image->mTexOptionsDirty)
    {
        image->mTexOptionsDirty = false;
        setTextureAddressMode(image->mAddressMode);
        setTextureFilteringOption(image->mFilterOption);
        assert_glerror();
    }
}

bool XeTexUnit::bind(XeImageGL* image, bool forceBind, std::uint32_t name)
{
    if (mIndex < 0)
    {
        return false;
    }
    if (!image)
    {
        XE_DEBUGS() << "NULL XeTexUnit::bind texture";
        return false;
    }
    assert_glerror();
    if (name == 0)
    {
        name = image->mTexName;
    }
    if (name == 0)
    {
        image = sDefaultGLImage;
        forceBind = false;
        if (!image || image->mTexName == 0)
        {
            return false;
        }
        name = image->mTexName;
    }
    if (name != mCurrTexture || forceBind)
    {
        gGL.flush();
        bindName(image->mBindTarget, name, image->mHasMipMaps);
        assert_glerror();
        image->updateBindStats();
        applyDirtyOptions(image);
    }
    return true;
}

void XeTexUnit::setTextureAddressMode(eTextureAddressMode mode)
{
    if (mIndex < 0 || mCurrTexture == 0 || mCurrTexType == TEX_NONE)
    {
        return;
    }
    gGL.flush();
    activate();
    static constexpr std::int32_t wraps[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE};
    const std::int32_t wrap = wraps[mode <= ADDRESS_CLAMP ? mode : ADDRESS_WRAP];
    const std::uint32_t target = getInternalType(mCurrTexType);
    xe_gl().texParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    xe_gl().texParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    if (mCurrTexType == TEX_CUBE_MAP)
    {
        xe_gl().texParameteri(target, GL_TEXTURE_WRAP_R, wrap);
    }
}

void XeTexUnit::setTextureFilteringOption(eTextureFilteringOption option)
{
    if (mIndex < 0 || mCurrTexture == 0 || mCurrTexType == TEX_2D_MULTISAMPLE || mCurrTexType == TEX_NONE)
    {
        return;
    }
    gGL.flush();
    const std::uint32_t target = getInternalType(mCurrTexType);
    const bool nearest = option == FILTER_POINT;
    const bool linearMips = option >= FILTER_TRILINEAR;
    std::int32_t minFilter = nearest ? GL_NEAREST : GL_LINEAR;
    if (mHasMipMaps)
    {
        minFilter = nearest ? GL_NEAREST_MIPMAP_NEAREST
                            : (linearMips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
    }
    xe_gl().texParameteri(target, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    xe_gl().texParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    if (gGLManager.mGLVersion >= 4.59f)
    {
        const bool anisotropic = XeImageGL::sGlobalUseAnisotropic && option == FILTER_ANISOTROPIC;
        xe_gl().texParameterf(target, GL_TEXTURE_MAX_ANISOTROPY, anisotropic ? gGLManager.mMaxAnisotropy : 1.f);
    }
}
