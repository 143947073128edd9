#pragma once

// Two-dimensional drawing for the UI: rectangles, lines, triangles, circles,
// arcs, rings, shadows and images, all sent through the calling thread's
// renderer in UI pixels (x right, y up) relative to its current UI frame;
// together with the holder of the UI image provider and the UI transforms
// that keep text drawing in step with the UI translation.

#include "xerect.h"
#include "xeuiimage.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class XeColor4;
class XeRenderTarget;
class XeTexture;
class XeUUID;
class XeVector3;

// Serves UI images by name or id. Whoever holds on to a provider registers
// a removal callback, which the provider's destruction runs.
class XeImageProviderInterface
{
public:
    using RemovalCallback = void (*)();

    XeImageProviderInterface() = default;
    XeImageProviderInterface(const XeImageProviderInterface&) = delete;
    XeImageProviderInterface& operator=(const XeImageProviderInterface&) = delete;
    // Runs every removal callback, in registration order.
    virtual ~XeImageProviderInterface();

    virtual XeUIImagePtr getUIImage(const std::string& name, std::int32_t priority) = 0;
    virtual XeUIImagePtr getUIImageByID(const XeUUID& id, std::int32_t priority) = 0;
    virtual void clearImages() = 0;

    void addRemovalCallback(RemovalCallback cb);
    // Unlinks the first entry equal to cb.
    void removeRemovalCallback(RemovalCallback cb);

private:
    std::list<RemovalCallback> mCallbackList;
};

// One saved text origin and depth of an open pushTransform.
struct XeTextOriginEntry
{
    std::int32_t mX = 0;
    std::int32_t mY = 0;
    float mDepth = 0.f;
};

class XeRender2DUtils
{
public:
    explicit XeRender2DUtils(XeImageProviderInterface* provider);
    // Clears the provider's images and unregisters from it.
    ~XeRender2DUtils();
    XeRender2DUtils(const XeRender2DUtils&) = delete;
    XeRender2DUtils& operator=(const XeRender2DUtils&) = delete;

    // The provider went away: the instance forgets it.
    static void onProviderRemoved();
    XeImageProviderInterface* getImageProvider() const { return mImageProvider; }

    // The UI transforms: the renderer's UI frame and the text origin move
    // together.
    static void resetTransform();
    static void pushTransform();
    // Warns and does nothing on an empty stack.
    static void popTransform();
    // The text origin moves by x and y truncated toward zero.
    static void translate(float x, float y, float z);
    // A UI line width, scaled to screen pixels and clamped to what GL
    // offers.
    static void setUILineWidth(float width);

    // Made and deleted by the UI object; null outside its lifetime.
    static XeRender2DUtils* sInstance;
    // The text origins and depths of the open pushTransform calls.
    static std::vector<XeTextOriginEntry> sTextOriginStack;

private:
    XeImageProviderInterface* mImageProvider;
};

// Texture-coordinate rectangles (XeRectf) are left, top, right, bottom;
// (0, 1, 1, 0) is the whole texture.
void gl_setup_2d_projection(std::int32_t width, std::int32_t height);

void gl_rect_2d(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                bool filled = true);
void gl_rect_2d_color(const XeRect& rect, const XeColor4& color, bool filled = true);
void gl_rect_2d_coords_color(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                             const XeColor4& color, bool filled = true);
// pixel_offset is in screen pixels, whatever the UI scale.
void gl_draw_rect_pixel_offset(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                               const XeColor4& color, std::int32_t pixel_offset = 0, bool filled = false);
void gl_draw_rect_from_origin(std::int32_t width, std::int32_t height);
void gl_draw_textured_rect_from_origin(std::int32_t width, std::int32_t height);
void gl_draw_rect_diagonals(const XeRect& rect, const XeColor4& color);

void gl_draw_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
void gl_draw_line_color(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                        const XeColor4& color);
void gl_draw_line_3d(const XeVector3& start, const XeVector3& end, const XeColor4& color);
void gl_draw_triangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                      std::int32_t y3, const XeColor4& color, bool filled);
void gl_draw_drop_shadow(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                         const XeColor4& color, std::int32_t lines);

// The round shapes draw nothing for steps of 0 or less.
void gl_draw_circle(float center_x, float center_y, float radius, std::int32_t steps, bool filled);
void gl_draw_arc(float center_x, float center_y, float radius, std::int32_t steps, bool filled,
                 float start_angle, float end_angle);
void gl_draw_washer(float outer_radius, float inner_radius, std::int32_t steps, const XeColor4& inner_color,
                    const XeColor4& outer_color);
void gl_draw_washer_segment(float outer_radius, float inner_radius, float start_radians, float end_radians,
                            std::int32_t steps, const XeColor4& inner_color, const XeColor4& outer_color);
void gl_draw_ring(float radius, float width, const XeColor4& center_color, const XeColor4& side_color,
                  std::int32_t steps, bool render_center);

// Images: a null image draws nothing and warns.
void gl_draw_image(std::int32_t x, std::int32_t y, XeTexture* image, const XeColor4& color,
                   const XeRectf& uv_rect = XeRectf(0.f, 1.f, 1.f, 0.f));
void gl_draw_scaled_image(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          XeTexture* image, const XeColor4& color,
                          const XeRectf& uv_rect = XeRectf(0.f, 1.f, 1.f, 0.f));
// The target's first colour texture.
void gl_draw_scaled_render_target(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                  XeRenderTarget* target, const XeColor4& color,
                                  const XeRectf& uv_rect = XeRectf(0.f, 1.f, 1.f, 0.f));
// Without an image the target's first colour texture is drawn.
void gl_draw_scaled_rotated_image(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                  float degrees, XeTexture* image, const XeColor4& color,
                                  const XeRectf& uv_rect = XeRectf(0.f, 1.f, 1.f, 0.f),
                                  XeRenderTarget* target = nullptr);
// Nine-slice: the scale rectangle (texture fractions inside uv_rect) is the
// part that stretches. With scale_inner the borders keep their pixel size;
// without it the inner part does. A zero-sized image region draws nothing.
void gl_draw_scaled_image_with_border(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                      XeTexture* image, const XeColor4& color, bool solid_color = false,
                                      const XeRectf& uv_rect = XeRectf(0.f, 1.f, 1.f, 0.f),
                                      const XeRectf& scale_rect = XeRectf(0.f, 1.f, 1.f, 0.f),
                                      bool scale_inner = true);
// The provider's "Checker" image tiled once per 32 pixels; nothing without
// one.
void gl_draw_checkerboard(const XeRect& rect, float alpha);

// Edge bits of a segmented rectangle.
enum ERoundedEdge : std::uint32_t
{
    ROUNDED_RECT_LEFT = 0x1,
    ROUNDED_RECT_TOP = 0x2,
    ROUNDED_RECT_RIGHT = 0x4,
    ROUNDED_RECT_BOTTOM = 0x8,
    ROUNDED_RECT_ALL = 0xf
};
// The horizontal fraction start..end of a rectangle drawn from a texture
// whose border of border_size texels frames a stretchable middle.
void gl_draw_segmented_rect_fragment(const XeRect& rect, std::int32_t texture_width,
                                     std::int32_t texture_height, std::int32_t border_size,
                                     float start_fragment, float end_fragment,
                                     std::uint32_t edges = ROUNDED_RECT_ALL);
void gl_draw_segmented_rect_3d(const XeRectf& clip_rect, const XeRectf& center_uv_rect,
                               const XeRectf& center_draw_rect, const XeVector3& width_vec,
                               const XeVector3& height_vec);
