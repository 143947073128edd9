#include "xesvgslotstate.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
XeSvgSlotState* slot_state(FT_GlyphSlot slot)
{
    return static_cast<XeSvgSlotState*>(slot->generic.data);
}

void free_document(XeSvgSlotState* state)
{
    if (state->mDocument)
    {
        g_object_unref(static_cast<RsvgHandle*>(state->mDocument));
        state->mDocument = nullptr;
    }
}

// The document's size in SVG pixels; 0 x 0 when it gives none (a document
// sized only by its view box).
void document_size(RsvgHandle* handle, double& width, double& height)
{
    width = 0.;
    height = 0.;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
    {
        width = height = 0.;
    }
}

bool is_identity(const FT_SVG_DocumentRec& document)
{
    return document.transform.xx == 0x10000 && document.transform.xy == 0 && document.transform.yx == 0 &&
           document.transform.yy == 0x10000 && document.delta.x <= 0 && document.delta.y <= 0;
}
} // namespace

FT_Error svgInit(FT_Pointer* state)
{
    // No renderer-wide state: every glyph slot carries its own.
    *state = nullptr;
    return 0;
}

void svgFree(FT_Pointer* /*state*/)
{
}

void svgFinalizeSlot(void* object)
{
    auto slot = static_cast<FT_GlyphSlot>(object);
    XeSvgSlotState* state = slot_state(slot);
    slot->generic.data = nullptr;
    slot->generic.finalizer = nullptr;
    if (state)
    {
        free_document(state);
        delete state;
    }
}

FT_Error svgPresetSlot(FT_GlyphSlot slot, FT_Bool cache, FT_Pointer* /*state*/)
{
    XeSvgSlotState* state = slot_state(slot);
    if (!state)
    {
        state = new XeSvgSlotState;
        slot->generic.data = state;
        slot->generic.finalizer = svgFinalizeSlot;
    }
    if (!cache)
    {
        state->mGlyphIndex = static_cast<std::int32_t>(slot->glyph_index);
        state->mError = 0;
    }
    const auto* document = static_cast<const FT_SVG_DocumentRec*>(slot->other);
    if (!state->mDocument && document && document->svg_document)
    {
        GError* error = nullptr;
        state->mDocument =
            rsvg_handle_new_from_data(document->svg_document, document->svg_document_length, &error);
        if (error)
        {
            g_error_free(error);
        }
    }
    if (!state->mDocument)
    {
        state->mError = XE_FT_ERR_INVALID_SVG_DOCUMENT;
        return state->mError;
    }
    if (!is_identity(*document))
    {
        state->mError = XE_FT_ERR_UNIMPLEMENTED_FEATURE;
        return state->mError;
    }

    double width = 0.;
    double height = 0.;
    document_size(static_cast<RsvgHandle*>(state->mDocument), width, height);
    if (width == 0. || height == 0.)
    {
        width = height = document->units_per_EM;
    }
    width = std::floor(width);
    height = std::floor(height);
    // A document under one unit in either direction has no size to scale
    // from: the division below would ask for an unbounded bitmap.
    if (!(width >= 1.) || !(height >= 1.))
    {
        free_document(state);
        state->mError = XE_FT_ERR_INVALID_SVG_DOCUMENT;
        return state->mError;
    }
    const FT_Size_Metrics& metrics = document->metrics;
    // In double: 0.02f x 1000 truncates to 19 pixels where 20 are meant.
    const double scale = std::min(metrics.y_ppem / height, metrics.x_ppem / width);
    state->mScale = static_cast<float>(scale);

    const FT_Pos loaded_hori_bearing_x = slot->metrics.horiBearingX;
    const FT_Pos loaded_hori_advance = slot->metrics.horiAdvance;
    const FT_Pos loaded_vert_advance = slot->metrics.vertAdvance;
    const FT_Pos loaded_height = slot->metrics.height;

    FT_Bitmap& bitmap = slot->bitmap;
    bitmap.width = static_cast<unsigned int>(scale * width);
    bitmap.rows = static_cast<unsigned int>(scale * height);
    bitmap.pitch = static_cast<int>(bitmap.width) * 4;
    bitmap.pixel_mode = FT_PIXEL_MODE_BGRA;
    // Centred horizontally in the em box.
    slot->bitmap_left = static_cast<FT_Int>(
        std::floor((static_cast<double>(metrics.x_ppem) - static_cast<double>(bitmap.width)) / 2.));
    slot->bitmap_top = static_cast<FT_Int>(metrics.ascender / 64);
    slot->metrics.width = static_cast<FT_Pos>(bitmap.width) * 64;
    slot->metrics.height = static_cast<FT_Pos>(bitmap.rows) * 64;
    slot->metrics.horiBearingX = 0;
    slot->metrics.horiBearingY = slot->bitmap_top * 64;
    slot->metrics.vertBearingX = loaded_hori_bearing_x - loaded_hori_advance / 2;
    slot->metrics.vertBearingY = (loaded_vert_advance - loaded_height) / 2;
    if (loaded_vert_advance == 0)
    {
        slot->metrics.vertAdvance = static_cast<FT_Pos>(bitmap.rows * 76.8);
    }
    return 0;
}

FT_Error svgRender(FT_GlyphSlot slot, FT_Pointer* /*state*/)
{
    XeSvgSlotState* state = slot_state(slot);
    if (!state)
    {
        return XE_FT_ERR_INVALID_SVG_DOCUMENT;
    }
    if (state->mError != 0)
    {
        return state->mError;
    }
    if (!state->mDocument)
    {
        return XE_FT_ERR_INVALID_SVG_DOCUMENT;
    }
    FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.buffer && bitmap.width > 0 && bitmap.rows > 0 &&
        bitmap.pitch == cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(bitmap.width)))
    {
        std::memset(bitmap.buffer, 0, static_cast<std::size_t>(bitmap.pitch) * bitmap.rows);
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(bitmap.buffer, CAIRO_FORMAT_ARGB32, static_cast<int>(bitmap.width),
                                                static_cast<int>(bitmap.rows), bitmap.pitch);
        cairo_t* cr = cairo_create(surface);
        auto* handle = static_cast<RsvgHandle*>(state->mDocument);
        // The document fitted into the bitmap the preset sized from it.
        const RsvgRectangle viewport = {0., 0., static_cast<double>(bitmap.width),
                                        static_cast<double>(bitmap.rows)};
        GError* error = nullptr;
        rsvg_handle_render_document(handle, cr, &viewport, &error);
        if (error)
        {
            g_error_free(error);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    // The next preset parses again.
    free_document(state);
    slot->format = FT_GLYPH_FORMAT_BITMAP;
    bitmap.pixel_mode = FT_PIXEL_MODE_BGRA;
    return 0;
}

const SVG_RendererHooks& svg_renderer_hooks()
{
    static const SVG_RendererHooks hooks = {svgInit, svgFree, svgRender, svgPresetSlot};
    return hooks;
}

void svg_straight_rgba_to_premultiplied_bgra(std::uint8_t* pixels, std::size_t pixel_count)
{
    for (std::size_t i = 0; i < pixel_count; ++i)
    {
        std::uint8_t* p = pixels + 4 * i;
        const unsigned r = p[0];
        const unsigned g = p[1];
        const unsigned b = p[2];
        const unsigned a = p[3];
        p[0] = static_cast<std::uint8_t>(b * a / 255);
        p[1] = static_cast<std::uint8_t>(g * a / 255);
        p[2] = static_cast<std::uint8_t>(r * a / 255);
    }
}
