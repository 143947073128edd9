// Text measuring and drawing on a 200-character line of a 12-point DejaVu
// Sans face: getWidth and maxDrawableChars per character, and render per
// glyph with and without a soft shadow (the CPU side: the batches reach the
// dispatch layer, not the rasteriser). The anchor is the glyph look-up by
// character that every one of them makes per character.
#include "xebenchglscene.h"
#include "xefontgl.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr int LINE = 200;

struct FontScene
{
    FontScene()
    {
        xebench::scene();
        XeFontManager::initClass();
        if (!font.loadFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12.f, 96.f, 96.f, false, 0))
        {
            std::abort();
        }
        font.generateASCIIglyphs();
        for (int i = 0; i < LINE; ++i)
        {
            line.push_back(static_cast<char32_t>('a' + i % 26));
        }
    }

    XeFontGL font;
    XeWString line;
};

FontScene& fonts()
{
    static FontScene s;
    return s;
}

void BM_GetWidthPerChar(benchmark::State& state)
{
    FontScene& s = fonts();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.font.getWidth(s.line.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * LINE);
}
BENCHMARK(BM_GetWidthPerChar);

void BM_MaxDrawableCharsPerChar(benchmark::State& state)
{
    FontScene& s = fonts();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.font.maxDrawableChars(s.line.c_str(), 1.e6f, LINE, XeFontGL::WRAP_WORD_ONLY));
    }
    state.SetItemsProcessed(state.iterations() * LINE);
}
BENCHMARK(BM_MaxDrawableCharsPerChar);

void renderLine(benchmark::State& state, XeFontGL::ShadowType shadow)
{
    FontScene& s = fonts();
    const XeColor4 white(1.f, 1.f, 1.f, 1.f);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.font.render(s.line, 0, 0.f, 0.f, white, XeFontGL::ALIGN_LEFT,
                                               XeFontGL::VALIGN_BASELINE, XeFontGL::NORMAL, shadow));
        state.PauseTiming();
        gGL.flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * LINE);
}

void BM_RenderPerGlyph(benchmark::State& state)
{
    renderLine(state, XeFontGL::SHADOW_NONE);
}
BENCHMARK(BM_RenderPerGlyph);

void BM_RenderSoftShadowPerGlyph(benchmark::State& state)
{
    renderLine(state, XeFontGL::SHADOW_SOFT);
}
BENCHMARK(BM_RenderSoftShadowPerGlyph);

// The anchor: one glyph look-up per character of the same line.
void BM_AnchorGlyphLookupPerChar(benchmark::State& state)
{
    FontScene& s = fonts();
    XeFontFreetype* face = s.font.getFontFreetype();
    for (auto _ : state)
    {
        for (const char32_t wch : s.line)
        {
            benchmark::DoNotOptimize(face->getGlyphInfo(wch, FontGlyphType::Unspecified));
        }
    }
    state.SetItemsProcessed(state.iterations() * LINE);
}
BENCHMARK(BM_AnchorGlyphLookupPerChar);
} // namespace
