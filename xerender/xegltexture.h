#pragma once

// The base of every texture the viewer draws with: the full size, the
// component count, the boost level and the life-cycle state, around one GL
// image that carries the GL texture. Most operations forward to that image;
// callers make the image (generateGLTexture or a creation form) before they
// use the forwarders.

#include "xeimagegl.h"
#include "xetexture.h"
#include "xeuuid.h"

#include <cstdint>

class XeGLTexture : public XeTexture
{
public:
    // Texture states used here; the viewer's textures add their own.
    enum : std::int32_t
    {
        DELETED = 0,
        ACTIVE = 1,
        NO_DELETE = 99
    };

    explicit XeGLTexture(bool usemipmaps = true);
    XeGLTexture(std::uint32_t width, std::uint32_t height, std::uint8_t components, bool usemipmaps = true);
    // The GL texture is made at once, at discard level 0.
    XeGLTexture(const XeImageGLRaw* raw, bool usemipmaps = true);

    // The base's slots.
    std::int8_t getType() const override { return 0; }
    void setActive() override;
    std::int32_t getWidth(std::int32_t discard_level = -1) const override;
    std::int32_t getHeight(std::int32_t discard_level = -1) const override;
    XeImageGL* getGLTexture() const override { return mGLTexture.get(); }
    virtual void dump();
    virtual const XeUUID& getID() const { return XeUUID::null; }

    // GL image management.
    void generateGLTexture();
    bool createGLTexture();
    bool createGLTexture(std::int32_t discard_level, const XeImageGLRaw* imageraw, std::uint32_t usename = 0,
                         bool to_create = true, std::int32_t category = 0, bool defer_copy = false,
                         std::uint32_t* tex_name = nullptr);
    void destroyGLTexture();
    bool hasGLTexture() const;
    void setExplicitFormat(std::int32_t internal_format, std::uint32_t primary_format,
                           std::uint32_t type_format = 0, bool swap_bytes = false);
    void resetTexelsPerImage();

    // Texture state.
    void forceActive() { mTextureState = ACTIVE; }
    void setNoDelete() { mTextureState = NO_DELETE; }
    std::int32_t getTextureState() const { return mTextureState; }

    // Forwarders to the GL image.
    std::int8_t getComponents() const { return mGLTexture->mComponents; }
    std::int8_t getDiscardLevel() const { return mGLTexture->mCurrentDiscardLevel; }
    std::int8_t getMaxDiscardLevel() const { return mGLTexture->mMaxDiscardLevel; }
    std::uint32_t getPrimaryFormat() const { return mGLTexture->mFormatPrimary; }
    XeTexUnit::eTextureType getTarget() const { return mGLTexture->mBindTarget; }
    std::uint32_t getTexName() const { return mGLTexture->mTexName; }
    XeTexUnit::eTextureAddressMode getAddressMode() const { return mGLTexture->mAddressMode; }
    // The low 32 bits of the image's texture memory, in bytes.
    std::uint32_t getTextureMemory() const { return static_cast<std::uint32_t>(mGLTexture->mTextureMemory); }
    bool getIsAlphaMask() const { return mGLTexture->getIsAlphaMask(); }
    bool getMask(float u, float v) const { return mGLTexture->getMask(u, v); }
    bool getBoundRecently() const { return mGLTexture && mGLTexture->getBoundRecently(); }
    float getTimePassedSinceLastBound() const { return mGLTexture->getTimePassedSinceLastBound(); }
    void setLastBindTime() { mGLTexture->setLastBindTime(); }
    void setAddressMode(XeTexUnit::eTextureAddressMode mode) { mGLTexture->setAddressMode(mode); }
    void setFilteringOption(XeTexUnit::eTextureFilteringOption option)
    {
        mGLTexture->setFilteringOption(option);
    }
    void setCategory(std::int32_t category) { mGLTexture->mCategory = category; }
    void setGLTextureCreated(bool created) { mGLTexture->mGLTextureCreated = created; }
    // No deletion of the old name: the caller owns the switch.
    void setTexName(std::uint32_t name) { mGLTexture->mTexName = name; }
    void setTarget(std::uint32_t target, XeTexUnit::eTextureType bind_target)
    {
        mGLTexture->setTarget(target, bind_target);
    }
    bool setSubImage(const std::uint8_t* datap, std::int32_t data_width, std::int32_t data_height,
                     std::int32_t x_pos, std::int32_t y_pos, std::int32_t width, std::int32_t height,
                     std::uint32_t use_name = 0)
    {
        return mGLTexture->setSubImage(datap, data_width, data_height, x_pos, y_pos, width, height, false,
                                       use_name);
    }
    bool setSubImage(const XeImageGLRaw* imageraw, std::int32_t x_pos, std::int32_t y_pos, std::int32_t width,
                     std::int32_t height, std::uint32_t use_name = 0)
    {
        return mGLTexture->setSubImage(imageraw, x_pos, y_pos, width, height, false, use_name);
    }

    std::int32_t mBoostLevel = 0;
    std::int32_t mFullWidth = 0;
    std::int32_t mFullHeight = 0;
    bool mUseMipMaps = true;
    std::int8_t mComponents = 0;
    std::uint32_t mTexelsPerImage = 0;
    bool mNeedsGLTexture = false;
    XePointer<XeImageGL> mGLTexture;
    bool mDontDiscard = false;
    std::int32_t mTextureState = NO_DELETE;

protected:
    // The GL texture goes at once, even while others still hold the image.
    ~XeGLTexture() override;
};
