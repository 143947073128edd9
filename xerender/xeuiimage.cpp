#include "xeuiimage.h"

#include "xecolor4.h"
#include "xerender.h"
#include "xevector3.h"

#include <cmath>

XeUIImageHost* XeUIImage::sHost = nullptr;

XeUIImage::XeUIImage(const std::string& name, XePointer<XeTexture> image)
    : mName(name), mImage(std::move(image))
{
    mCachedW = getWidth();
    mCachedH = getHeight();
}

std::int32_t XeUIImage::getWidth() const
{
    return static_cast<std::int32_t>(std::floor(
        static_cast<float>(mImage->getWidth(0)) * (mClipRegion.mRight - mClipRegion.mLeft) + 0.5f));
}

std::int32_t XeUIImage::getHeight() const
{
    return static_cast<std::int32_t>(std::floor(
        static_cast<float>(mImage->getHeight(0)) * (mClipRegion.mTop - mClipRegion.mBottom) + 0.5f));
}

void XeUIImage::draw3D(const XeVector3& origin_agent, const XeVector3& x_axis, const XeVector3& y_axis,
                       const XeRect& rect, const XeColor4& color)
{
    const float h = static_cast<float>(rect.mTop - rect.mBottom);
    const float w = static_cast<float>(rect.mRight - rect.mLeft);
    // The inner rectangle is given in fractions of the quad.
    if (!sHost || w == 0.f || h == 0.f)
    {
        return;
    }
    const float border_height =
        static_cast<float>(getHeight()) * (1.f - (mScaleRegion.mTop - mScaleRegion.mBottom));
    const float border_width =
        static_cast<float>(getWidth()) * (1.f - (mScaleRegion.mRight - mScaleRegion.mLeft));
    float border_scale = 1.f;
    if (border_height > h || border_width > w)
    {
        border_scale = (border_height - h) > (border_width - w) ? h / border_height : w / border_width;
    }

    sHost->pushMatrix();
    const XeVector3 origin =
        origin_agent + static_cast<float>(rect.mLeft) * x_axis + static_cast<float>(rect.mBottom) * y_axis;
    sHost->translate(origin.x, origin.y, origin.z);

    gGL.getTexUnit(0)->bind(mImage.get());
    const float colour[4] = {color.r, color.g, color.b, color.a};
    gGL.color4fv(colour);

    const float clip_w = mClipRegion.mRight - mClipRegion.mLeft;
    const float clip_h = mClipRegion.mTop - mClipRegion.mBottom;
    const XeRectf inner_texture(mClipRegion.mLeft + clip_w * mScaleRegion.mLeft,
                                mClipRegion.mBottom + clip_h * mScaleRegion.mTop,
                                mClipRegion.mLeft + clip_w * mScaleRegion.mRight,
                                mClipRegion.mBottom + clip_h * mScaleRegion.mBottom);
    const float side = border_width * border_scale * 0.5f;
    const float cap = border_height * border_scale * 0.5f;
    const XeRectf inner_draw(side / w, (h - cap) / h, (w - side) / w, cap / h);
    sHost->drawNineSlice3D(mClipRegion, inner_texture, inner_draw, w * x_axis, h * y_axis);
    sHost->popMatrix();
}

boost::signals2::connection XeUIImage::addLoadedCallback(const std::function<void()>& cb)
{
    if (!mImageLoaded)
    {
        mImageLoaded = std::make_unique<image_loaded_signal_t>();
    }
    return mImageLoaded->connect(cb);
}

void XeUIImage::onImageLoaded()
{
    if (mImageLoaded)
    {
        (*mImageLoaded)();
    }
}

XeUIImagePtr XeUIImage::getUIImage(const std::string& name)
{
    return sHost && !name.empty() ? sHost->getUIImage(name) : XeUIImagePtr();
}

XeUIImagePtr XeInitParam::ParamValue<XeUIImagePtr>::getValueFromBlock() const
{
    if (name() == "none")
    {
        return XeUIImagePtr();
    }
    XeUIImagePtr image = XeUIImage::getUIImage(name());
    return image ? image : storedValue();
}

void XeInitParam::ParamValue<XeUIImagePtr>::updateBlockFromValue(bool provided)
{
    const XeUIImagePtr& image = storedValue();
    name.set(image ? image->getName() : std::string("none"), provided);
}
