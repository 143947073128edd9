#include "xesvgslotstate.h"

#include "xefontfreetype.h"

#include FT_MODULE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
TEST(SvgPixels, StraightRgbaBecomesPremultipliedBgra)
{
    std::vector<std::uint8_t> pixels = {200, 100, 50, 128, 10, 20, 30, 255, 90, 80, 70, 0};
    svg_straight_rgba_to_premultiplied_bgra(pixels.data(), 3);
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{25, 50, 100, 128, 30, 20, 10, 255, 0, 0, 0, 0}));
}

// A glyph slot and the SVG document record FreeType would hand the hooks,
// filled by hand: an identity transform, 20 pixels per em, 1000 units.
class SvgSlotTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mSlot.glyph_index = 7;
        mSlot.other = &mDocument;
        mDocument.metrics.x_ppem = 20;
        mDocument.metrics.y_ppem = 20;
        mDocument.metrics.ascender = 15 * 64 + 10;
        mDocument.units_per_EM = 1000;
        mDocument.transform = {0x10000, 0, 0, 0x10000};
        setText("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'>"
                "<rect width='1000' height='1000' fill='red'/></svg>");
    }
    void TearDown() override
    {
        if (mSlot.generic.finalizer)
        {
            mSlot.generic.finalizer(&mSlot);
        }
    }

    void setText(const std::string& text)
    {
        mText = text;
        mDocument.svg_document = reinterpret_cast<FT_Byte*>(mText.data());
        mDocument.svg_document_length = mText.size();
    }
    XeSvgSlotState* state() { return static_cast<XeSvgSlotState*>(mSlot.generic.data); }
    // Gives the slot a buffer of the preset size, as FreeType does.
    void allocateBitmap()
    {
        mBuffer.assign(static_cast<std::size_t>(mSlot.bitmap.pitch) * mSlot.bitmap.rows, 0xEE);
        mSlot.bitmap.buffer = mBuffer.data();
    }

    FT_GlyphSlotRec mSlot = {};
    FT_SVG_DocumentRec mDocument = {};
    std::string mText;
    std::vector<std::uint8_t> mBuffer;
};

TEST_F(SvgSlotTest, PresetSizesTheSlotFromTheDocumentOrTheEmSquare)
{
    const struct
    {
        const char* svg;
        unsigned width;
        unsigned rows;
        float scale;
    } cases[] = {
        // No size of its own: the units-per-em square.
        {"<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'/>", 20, 20, 0.02f},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='0' height='0'/>", 20, 20, 0.02f},
        // The tighter of the two directions decides; width floored first.
        {"<svg xmlns='http://www.w3.org/2000/svg' width='100.7' height='50'/>", 20, 10, 0.2f},
        {"<svg xmlns='http://www.w3.org/2000/svg' width='40' height='80'/>", 10, 20, 0.25f},
    };
    for (const auto& c : cases)
    {
        setText(c.svg);
        mSlot.metrics = {};
        ASSERT_EQ(svgPresetSlot(&mSlot, false, nullptr), 0) << c.svg;
        EXPECT_EQ(mSlot.bitmap.width, c.width) << c.svg;
        EXPECT_EQ(mSlot.bitmap.rows, c.rows) << c.svg;
        EXPECT_EQ(mSlot.bitmap.pitch, static_cast<int>(c.width * 4)) << c.svg;
        EXPECT_EQ(mSlot.bitmap.pixel_mode, FT_PIXEL_MODE_BGRA);
        EXPECT_FLOAT_EQ(state()->mScale, c.scale) << c.svg;
        EXPECT_EQ(mSlot.bitmap_left, static_cast<FT_Int>((20 - c.width) / 2)) << c.svg;
        EXPECT_EQ(mSlot.bitmap_top, 15);
        EXPECT_EQ(mSlot.metrics.width, static_cast<FT_Pos>(c.width * 64));
        EXPECT_EQ(mSlot.metrics.height, static_cast<FT_Pos>(c.rows * 64));
        EXPECT_EQ(mSlot.metrics.vertAdvance, static_cast<FT_Pos>(c.rows * 76.8));
        EXPECT_EQ(state()->mGlyphIndex, 7);
        // Each case is a new glyph: drop the parsed document.
        mSlot.generic.finalizer(&mSlot);
    }
}

TEST_F(SvgSlotTest, PresetKeepsALoadedVerticalAdvanceAndDerivesTheBearings)
{
    mSlot.metrics.vertAdvance = 1000;
    mSlot.metrics.height = 600;
    mSlot.metrics.horiBearingX = 50;
    mSlot.metrics.horiAdvance = 300;
    ASSERT_EQ(svgPresetSlot(&mSlot, false, nullptr), 0);
    EXPECT_EQ(mSlot.metrics.vertAdvance, 1000);
    EXPECT_EQ(mSlot.metrics.vertBearingX, 50 - 150);
    EXPECT_EQ(mSlot.metrics.vertBearingY, (1000 - 600) / 2);
    EXPECT_EQ(mSlot.metrics.horiBearingX, 0);
}

TEST_F(SvgSlotTest, PresetRejectsTransformsAndDocumentsItCannotSize)
{
    const std::string square = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'/>";
    const struct
    {
        const char* name;
        std::string svg;
        FT_Matrix transform;
        FT_Vector delta;
        FT_UShort units_per_em;
        FT_Error error;
    } cases[] = {
        {"rotated", square, {0, -0x10000, 0x10000, 0}, {0, 0}, 1000, 7},
        {"scaled", square, {0x20000, 0, 0, 0x10000}, {0, 0}, 1000, 7},
        {"moved right", square, {0x10000, 0, 0, 0x10000}, {64, 0}, 1000, 7},
        {"moved up", square, {0x10000, 0, 0, 0x10000}, {0, 1}, 1000, 7},
        {"not a document", "this is not svg", {0x10000, 0, 0, 0x10000}, {0, 0}, 1000, 24},
        {"empty", "", {0x10000, 0, 0, 0x10000}, {0, 0}, 1000, 24},
        {"under a pixel", "<svg xmlns='http://www.w3.org/2000/svg' width='0.5' height='3'/>",
         {0x10000, 0, 0, 0x10000}, {0, 0}, 1000, 24},
        {"no size and no em", square, {0x10000, 0, 0, 0x10000}, {0, 0}, 0, 24},
    };
    for (const auto& c : cases)
    {
        setText(c.svg);
        mDocument.transform = c.transform;
        mDocument.delta = c.delta;
        mDocument.units_per_EM = c.units_per_em;
        EXPECT_EQ(svgPresetSlot(&mSlot, false, nullptr), c.error) << c.name;
        ASSERT_NE(state(), nullptr);
        EXPECT_EQ(state()->mError, c.error) << c.name;
        // The render that follows reports the same error and draws nothing.
        mSlot.bitmap = {};
        EXPECT_EQ(svgRender(&mSlot, nullptr), c.error) << c.name;
        mSlot.generic.finalizer(&mSlot);
    }
    // A moved-left glyph (negative delta) is accepted.
    setText(square);
    mDocument.transform = {0x10000, 0, 0, 0x10000};
    mDocument.delta = {-64, -64};
    mDocument.units_per_EM = 1000;
    EXPECT_EQ(svgPresetSlot(&mSlot, false, nullptr), 0);
}

TEST_F(SvgSlotTest, RenderDrawsPremultipliedBgraAndDropsTheDocument)
{
    setText("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'>"
            "<rect width='1000' height='500' fill='red'/>"
            "<rect y='500' width='1000' height='500' fill='#0000ff' fill-opacity='0.5'/></svg>");
    ASSERT_EQ(svgPresetSlot(&mSlot, false, nullptr), 0);
    ASSERT_NE(state()->mDocument, nullptr);
    allocateBitmap();
    mSlot.format = FT_GLYPH_FORMAT_SVG;
    ASSERT_EQ(svgRender(&mSlot, nullptr), 0);
    EXPECT_EQ(mSlot.format, FT_GLYPH_FORMAT_BITMAP);
    EXPECT_EQ(mSlot.bitmap.pixel_mode, FT_PIXEL_MODE_BGRA);
    EXPECT_EQ(state()->mDocument, nullptr);

    // Top rows opaque red, bottom rows half blue: B, G, R, A premultiplied.
    const std::uint8_t* top = mBuffer.data() + 2 * mSlot.bitmap.pitch + 8;
    EXPECT_EQ(std::vector<std::uint8_t>(top, top + 4), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    const std::uint8_t* bottom = mBuffer.data() + 17 * mSlot.bitmap.pitch + 8;
    EXPECT_NEAR(bottom[0], 128, 1);
    EXPECT_EQ(bottom[1], 0);
    EXPECT_EQ(bottom[2], 0);
    EXPECT_NEAR(bottom[3], 128, 1);

    // The same slot state parses the document again for the next glyph.
    mSlot.glyph_index = 9;
    ASSERT_EQ(svgPresetSlot(&mSlot, false, nullptr), 0);
    EXPECT_NE(state()->mDocument, nullptr);
    EXPECT_EQ(state()->mGlyphIndex, 9);
    // A cached preset keeps the glyph index it had.
    mSlot.glyph_index = 11;
    ASSERT_EQ(svgPresetSlot(&mSlot, true, nullptr), 0);
    EXPECT_EQ(state()->mGlyphIndex, 9);
}

TEST_F(SvgSlotTest, FinalizerDetachesAndFreesTheStateWithItsDocument)
{
    ASSERT_EQ(svgPresetSlot(&mSlot, false, nullptr), 0);
    ASSERT_NE(state()->mDocument, nullptr);
    svgFinalizeSlot(&mSlot);
    EXPECT_EQ(mSlot.generic.data, nullptr);
    EXPECT_EQ(mSlot.generic.finalizer, nullptr);
}

TEST(SvgHooks, TheFontManagerInstallsThemInFreeType)
{
    FT_Pointer state = reinterpret_cast<FT_Pointer>(1);
    EXPECT_EQ(svgInit(&state), 0);
    EXPECT_EQ(state, nullptr);

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_Property_Set(library, "ot-svg", "svg-hooks", &svg_renderer_hooks()), 0);
    SVG_RendererHooks hooks = {};
    ASSERT_EQ(FT_Property_Get(library, "ot-svg", "svg-hooks", &hooks), 0);
    EXPECT_EQ(hooks.init_svg, &svgInit);
    EXPECT_EQ(hooks.free_svg, &svgFree);
    EXPECT_EQ(hooks.render_svg, &svgRender);
    EXPECT_EQ(hooks.preset_slot, &svgPresetSlot);
    FT_Done_FreeType(library);
}
} // namespace
