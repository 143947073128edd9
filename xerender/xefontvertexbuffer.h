#pragma once

// Recorded text geometry for widgets that draw the same string every frame.
// The first render records the draws XeFontGL::render makes; later renders
// replay them while every argument and the font state that shapes the
// result (scale, DPI, text origin, resolution generation, the font's glyph
// page generation) is unchanged. The text itself, the ellipsis flag and the
// colour-use flag are not compared: owners call reset when they change.

#include "xefontgl.h"
#include "xerender.h"

#include <array>
#include <cstdint>

class XeFontVertexBuffer
{
public:
    XeFontVertexBuffer() = default;
    ~XeFontVertexBuffer();
    XeFontVertexBuffer(const XeFontVertexBuffer&) = delete;
    XeFontVertexBuffer& operator=(const XeFontVertexBuffer&) = delete;

    std::int32_t render(const XeFontGL* fontp, const XeWString& text, std::int32_t begin_offset, float x, float y,
                        const XeColor4& color, XeFontGL::HAlign halign = XeFontGL::ALIGN_LEFT,
                        XeFontGL::VAlign valign = XeFontGL::VALIGN_BASELINE, std::uint8_t style = XeFontGL::NORMAL,
                        XeFontGL::ShadowType shadow = XeFontGL::SHADOW_NONE, std::int32_t max_chars = INT32_MAX,
                        std::int32_t max_pixels = INT32_MAX, float* right_x = nullptr, bool use_ellipses = false,
                        bool use_color = true);
    // The rectangle form: x is its left, y its top, centre or bottom by the
    // vertical alignment, and its width the pixel limit.
    std::int32_t render(const XeFontGL* fontp, const XeWString& text, std::int32_t begin_offset, float left,
                        float top, float right, float bottom, const XeColor4& color,
                        XeFontGL::HAlign halign = XeFontGL::ALIGN_LEFT, XeFontGL::VAlign valign = XeFontGL::VALIGN_BASELINE,
                        std::uint8_t style = XeFontGL::NORMAL, XeFontGL::ShadowType shadow = XeFontGL::SHADOW_NONE,
                        std::int32_t max_chars = INT32_MAX, float* right_x = nullptr, bool use_ellipses = false,
                        bool use_color = true);
    void reset();

    std::size_t getRecordedDrawCount() const { return mBufferList.size(); }
    // Of the last recording.
    float getLastY() const { return mLast.mY; }
    std::int32_t getLastMaxPixels() const { return mLast.mMaxPixels; }

    // Setting "CollectFontVertexBuffers".
    static bool sEnableBufferCollection;

private:
    // The compared state of a call, as recorded or as asked now.
    struct Key
    {
        const XeFontGL* mFont = nullptr;
        std::int32_t mOffset = 0;
        std::int32_t mMaxChars = 0;
        std::int32_t mMaxPixels = 0;
        float mX = 0.f;
        float mY = 0.f;
        std::array<float, 4> mColor = {0.f, 0.f, 0.f, 1.f};
        XeFontGL::HAlign mHorizAlign = XeFontGL::ALIGN_LEFT;
        XeFontGL::VAlign mVertAlign = XeFontGL::VALIGN_BASELINE;
        std::uint8_t mStyle = 0;
        XeFontGL::ShadowType mShadow = XeFontGL::SHADOW_NONE;
        float mScaleX = 1.f;
        float mScaleY = 1.f;
        float mVertDPI = 0.f;
        float mHorizDPI = 0.f;
        std::uint32_t mResGeneration = 0;
        std::array<std::int32_t, 2> mOrigin = {0, 0};
        std::uint32_t mFontCacheGen = 0;

        // Floats compare exactly.
        bool operator==(const Key& other) const = default;
    };

    void genBuffers(const Key& key, const XeWString& text, float* right_x, bool use_ellipses, bool use_color);
    void renderBuffers();

    XeDrawList mBufferList;
    std::int32_t mChars = 0;
    Key mLast;
    float mLastRightX = 0.f;
};
