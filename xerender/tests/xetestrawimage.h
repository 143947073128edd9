#pragma once

// A decoded picture for the GL image tests, as the image codecs would hand
// it over: every byte set to one value, a bad-buffer mark, a lock that
// records whether it is held, and an allocation that can be refused.

#include "xeimagegl.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class TestRaw : public XeImageGLRaw
{
public:
    TestRaw(std::uint16_t width, std::uint16_t height, std::int8_t components, std::uint8_t fill = 0x80)
        : mWidth(width), mHeight(height), mComponents(components),
          mData(static_cast<std::size_t>(width) * height * static_cast<std::size_t>(components), fill)
    {
    }
    std::uint16_t getWidth() const override { return mWidth; }
    std::uint16_t getHeight() const override { return mHeight; }
    std::int8_t getComponents() const override { return mComponents; }
    const std::uint8_t* getData() const override { return mData.empty() ? nullptr : mData.data(); }
    bool hasInvalidBuffer() const override { return mBad || mData.empty(); }
    std::uint8_t* allocateDataSized(std::uint16_t width, std::uint16_t height, std::int8_t components,
                                    std::int32_t size) override
    {
        EXPECT_TRUE(mLocked);
        if (mRefuse)
        {
            return nullptr;
        }
        mWidth = width;
        mHeight = height;
        mComponents = components;
        mData.assign(size < 0
                         ? static_cast<std::size_t>(width) * height * static_cast<std::size_t>(components)
                         : static_cast<std::size_t>(size),
                     0);
        return mData.data();
    }
    void deleteData() override { mData.clear(); }
    void lockExclusive() override { mLocked = true; }
    void unlockExclusive() override { mLocked = false; }

    std::uint16_t mWidth;
    std::uint16_t mHeight;
    std::int8_t mComponents;
    std::vector<std::uint8_t> mData;
    bool mBad = false;
    bool mLocked = false;
    bool mRefuse = false;
};
