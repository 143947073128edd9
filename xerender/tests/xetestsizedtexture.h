#pragma once

// A texture of any size, without GL.

#include "xetexture.h"

#include <cstdint>

class SizedTexture : public XeTexture
{
public:
    SizedTexture(std::int32_t width, std::int32_t height) : mWidth(width), mHeight(height) {}
    std::int32_t getWidth(std::int32_t) const override { return mWidth; }
    std::int32_t getHeight(std::int32_t) const override { return mHeight; }

private:
    ~SizedTexture() override = default;
    std::int32_t mWidth;
    std::int32_t mHeight;
};
