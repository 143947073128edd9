#include "xefontvertexbuffer.h"

bool XeFontVertexBuffer::sEnableBufferCollection = true;

XeFontVertexBuffer::~XeFontVertexBuffer()
{
    reset();
}

void XeFontVertexBuffer::reset()
{
    mBufferList.clear();
}

std::int32_t XeFontVertexBuffer::render(const XeFontGL* fontp, const XeWString& text, std::int32_t begin_offset,
                                        float left, float top, float right, float bottom, const XeColor4& color,
                                        XeFontGL::HAlign halign, XeFontGL::VAlign valign, std::uint8_t style,
                                        XeFontGL::ShadowType shadow, std::int32_t max_chars, float* right_x,
                                        bool use_ellipses, bool use_color)
{
    float y = bottom;
    if (valign == XeFontGL::VALIGN_TOP)
    {
        y = top;
    }
    else if (valign == XeFontGL::VALIGN_CENTER)
    {
        y = (bottom + top) / 2.f;
    }
    const auto max_pixels = static_cast<std::int32_t>(right - left);
    return render(fontp, text, begin_offset, left, y, color, halign, valign, style, shadow, max_chars, max_pixels,
                  right_x, use_ellipses, use_color);
}

std::int32_t XeFontVertexBuffer::render(const XeFontGL* fontp, const XeWString& text, std::int32_t begin_offset,
                                        float x, float y, const XeColor4& color, XeFontGL::HAlign halign,
                                        XeFontGL::VAlign valign, std::uint8_t style, XeFontGL::ShadowType shadow,
                                        std::int32_t max_chars, std::int32_t max_pixels, float* right_x,
                                        bool use_ellipses, bool use_color)
{
    if (!XeFontGL::sDisplayFont)
    {
        return static_cast<std::int32_t>(text.length());
    }
    if (!sEnableBufferCollection || !fontp)
    {
        return fontp ? fontp->render(text, begin_offset, x, y, color, halign, valign, style, shadow, max_chars,
                                     max_pixels, right_x, use_ellipses, use_color)
                     : 0;
    }
    Key key;
    key.mFont = fontp;
    key.mOffset = begin_offset;
    key.mMaxChars = max_chars;
    key.mMaxPixels = max_pixels;
    key.mX = x;
    key.mY = y;
    key.mColor = {color.r, color.g, color.b, color.a};
    key.mHorizAlign = halign;
    key.mVertAlign = valign;
    key.mStyle = style;
    key.mShadow = shadow;
    key.mScaleX = XeFontGL::sScaleX;
    key.mScaleY = XeFontGL::sScaleY;
    key.mVertDPI = XeFontGL::sVertDPI;
    key.mHorizDPI = XeFontGL::sHorizDPI;
    key.mResGeneration = XeFontGL::sResolutionGeneration;
    key.mOrigin = XeFontGL::sTextOrigin;
    key.mFontCacheGen = fontp->getCacheGeneration();
    if (!mBufferList.empty() && key == mLast)
    {
        renderBuffers();
        if (right_x)
        {
            *right_x = mLastRightX;
        }
        return mChars;
    }
    genBuffers(key, text, right_x, use_ellipses, use_color);
    return mChars;
}

void XeFontVertexBuffer::genBuffers(const Key& key, const XeWString& text, float* right_x, bool use_ellipses,
                                    bool use_color)
{
    mBufferList.clear();
    float right = 0.f;
    gGL.beginList(&mBufferList);
    mChars = key.mFont->render(text, key.mOffset, key.mX, key.mY,
                               XeColor4(key.mColor[0], key.mColor[1], key.mColor[2], key.mColor[3]),
                               key.mHorizAlign, key.mVertAlign, key.mStyle, key.mShadow, key.mMaxChars,
                               key.mMaxPixels, &right, use_ellipses, use_color);
    gGL.endList();
    mLast = key;
    mLastRightX = right;
    if (right_x)
    {
        *right_x = right;
    }
}

void XeFontVertexBuffer::renderBuffers()
{
    gGL.flush();
    gGL.getTexUnit(0)->enable(XeTexUnit::TEX_2D);
    gGL.pushUIMatrix();
    gGL.loadUIIdentity();
    gGL.translatef(0.f, 0.f, XeFontGL::sTextDepth);
    gGL.setSceneBlendType(0);
    for (const XeRecordedDraw& draw : mBufferList)
    {
        draw.draw();
    }
    gGL.popUIMatrix();
}
