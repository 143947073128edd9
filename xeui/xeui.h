#pragma once

// The UI object through which widgets reach the application around them.
// So far it holds the UI image provider: it makes the drawing helpers'
// instance with it for its own lifetime and looks images up through it.

#include "xeuiimage.h"

#include <cstdint>
#include <string>

class XeImageProviderInterface;
class XeUUID;

class XeUI
{
public:
    // Creates XeRender2DUtils::sInstance with the provider (which may be
    // null).
    explicit XeUI(XeImageProviderInterface* image_provider);
    // Deletes XeRender2DUtils::sInstance and clears it.
    ~XeUI();
    XeUI(const XeUI&) = delete;
    XeUI& operator=(const XeUI&) = delete;

    // Null for an empty name or without a provider; no message.
    XeUIImagePtr getUIImage(const std::string& name, std::int32_t priority = 0) const;
    // Null without a provider; a null id is passed on.
    XeUIImagePtr getUIImageByID(const XeUUID& id, std::int32_t priority = 0) const;
};
