#pragma once

// What a texture unit needs to bind any texture of the viewer. Every
// operation has a neutral default (0, false, null or nothing); the GL texture
// base and the viewer's texture kinds fill them in. The count is a virtual
// base, so a texture reached through several bases has one count.

#include "xepointer.h"
#include "xerefcount.h"

#include <cstdint>

class XeImageGL;

class XeTexture : public virtual XeRefCount
{
public:
    XeTexture() = default;
    XeTexture(const XeTexture&) = delete;
    XeTexture& operator=(const XeTexture&) = delete;

    virtual std::int8_t getType() const { return 0; }
    virtual void setKnownDrawSize(std::int32_t /*width*/, std::int32_t /*height*/) {}
    // Binds the image shown while the texture has none of its own; the
    // result is the bind's.
    virtual bool bindDefaultImage(std::int32_t /*stage*/ = 0) { return false; }
    virtual bool bindDebugImage(std::int32_t /*stage*/ = 0) { return false; }
    // Asks for the texture's data at once (a bind found it empty).
    virtual void forceImmediateUpdate() {}
    virtual void setActive() {}
    virtual std::int32_t getWidth(std::int32_t /*discard_level*/ = -1) const { return 0; }
    virtual std::int32_t getHeight(std::int32_t /*discard_level*/ = -1) const { return 0; }
    virtual bool isActiveFetching() { return false; }
    virtual XeImageGL* getGLTexture() const { return nullptr; }
    // Bind statistics of the viewer's textures.
    virtual void updateMetricStats() {}

protected:
    ~XeTexture() override = default;
};
