#include "xeui.h"

#include "xerender2dutils.h"
#include "xeuuid.h"

namespace
{
XeImageProviderInterface* imageProvider()
{
    return XeRender2DUtils::sInstance ? XeRender2DUtils::sInstance->getImageProvider() : nullptr;
}
} // namespace

XeUI::XeUI(XeImageProviderInterface* image_provider)
{
    XeRender2DUtils::sInstance = new XeRender2DUtils(image_provider);
}

XeUI::~XeUI()
{
    delete XeRender2DUtils::sInstance;
    XeRender2DUtils::sInstance = nullptr;
}

XeUIImagePtr XeUI::getUIImage(const std::string& name, std::int32_t priority) const
{
    XeImageProviderInterface* provider = imageProvider();
    if (name.empty() || !provider)
    {
        return XeUIImagePtr();
    }
    return provider->getUIImage(name, priority);
}

XeUIImagePtr XeUI::getUIImageByID(const XeUUID& id, std::int32_t priority) const
{
    XeImageProviderInterface* provider = imageProvider();
    if (!provider)
    {
        return XeUIImagePtr();
    }
    return provider->getUIImageByID(id, priority);
}
