#include "xerender2dutils.h"

#include "xecolor4.h"
#include "xefontgl.h"
#include "xegl.h"
#include "xegldispatch.h"
#include "xeglslshader.h"
#include "xemath.h"
#include "xerender.h"
#include "xerendertarget.h"
#include "xetexunit.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector4a.h"

#include "xeerror.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>

XeRender2DUtils* XeRender2DUtils::sInstance = nullptr;
std::vector<XeTextOriginEntry> XeRender2DUtils::sTextOriginStack;

namespace
{
// The full circle as the round shapes step it.
constexpr float TWO_PI = 6.2831855f;

float rnd(float v)
{
    return std::floor(v + 0.5f);
}

// The line-width range GL offers, read once it is needed.
std::array<float, 2> sLineWidthRange = {0.f, 0.f};

// Screen-space scratch of the image functions, so a batch goes to the
// renderer without allocating.
struct ImageScratch
{
    std::array<XeVector4a, 54> mPositions;
    std::array<XeVector2, 54> mTexCoords;
};
thread_local ImageScratch tBorderScratch;
thread_local ImageScratch tScaledScratch;

void clearTexture()
{
    gGL.getTexUnit(0)->unbind(XeTexUnit::TEX_2D);
}

void setColor(const XeColor4& color)
{
    gGL.color4f(color.r, color.g, color.b, color.a);
}

// The UI frame's scale and the translated origin (x, y) in screen space.
struct ScreenFrame
{
    std::array<float, 3> mScale;
    std::array<float, 2> mOrigin;
};

ScreenFrame screenFrame(std::int32_t x, std::int32_t y)
{
    ScreenFrame frame;
    frame.mScale = gGL.getUIScale();
    const std::array<float, 3> offset = gGL.getUITranslation();
    frame.mOrigin = {(offset[0] + static_cast<float>(x)) * frame.mScale[0],
                     (offset[1] + static_cast<float>(y)) * frame.mScale[1]};
    return frame;
}

// Two triangles of a patch: (x0, y0) (x1, y0) (x1, y1), (x0, y0) (x1, y1)
// (x0, y1), with the texture corners of the same places.
void emitPatch(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    const float corners[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1},
                                 {x0, y0, u0, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
    for (const auto& c : corners)
    {
        gGL.texCoord2f(c[2], c[3]);
        gGL.vertex2f(c[0], c[1]);
    }
}

// Successive rotation of a point by one step.
struct Rotor
{
    explicit Rotor(float step) : mCos(std::cos(step)), mSin(std::sin(step)) {}
    void apply(float& x, float& y) const
    {
        const float nx = x * mCos - y * mSin;
        y = x * mSin + y * mCos;
        x = nx;
    }
    float mCos;
    float mSin;
};

// A fan of the centre and steps + 1 rim points when filled; else steps rim
// points in the outline mode. The rim starts at (x, y) and turns by step.
void drawRim(float x, float y, float step, std::int32_t steps, bool filled, std::uint32_t outline_mode)
{
    const Rotor rotor(step);
    std::int32_t points = steps;
    if (filled)
    {
        gGL.begin(XeRender::TRIANGLE_FAN);
        gGL.vertex2f(0.f, 0.f);
        points = steps + 1;
    }
    else
    {
        gGL.begin(outline_mode);
    }
    for (std::int32_t i = 0; i < points; ++i)
    {
        gGL.vertex2f(x, y);
        rotor.apply(x, y);
    }
    gGL.end();
}

void drawWasher(float outer_radius, float inner_radius, float start, float step, std::int32_t steps,
                const XeColor4& inner_color, const XeColor4& outer_color)
{
    const Rotor rotor(step);
    float ox = std::cos(start) * outer_radius;
    float oy = std::sin(start) * outer_radius;
    float ix = std::cos(start) * inner_radius;
    float iy = std::sin(start) * inner_radius;
    gGL.begin(XeRender::TRIANGLE_STRIP);
    for (std::int32_t i = 0; i <= steps; ++i)
    {
        setColor(outer_color);
        gGL.vertex2f(ox, oy);
        setColor(inner_color);
        gGL.vertex2f(ix, iy);
        rotor.apply(ox, oy);
        rotor.apply(ix, iy);
    }
    gGL.end();
}
} // namespace

XeImageProviderInterface::~XeImageProviderInterface()
{
    // A callback may unregister itself; walk a copy.
    const std::list<RemovalCallback> callbacks = mCallbackList;
    for (RemovalCallback cb : callbacks)
    {
        cb();
    }
}

void XeImageProviderInterface::addRemovalCallback(RemovalCallback cb)
{
    mCallbackList.push_back(cb);
}

void XeImageProviderInterface::removeRemovalCallback(RemovalCallback cb)
{
    const auto found = std::find(mCallbackList.begin(), mCallbackList.end(), cb);
    if (found != mCallbackList.end())
    {
        mCallbackList.erase(found);
    }
}

XeRender2DUtils::XeRender2DUtils(XeImageProviderInterface* provider) : mImageProvider(provider)
{
    if (mImageProvider)
    {
        mImageProvider->addRemovalCallback(&XeRender2DUtils::onProviderRemoved);
    }
}

XeRender2DUtils::~XeRender2DUtils()
{
    if (mImageProvider)
    {
        mImageProvider->clearImages();
        mImageProvider->removeRemovalCallback(&XeRender2DUtils::onProviderRemoved);
    }
}

void XeRender2DUtils::onProviderRemoved()
{
    if (sInstance)
    {
        sInstance->mImageProvider = nullptr;
    }
}

void XeRender2DUtils::resetTransform()
{
    gGL.loadUIIdentity();
    XeFontGL::sTextOrigin = {0, 0};
    XeFontGL::sTextDepth = 0.f;
}

void XeRender2DUtils::pushTransform()
{
    gGL.pushUIMatrix();
    sTextOriginStack.push_back({XeFontGL::sTextOrigin[0], XeFontGL::sTextOrigin[1], XeFontGL::sTextDepth});
}

void XeRender2DUtils::popTransform()
{
    if (sTextOriginStack.empty())
    {
        XE_WARNS() << "popTransform without a matching pushTransform.";
        return;
    }
    gGL.popUIMatrix();
    const XeTextOriginEntry& entry = sTextOriginStack.back();
    XeFontGL::sTextOrigin = {entry.mX, entry.mY};
    XeFontGL::sTextDepth = entry.mDepth;
    sTextOriginStack.pop_back();
}

void XeRender2DUtils::translate(float x, float y, float z)
{
    gGL.translateUI(x, y, z);
    XeFontGL::sTextOrigin[0] += static_cast<std::int32_t>(x);
    XeFontGL::sTextOrigin[1] += static_cast<std::int32_t>(y);
    XeFontGL::sTextDepth += z;
}

void XeRender2DUtils::setUILineWidth(float width)
{
    gGL.flush();
    if (sLineWidthRange[1] == 0.f)
    {
        xe_gl().getFloatv(GL_LINE_WIDTH_RANGE, sLineWidthRange.data());
    }
    const float scale = lerp(gGL.mUIGLScaleFactor[0], gGL.mUIGLScaleFactor[1], 0.5f);
    // Through the renderer, so its cached width stays true.
    gGL.setLineWidth(
        std::clamp(width * scale, sLineWidthRange[0], std::max(sLineWidthRange[0], sLineWidthRange[1])));
}

void gl_setup_2d_projection(std::int32_t width, std::int32_t height)
{
    gGL.matrixMode(XeRender::MATRIX_PROJECTION);
    gGL.loadIdentity();
    gGL.ortho(0.f, static_cast<float>(std::max(width, 1)), 0.f, static_cast<float>(std::max(height, 1)), -1.f,
              1.f);
    gGL.matrixMode(XeRender::MATRIX_MODELVIEW);
    gGL.loadIdentity();
}

void gl_rect_2d(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, bool filled)
{
    clearTexture();
    if (filled)
    {
        gGL.begin(XeRender::TRIANGLES);
        gGL.vertex2i(left, top);
        gGL.vertex2i(left, bottom);
        gGL.vertex2i(right, bottom);
        gGL.vertex2i(left, top);
        gGL.vertex2i(right, bottom);
        gGL.vertex2i(right, top);
        gGL.end();
        return;
    }
    // An outline covers the pixels of the filled form: the last row and
    // column lie inside the rectangle.
    --top;
    --right;
    gGL.begin(XeRender::LINE_STRIP);
    gGL.vertex2i(left, top);
    gGL.vertex2i(left, bottom);
    gGL.vertex2i(right, bottom);
    gGL.vertex2i(right, top);
    gGL.vertex2i(left, top);
    gGL.end();
}

void gl_rect_2d_color(const XeRect& rect, const XeColor4& color, bool filled)
{
    gl_rect_2d_coords_color(rect.mLeft, rect.mTop, rect.mRight, rect.mBottom, color, filled);
}

void gl_rect_2d_coords_color(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                             const XeColor4& color, bool filled)
{
    setColor(color);
    gl_rect_2d(left, top, right, bottom, filled);
}

void gl_draw_rect_pixel_offset(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                               const XeColor4& color, std::int32_t pixel_offset, bool filled)
{
    setColor(color);
    gGL.pushUIMatrix();
    const float ox = static_cast<float>(XeFontGL::sTextOrigin[0]);
    const float oy = static_cast<float>(XeFontGL::sTextOrigin[1]);
    gGL.loadUIIdentity();
    const float sx = gGL.mUIGLScaleFactor[0];
    const float sy = gGL.mUIGLScaleFactor[1];
    const auto screen = [](float v, float origin, float scale)
    { return static_cast<std::int32_t>(std::floor((v + origin) * scale)); };
    gl_rect_2d(screen(static_cast<float>(left), ox, sx) - pixel_offset,
               screen(static_cast<float>(top), oy, sy) + pixel_offset,
               screen(static_cast<float>(right), ox, sx) + pixel_offset,
               screen(static_cast<float>(bottom), oy, sy) - pixel_offset, filled);
    gGL.popUIMatrix();
}

void gl_draw_rect_from_origin(std::int32_t width, std::int32_t height)
{
    gGL.begin(XeRender::TRIANGLES);
    gGL.vertex2i(width, height);
    gGL.vertex2i(0, height);
    gGL.vertex2i(0, 0);
    gGL.vertex2i(width, height);
    gGL.vertex2i(0, 0);
    gGL.vertex2i(width, 0);
    gGL.end();
}

void gl_draw_textured_rect_from_origin(std::int32_t width, std::int32_t height)
{
    gGL.begin(XeRender::TRIANGLES);
    gGL.texCoord2f(1.f, 1.f);
    gGL.vertex2i(width, height);
    gGL.texCoord2f(0.f, 1.f);
    gGL.vertex2i(0, height);
    gGL.texCoord2f(0.f, 0.f);
    gGL.vertex2i(0, 0);
    gGL.texCoord2f(1.f, 1.f);
    gGL.vertex2i(width, height);
    gGL.texCoord2f(0.f, 0.f);
    gGL.vertex2i(0, 0);
    gGL.texCoord2f(1.f, 0.f);
    gGL.vertex2i(width, 0);
    gGL.end();
}

void gl_draw_rect_diagonals(const XeRect& rect, const XeColor4& color)
{
    clearTexture();
    setColor(color);
    gGL.begin(XeRender::LINES);
    gGL.vertex2i(rect.mLeft, rect.mTop);
    gGL.vertex2i(rect.mRight, rect.mBottom);
    gGL.vertex2i(rect.mLeft, rect.mBottom);
    gGL.vertex2i(rect.mRight, rect.mTop);
    gGL.end();
}

void gl_draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    clearTexture();
    gGL.begin(XeRender::LINES);
    gGL.vertex2i(x1, y1);
    gGL.vertex2i(x2, y2);
    gGL.end();
}

void gl_draw_line_color(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                        const XeColor4& color)
{
    clearTexture();
    setColor(color);
    gGL.begin(XeRender::LINES);
    gGL.vertex2i(x1, y1);
    gGL.vertex2i(x2, y2);
    gGL.end();
}

void gl_draw_line_3d(const XeVector3& start, const XeVector3& end, const XeColor4& color)
{
    setColor(color);
    gGL.flush();
    gGL.setLineWidth(2.5f);
    gGL.begin(XeRender::LINES);
    gGL.vertex3f(start.x, start.y, start.z);
    gGL.vertex3f(end.x, end.y, end.z);
    gGL.end();
    gGL.flush();
    XeRender2DUtils::setUILineWidth(1.f);
}

void gl_draw_triangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                      std::int32_t y3, const XeColor4& color, bool filled)
{
    clearTexture();
    setColor(color);
    gGL.begin(filled ? XeRender::TRIANGLES : XeRender::LINE_LOOP);
    gGL.vertex2i(x1, y1);
    gGL.vertex2i(x2, y2);
    gGL.vertex2i(x3, y3);
    gGL.end();
}

void gl_draw_drop_shadow(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                         const XeColor4& color, std::int32_t lines)
{
    assert_glerror();
    clearTexture();
    XeColor4 end_color = color;
    end_color.a = 0.f;
    const std::int32_t r = right - 1;
    const std::int32_t b = bottom + 1;
    const std::int32_t n = lines + 1;
    const std::int32_t l = left;
    const std::int32_t t = top;
    struct Corner
    {
        std::int32_t mX, mY;
        bool mEnd;
    };
    // Two triangles for each band and corner; the end colour fades out.
    const Corner corners[] = {
        // right band
        {r, t - n, false},
        {r, b, false},
        {r + n, b, true},
        {r, t - n, false},
        {r + n, b, true},
        {r + n, t - n, true},
        // bottom band
        {r, b, false},
        {l + n, b, false},
        {l + n, b - n, true},
        {r, b, false},
        {l + n, b - n, true},
        {r, b - n, true},
        // bottom-left corner
        {l + n, b, false},
        {l, b, true},
        {l + 1, b - n + 1, true},
        {l + n, b, false},
        {l + 1, b - n + 1, true},
        {l + n, b - n, true},
        // bottom-right corner
        {r, b, false},
        {r, b - n, true},
        {r + n - 1, b - n + 1, true},
        {r, b, false},
        {r + n - 1, b - n + 1, true},
        {r + n, b, true},
        // top-right corner
        {r, t - n, false},
        {r + n, t - n, true},
        {r + n - 1, t - 1, true},
        {r, t - n, false},
        {r + n - 1, t - 1, true},
        {r, t, true},
    };
    gGL.begin(XeRender::TRIANGLES);
    for (const Corner& c : corners)
    {
        setColor(c.mEnd ? end_color : color);
        gGL.vertex2i(c.mX, c.mY);
    }
    gGL.end();
    assert_glerror();
}

void gl_draw_circle(float center_x, float center_y, float radius, std::int32_t steps, bool filled)
{
    if (steps <= 0)
    {
        return;
    }
    gGL.pushUIMatrix();
    clearTexture();
    gGL.translateUI(center_x, center_y, 0.f);
    drawRim(radius, 0.f, TWO_PI / static_cast<float>(steps), steps, filled, XeRender::LINE_LOOP);
    gGL.popUIMatrix();
}

void gl_draw_arc(float center_x, float center_y, float radius, std::int32_t steps, bool filled,
                 float start_angle, float end_angle)
{
    if (steps <= 0)
    {
        return;
    }
    if (end_angle < start_angle)
    {
        end_angle += TWO_PI;
    }
    gGL.pushUIMatrix();
    gGL.translateUI(center_x, center_y, 0.f);
    drawRim(std::cos(start_angle) * radius, std::sin(start_angle) * radius,
            (end_angle - start_angle) / static_cast<float>(steps), steps, filled, XeRender::LINE_STRIP);
    gGL.popUIMatrix();
}

void gl_draw_washer(float outer_radius, float inner_radius, std::int32_t steps, const XeColor4& inner_color,
                    const XeColor4& outer_color)
{
    if (steps <= 0)
    {
        return;
    }
    clearTexture();
    drawWasher(outer_radius, inner_radius, 0.f, TWO_PI / static_cast<float>(steps), steps, inner_color,
               outer_color);
}

void gl_draw_washer_segment(float outer_radius, float inner_radius, float start_radians, float end_radians,
                            std::int32_t steps, const XeColor4& inner_color, const XeColor4& outer_color)
{
    if (steps <= 0)
    {
        return;
    }
    clearTexture();
    drawWasher(outer_radius, inner_radius, start_radians,
               (end_radians - start_radians) / static_cast<float>(steps), steps, inner_color, outer_color);
}

void gl_draw_ring(float radius, float width, const XeColor4& center_color, const XeColor4& side_color,
                  std::int32_t steps, bool render_center)
{
    if (steps <= 0)
    {
        return;
    }
    gGL.pushUIMatrix();
    gGL.translateUI(0.f, 0.f, -width / 2.f);
    if (render_center)
    {
        setColor(center_color);
        gGL.diffuseColor4f(center_color.r, center_color.g, center_color.b, center_color.a);
        const Rotor rotor(TWO_PI / static_cast<float>(steps));
        float x = radius;
        float y = 0.f;
        gGL.begin(XeRender::TRIANGLE_STRIP);
        for (std::int32_t i = 0; i <= steps; ++i)
        {
            gGL.vertex3f(x, y, width);
            gGL.vertex3f(x, y, 0.f);
            rotor.apply(x, y);
        }
        gGL.end();
    }
    else
    {
        gGL.diffuseColor4f(side_color.r, side_color.g, side_color.b, side_color.a);
        gl_draw_washer(radius, radius - width, steps, side_color, side_color);
        gGL.translateUI(0.f, 0.f, width);
        gl_draw_washer(radius - width, radius, steps, side_color, side_color);
    }
    gGL.popUIMatrix();
}

void gl_draw_image(std::int32_t x, std::int32_t y, XeTexture* image, const XeColor4& color,
                   const XeRectf& uv_rect)
{
    if (!image)
    {
        XE_WARNS() << "image == NULL; aborting function";
        return;
    }
    gl_draw_scaled_rotated_image(x, y, image->getWidth(0), image->getHeight(0), 0.f, image, color, uv_rect);
}

void gl_draw_scaled_image(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          XeTexture* image, const XeColor4& color, const XeRectf& uv_rect)
{
    if (!image)
    {
        XE_WARNS() << "image == NULL; aborting function";
        return;
    }
    gl_draw_scaled_rotated_image(x, y, width, height, 0.f, image, color, uv_rect);
}

void gl_draw_scaled_render_target(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                  XeRenderTarget* target, const XeColor4& color, const XeRectf& uv_rect)
{
    gl_draw_scaled_rotated_image(x, y, width, height, 0.f, nullptr, color, uv_rect, target);
}

namespace
{
void bindImageOrTarget(XeTexture* image, XeRenderTarget* target)
{
    if (image)
    {
        gGL.getTexUnit(0)->bind(image);
    }
    else
    {
        gGL.getTexUnit(0)->bind(target);
    }
}
} // namespace

void gl_draw_scaled_rotated_image(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                  float degrees, XeTexture* image, const XeColor4& color,
                                  const XeRectf& uv_rect, XeRenderTarget* target)
{
    if (!image && !target)
    {
        XE_WARNS() << "image == NULL; aborting function";
        return;
    }
    bindImageOrTarget(image, target);
    setColor(color);

    if (degrees == 0.f)
    {
        gGL.begin(XeRender::TRIANGLES);
        const ScreenFrame frame = screenFrame(x, y);
        const float ox = frame.mOrigin[0];
        const float oy = frame.mOrigin[1];
        // The size is rounded, not the corner.
        const float xr = rnd(static_cast<float>(width) * frame.mScale[0]) + ox;
        const float yt = rnd(static_cast<float>(height) * frame.mScale[1]) + oy;
        const float corners[6][4] = {
            {xr, yt, uv_rect.mRight, uv_rect.mTop},   {ox, yt, uv_rect.mLeft, uv_rect.mTop},
            {ox, oy, uv_rect.mLeft, uv_rect.mBottom}, {xr, yt, uv_rect.mRight, uv_rect.mTop},
            {ox, oy, uv_rect.mLeft, uv_rect.mBottom}, {xr, oy, uv_rect.mRight, uv_rect.mBottom}};
        ImageScratch& scratch = tScaledScratch;
        for (std::size_t i = 0; i < 6; ++i)
        {
            scratch.mPositions[i].set(corners[i][0], corners[i][1], 0.f, 0.f);
            scratch.mTexCoords[i].set(corners[i][2], corners[i][3]);
        }
        gGL.appendScreenVertices(scratch.mPositions.data(), scratch.mTexCoords.data(), 6);
        gGL.end();
        return;
    }

    gGL.pushUIMatrix();
    gGL.translateUI(static_cast<float>(x), static_cast<float>(y), 0.f);
    const std::int32_t hw = width / 2;
    const std::int32_t hh = height / 2;
    gGL.translateUI(static_cast<float>(hw), static_cast<float>(hh), 0.f);
    const float radians = degrees * 0.017453292f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    bindImageOrTarget(image, target);
    setColor(color);
    gGL.begin(XeRender::TRIANGLES);
    const float fw = static_cast<float>(hw);
    const float fh = static_cast<float>(hh);
    const float corners[6][4] = {
        {fw, fh, uv_rect.mRight, uv_rect.mTop},     {-fw, fh, uv_rect.mLeft, uv_rect.mTop},
        {-fw, -fh, uv_rect.mLeft, uv_rect.mBottom}, {fw, fh, uv_rect.mRight, uv_rect.mTop},
        {-fw, -fh, uv_rect.mLeft, uv_rect.mBottom}, {fw, -fh, uv_rect.mRight, uv_rect.mBottom}};
    for (const auto& corner : corners)
    {
        gGL.texCoord2f(corner[2], corner[3]);
        gGL.vertex2f(corner[0] * c - corner[1] * s, corner[0] * s + corner[1] * c);
    }
    gGL.end();
    gGL.popUIMatrix();
}

void gl_draw_scaled_image_with_border(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                      XeTexture* image, const XeColor4& color, bool solid_color,
                                      const XeRectf& uv_rect, const XeRectf& scale_rect, bool scale_inner)
{
    if (!image)
    {
        XE_WARNS() << "image == NULL; aborting function";
        return;
    }
    if (solid_color)
    {
        gShaderSolidColor.bind();
    }

    if (scale_rect.mLeft == 0.f && scale_rect.mTop == 1.f && scale_rect.mRight == 1.f &&
        scale_rect.mBottom == 0.f)
    {
        gl_draw_scaled_image(x, y, width, height, image, color, uv_rect);
    }
    else
    {
        const float uw = uv_rect.mRight - uv_rect.mLeft;
        const float uh = uv_rect.mTop - uv_rect.mBottom;
        const float cl = uv_rect.mLeft + uw * scale_rect.mLeft;
        const float cr = uv_rect.mLeft + uw * scale_rect.mRight;
        const float cb = uv_rect.mBottom + uh * scale_rect.mBottom;
        const float ct = uv_rect.mBottom + uh * scale_rect.mTop;
        const float iw = static_cast<float>(image->getWidth(0));
        const float ih = static_cast<float>(image->getHeight(0));
        const float nw = rnd(iw * uw);
        const float nh = rnd(ih * uh);
        const float fwidth = static_cast<float>(width);
        const float fheight = static_cast<float>(height);

        // The shrink factors divide by the natural size: an image region
        // of no pixels has no borders to keep, so nothing is drawn.
        bool drawable = nw > 0.f && nh > 0.f;
        float left = 0.f;
        float right = 0.f;
        float bottom = 0.f;
        float top = 0.f;
        if (drawable && scale_inner)
        {
            const float l = iw * cl;
            const float r = fwidth - nw + iw * cr;
            const float b = ih * cb;
            const float t = fheight - nh + ih * ct;
            const float sw = scale_rect.mRight - scale_rect.mLeft;
            const float sh = scale_rect.mTop - scale_rect.mBottom;
            const float hs = sw == 1.f ? 0.f : std::max(l - r, 0.f) / ((1.f - sw) * nw);
            const float vs = sh == 1.f ? 0.f : std::max(b - t, 0.f) / ((1.f - sh) * nh);
            const float k = 1.f - std::max(hs, vs);
            left = k * l;
            bottom = k * b;
            right = lerp(fwidth, r, k);
            top = lerp(fheight, t, k);
        }
        else if (drawable)
        {
            const float pw = iw * (cr - cl);
            const float ph = ih * (ct - cb);
            // An inner part of no pixels needs no shrinking.
            float f = 1.f;
            if (ph > 0.f)
            {
                f = std::min(f, fheight / ph);
            }
            if (pw > 0.f)
            {
                f = std::min(f, fwidth / pw);
            }
            left = (cl + cr) / 2.f * fwidth - pw * f / 2.f;
            bottom = (cb + ct) / 2.f * fheight - ph * f / 2.f;
            right = left + pw * f;
            top = bottom + ph * f;
        }
        drawable = drawable && std::isfinite(left) && std::isfinite(right) && std::isfinite(bottom) &&
                   std::isfinite(top);

        if (drawable)
        {
            const ScreenFrame frame = screenFrame(x, y);
            const float sx = frame.mScale[0];
            const float sy = frame.mScale[1];
            const float ox = frame.mOrigin[0];
            const float oy = frame.mOrigin[1];
            // Only the four inner lines are rounded.
            const float xs[4] = {ox, rnd(left * sx + ox), rnd(right * sx + ox), fwidth * sx + ox};
            const float ys[4] = {oy, rnd(bottom * sy + oy), rnd(top * sy + oy), fheight * sy + oy};
            const float us[4] = {uv_rect.mLeft, cl, cr, uv_rect.mRight};
            const float vs[4] = {uv_rect.mBottom, cb, ct, uv_rect.mTop};

            gGL.getTexUnit(0)->bind(image);
            setColor(color);
            gGL.begin(XeRender::TRIANGLES);
            ImageScratch& scratch = tBorderScratch;
            std::size_t n = 0;
            for (std::size_t j = 0; j < 3; ++j)
            {
                for (std::size_t i = 0; i < 3; ++i)
                {
                    const std::size_t corners[6][2] = {{i, j}, {i + 1, j},     {i + 1, j + 1},
                                                       {i, j}, {i + 1, j + 1}, {i, j + 1}};
                    for (const auto& c : corners)
                    {
                        scratch.mPositions[n].set(xs[c[0]], ys[c[1]], 0.f, 0.f);
                        scratch.mTexCoords[n].set(us[c[0]], vs[c[1]]);
                        ++n;
                    }
                }
            }
            gGL.appendScreenVertices(scratch.mPositions.data(), scratch.mTexCoords.data(), 54);
            gGL.end();
        }
    }

    if (solid_color)
    {
        gShaderUI.bind();
    }
}

void gl_draw_checkerboard(const XeRect& rect, float alpha)
{
    XeRender2DUtils* utils = XeRender2DUtils::sInstance;
    XeImageProviderInterface* provider = utils ? utils->getImageProvider() : nullptr;
    const XeUIImagePtr checker = provider ? provider->getUIImage("Checker", 0) : XeUIImagePtr();
    XeTexture* texture = checker ? checker->getImage() : nullptr;
    if (!texture)
    {
        return;
    }
    XeTexUnit* unit = gGL.getTexUnit(0);
    unit->bind(texture);
    unit->setTextureAddressMode(XeTexUnit::ADDRESS_WRAP);
    unit->setTextureFilteringOption(XeTexUnit::FILTER_POINT);
    const std::int32_t width = rect.mRight - rect.mLeft;
    const std::int32_t height = rect.mTop - rect.mBottom;
    // One texture tile per 32 pixels.
    const XeRectf uv(0.f, 0.f, static_cast<float>(width) / 32.f, static_cast<float>(height) / 32.f);
    gl_draw_scaled_image(rect.mLeft, rect.mBottom, width, height, texture, XeColor4(1.f, 1.f, 1.f, alpha),
                         uv);
    gGL.flush();
}

void gl_draw_segmented_rect_fragment(const XeRect& rect, std::int32_t texture_width,
                                     std::int32_t texture_height, std::int32_t border_size,
                                     float start_fragment, float end_fragment, std::uint32_t edges)
{
    const std::int32_t w = std::abs(rect.mRight - rect.mLeft);
    const std::int32_t h = std::abs(rect.mTop - rect.mBottom);
    // An empty rectangle or texture has no fractions to take.
    if (w == 0 || h == 0 || texture_width <= 0 || texture_height <= 0)
    {
        return;
    }
    gGL.pushUIMatrix();
    gGL.translateUI(static_cast<float>(rect.mLeft), static_cast<float>(rect.mBottom), 0.f);

    float bu = static_cast<float>(border_size) / static_cast<float>(texture_width);
    float bv = static_cast<float>(border_size) / static_cast<float>(texture_height);
    if (bu > 0.5f)
    {
        const float k = 0.5f / bu;
        bu *= k;
        bv *= k;
    }
    if (bv > 0.5f)
    {
        const float k = 0.5f / bv;
        bu *= k;
        bv *= k;
    }

    const std::int32_t bp = std::max(0, std::min({border_size, w / 2, h / 2}));
    const float fbp = static_cast<float>(bp);
    const float left_border = (edges & ~ROUNDED_RECT_RIGHT) ? fbp : 0.f;
    const float right_border = (edges & ~ROUNDED_RECT_LEFT) ? fbp : 0.f;
    const float bottom_border = (edges & ~ROUNDED_RECT_TOP) ? fbp : 0.f;
    const float top_border = (edges & ~ROUNDED_RECT_BOTTOM) ? fbp : 0.f;
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    const float fr = fbp / fw;

    // One column: bottom, middle and top patches.
    const auto column = [&](float x0, float x1, float u0, float u1)
    {
        emitPatch(x0, 0.f, x1, bottom_border, u0, 0.f, u1, bv);
        emitPatch(x0, bottom_border, x1, fh - top_border, u0, bv, u1, 1.f - bv);
        emitPatch(x0, fh - top_border, x1, fh, u0, 1.f - bv, u1, 1.f);
    };

    gGL.begin(XeRender::TRIANGLES);
    if (start_fragment < fr)
    {
        const float a = start_fragment / fr;
        const float z = std::min(end_fragment / fr, 1.f);
        column(left_border * a, left_border * z, bu * a, bu * z);
    }
    if (end_fragment > fr || start_fragment < 1.f - fr)
    {
        // The middle fractions spread over the width between the two
        // borders actually drawn, so a missing border leaves no gap.
        const float middle = fw - left_border - right_border;
        const float span = 1.f - 2.f * fr;
        const auto at = [&](float f)
        {
            const float c = std::clamp(f, fr, std::max(fr, 1.f - fr)) - fr;
            return left_border + (span > 0.f ? c / span * middle : 0.f);
        };
        column(at(start_fragment), at(end_fragment), bu, 1.f - bu);
    }
    if (end_fragment > 1.f - fr)
    {
        const float a = 1.f - std::max((start_fragment - (1.f - fr)) / fr, 0.f);
        const float z = 1.f - (end_fragment - (1.f - fr)) / fr;
        column(fw - right_border * a, fw - right_border * z, 1.f - bu * a, 1.f - bu * z);
    }
    gGL.end();
    gGL.popUIMatrix();
}

void gl_draw_segmented_rect_3d(const XeRectf& clip_rect, const XeRectf& center_uv_rect,
                               const XeRectf& center_draw_rect, const XeVector3& width_vec,
                               const XeVector3& height_vec)
{
    const float us[4] = {clip_rect.mLeft, center_uv_rect.mLeft, center_uv_rect.mRight, clip_rect.mRight};
    const float vs[4] = {clip_rect.mBottom, center_uv_rect.mBottom, center_uv_rect.mTop, clip_rect.mTop};
    const float cols[4] = {0.f, center_draw_rect.mLeft, center_draw_rect.mRight, 1.f};
    const float rows[4] = {0.f, center_draw_rect.mBottom, center_draw_rect.mTop, 1.f};
    gGL.begin(XeRender::TRIANGLES);
    for (std::size_t j = 0; j < 3; ++j)
    {
        for (std::size_t i = 0; i < 3; ++i)
        {
            const std::size_t corners[6][2] = {{i, j}, {i + 1, j},     {i + 1, j + 1},
                                               {i, j}, {i + 1, j + 1}, {i, j + 1}};
            for (const auto& c : corners)
            {
                const float cx = cols[c[0]];
                const float ry = rows[c[1]];
                gGL.texCoord2f(us[c[0]], vs[c[1]]);
                gGL.vertex3f(width_vec.x * cx + height_vec.x * ry, width_vec.y * cx + height_vec.y * ry,
                             width_vec.z * cx + height_vec.z * ry);
            }
        }
    }
    gGL.end();
}
