#pragma once

// Colour glyphs drawn from SVG documents (the SVG table of OpenType fonts).
// FreeType's "ot-svg" module leaves the drawing to four hooks installed once
// through its "svg-hooks" property: the preset hook parses the glyph's
// document and sizes the glyph slot, the render hook draws the document into
// the slot's bitmap as premultiplied BGRA. librsvg parses and draws, on a
// cairo image surface whose ARGB32 pixels already are premultiplied BGRA in
// memory on this little-endian platform.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OTSVG_H

#include <cstddef>
#include <cstdint>

// FreeType error codes the hooks report.
constexpr FT_Error XE_FT_ERR_UNIMPLEMENTED_FEATURE = 7;
constexpr FT_Error XE_FT_ERR_INVALID_SVG_DOCUMENT = 24;

// What a glyph slot keeps between the preset and the render hook, held in
// the slot's generic data with svgFinalizeSlot as its finalizer.
struct XeSvgSlotState
{
    std::int32_t mGlyphIndex = 0;
    FT_Error mError = 0;
    // The parsed document (a librsvg handle), owned; null when none is held.
    void* mDocument = nullptr;
    // SVG units to pixels.
    float mScale = 0.f;
};

FT_Error svgInit(FT_Pointer* state);
void svgFree(FT_Pointer* state);
FT_Error svgRender(FT_GlyphSlot slot, FT_Pointer* state);
FT_Error svgPresetSlot(FT_GlyphSlot slot, FT_Bool cache, FT_Pointer* state);
// The slot's generic finalizer: detaches the state and frees it with any
// document it still holds.
void svgFinalizeSlot(void* object);

// The hooks in FreeType's order, for the "svg-hooks" property.
const SVG_RendererHooks& svg_renderer_hooks();

// Straight RGBA pixels to premultiplied BGRA in place: each channel times
// alpha / 255 (integer division), blue and red swapped. For rasterisers
// that write straight RGBA; cairo needs none of it.
void svg_straight_rgba_to_premultiplied_bgra(std::uint8_t* pixels, std::size_t pixel_count);
