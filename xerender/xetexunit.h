#pragma once

// One of the renderer's texture image units. The unit caches the enabled
// texture type, the bound GL name and whether that texture has mip levels,
// and calls GL only when a request differs from the cache (or while the
// renderer is re-sending its state). Every change first draws the
// renderer's pending vertices, so they keep the bindings they were sent
// under. The unit of index -1 is a dummy that ignores every request.

#include <cstdint>

class XeImageGL;
class XeRenderTarget;
class XeTexture;

class XeTexUnit
{
public:
    enum eTextureType : std::uint32_t
    {
        TEX_2D = 0,
        TEX_RECT,
        TEX_CUBE_MAP,
        TEX_CUBE_MAP_ARRAY,
        TEX_2D_MULTISAMPLE,
        TEX_3D,
        TEX_NONE
    };

    enum eTextureAddressMode : std::uint32_t
    {
        ADDRESS_WRAP = 0,
        ADDRESS_MIRROR,
        ADDRESS_CLAMP
    };

    enum eTextureFilteringOption : std::uint32_t
    {
        FILTER_POINT = 0,
        FILTER_BILINEAR,
        FILTER_TRILINEAR,
        FILTER_ANISOTROPIC
    };

    explicit XeTexUnit(std::int32_t index = -1) : mIndex(index) {}

    // The GL target of a type; 0 for TEX_NONE and unknown values.
    static std::uint32_t getInternalType(eTextureType type);

    void activate();
    void enable(eTextureType type);
    void disable();
    void unbind(eTextureType type);
    // unbind without drawing the pending vertices first.
    void unbindFast(eTextureType type);
    // Binds a raw GL name; true when the unit holds it afterwards. A name
    // already bound counts as held whatever type it was bound as.
    bool bindManual(eTextureType type, std::uint32_t name, bool hasMips = false);
    // Binds a GL image under the given name (0: its own), or the default GL
    // image while it has none; applies its texture options when they are
    // dirty. True when the unit holds the texture afterwards.
    bool bind(XeImageGL* image, bool forceBind = false, std::uint32_t name = 0);
    // Binds a texture's GL image; a texture without a GL name yet asks for
    // its data and binds its default image instead.
    bool bind(XeTexture* texture, bool forceBind = false);
    // Binds a render target's depth texture, or its colour attachment 0;
    // false when it has none.
    bool bind(XeRenderTarget* target, bool bindDepth = false);
    // For hot loops that enabled the type themselves: no flush, no cache
    // test.
    void bindFast(XeTexture* texture);
    void setTextureAddressMode(eTextureAddressMode mode);
    void setTextureFilteringOption(eTextureFilteringOption option);

    std::int32_t getIndex() const { return mIndex; }
    std::uint32_t getCurrTexture() const { return mCurrTexture; }
    eTextureType getCurrType() const { return mCurrTexType; }
    bool getHasMipMaps() const { return mHasMipMaps; }
    void setHasMipMaps(bool hasMips) { mHasMipMaps = hasMips; }

    // Bound instead of 0 when a 2D texture is unbound, so that a shader
    // sampling an unbound 2D unit reads a defined texture.
    static std::uint32_t sDefault2DTexture;
    // The stand-in for a GL image that has no GL name yet (may be null).
    static XeImageGL* sDefaultGLImage;

private:
    friend class XeRender;
    // The common tail of every bind form.
    void bindName(eTextureType type, std::uint32_t name, bool hasMips);
    void unbindName(eTextureType type);
    // Applies and clears a GL image's texture options when they are dirty.
    void applyDirtyOptions(XeImageGL* image);

    std::int32_t mIndex;
    std::uint32_t mCurrTexture = 0;
    eTextureType mCurrTexType = TEX_NONE;
    bool mHasMipMaps = false;
};
