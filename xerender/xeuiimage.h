#pragma once

// A named image of the user interface: a handle on a texture with the clip
// region (the part of the texture that belongs to the image, so that images
// can share a texture) and the scale region (the inner part that stretches,
// the rest being a fixed border), all in texture fractions. Drawing and the
// look-up by name belong to the UI layer above this library, which installs
// itself as the host at start-up.

#include "xeinitparam.h"
#include "xepointer.h"
#include "xerect.h"
#include "xerefcount.h"
#include "xetexture.h"

#include <boost/signals2.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class XeColor4;
class XeUIImage;
class XeVector3;

using XeRectf = XeRectBase<float>;
using XeUIImagePtr = XePointer<XeUIImage>;

// What UI images need of the UI layer: its frame stack and offset, the
// nine-slice drawing and the images by name.
class XeUIImageHost
{
public:
    virtual ~XeUIImageHost() = default;
    virtual void pushMatrix() = 0;
    virtual void popMatrix() = 0;
    virtual void translate(float x, float y, float z) = 0;
    virtual void drawNineSlice3D(const XeRectf& outer_texture, const XeRectf& inner_texture,
                                 const XeRectf& inner_draw, const XeVector3& width_vec,
                                 const XeVector3& height_vec) = 0;
    // Null for an empty or unknown name.
    virtual XeUIImagePtr getUIImage(const std::string& name) = 0;
};

class XeUIImage : public XeRefCount
{
public:
    // Further styles belong to the UI image list that sets them.
    enum EScaleStyle : std::int32_t
    {
        SCALE_INNER = 0
    };
    using image_loaded_signal_t = boost::signals2::signal<void()>;

    XeUIImage(const std::string& name, XePointer<XeTexture> image);

    virtual std::int32_t getWidth() const;
    virtual std::int32_t getHeight() const;
    std::int32_t getCachedWidth() const { return mCachedW; }
    std::int32_t getCachedHeight() const { return mCachedH; }

    void draw3D(const XeVector3& origin_agent, const XeVector3& x_axis, const XeVector3& y_axis,
                const XeRect& rect, const XeColor4& color);

    boost::signals2::connection addLoadedCallback(const std::function<void()>& cb);
    void onImageLoaded();

    const std::string& getName() const { return mName; }
    XeTexture* getImage() const { return mImage.get(); }
    void setScaleRegion(const XeRectf& region) { mScaleRegion = region; }
    void setClipRegion(const XeRectf& region) { mClipRegion = region; }
    void setScaleStyle(EScaleStyle style) { mScaleStyle = style; }

    // The UI layer, installed at start-up; null leaves drawing undone and
    // look-ups empty.
    static void setHost(XeUIImageHost* host) { sHost = host; }
    static XeUIImageHost* getHost() { return sHost; }
    static XeUIImagePtr getUIImage(const std::string& name);
    // Widget parameters: equal only when both name the same image.
    static bool paramValuesEqual(const XeUIImagePtr& a, const XeUIImagePtr& b) { return a && a == b; }

protected:
    ~XeUIImage() override = default;

private:
    std::unique_ptr<image_loaded_signal_t> mImageLoaded;
    std::string mName;
    XeRectf mScaleRegion{0.f, 1.f, 1.f, 0.f};
    XeRectf mClipRegion{0.f, 1.f, 1.f, 0.f};
    XePointer<XeTexture> mImage;
    EScaleStyle mScaleStyle = SCALE_INNER;
    std::int32_t mCachedW = 0;
    std::int32_t mCachedH = 0;

    static XeUIImageHost* sHost;
};

// A UI image in a widget's parameters goes by its name: "none" for no image.
template <> class XeInitParam::ParamValue<XeUIImagePtr> : public XeInitParam::CustomParamValue<XeUIImagePtr>
{
public:
    Optional<std::string> name{"name"};

    ParamValue(const XeUIImagePtr& value = XeUIImagePtr()) : CustomParamValue<XeUIImagePtr>(value)
    {
        updateBlockFromValue(false);
    }
    // "none" clears the image; a name the UI does not know keeps the old one.
    XeUIImagePtr getValueFromBlock() const;
    void updateBlockFromValue(bool provided);
};
