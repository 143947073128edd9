#include "xefontregistry.h"

#include "xefontgl.h"
#include "xetestfontfiles.h"
#include "xetesttempdir.h"
#include "xetestvertexbuffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> file_names(const XeFontDescriptor* desc)
{
    std::vector<std::string> names;
    if (desc)
    {
        for (const XeFontFileName& file : desc->getFileNames())
        {
            names.push_back(file.mFileName);
        }
    }
    return names;
}

// A registry over an application folder whose "fonts" folder holds the
// DejaVu faces under short names, with fonts.xml files written on demand.
// Fonts build glyph pages, so a GL context is current.
class FontRegistryTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        VertexBufferTest::SetUp();
        XeFontManager::initClass();
        ASSERT_TRUE(mDir.create("fontregistry"));
        std::filesystem::create_directories(mDir.path("fonts"));
        for (const auto& [name, file] : {std::pair{"Sans.ttf", "DejaVuSans.ttf"}, {"SansBold.ttf", "DejaVuSans-Bold.ttf"},
                                        {"SansItalic.ttf", "DejaVuSans-Oblique.ttf"}, {"Mono.ttf", "DejaVuSansMono.ttf"}})
        {
            std::filesystem::create_symlink(dejavu_font(file), mDir.path(std::string("fonts/") + name));
        }
        mSavedAppDir = XeFontGL::sAppDir;
        XeFontGL::sAppDir = mDir.dir();
        XeFontGL::sVertDPI = XeFontGL::sHorizDPI = 96.f;
    }
    void TearDown() override
    {
        mRegistry.reset();
        XeFontGL::sAppDir = mSavedAppDir;
        XeFontManager::cleanupClass();
        VertexBufferTest::TearDown();
    }

    std::string writeXml(const std::string& name, const std::string& body)
    {
        const std::string path = mDir.path(name);
        writeTestFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n" + body);
        return path;
    }
    XeFontRegistry& registry(float adjustment = 0.f)
    {
        if (!mRegistry)
        {
            mRegistry = std::make_unique<XeFontRegistry>(true, adjustment);
        }
        return *mRegistry;
    }
    // The usual set: sizes, plain/bold/italic sans, mono and a default.
    void parseStandard()
    {
        ASSERT_TRUE(registry().parseFontInfo(writeXml("fonts.xml", R"(<fonts name="test">
  <font name="default"><file>Mono.ttf</file></font>
  <font name="SansSerif"><file>Sans.ttf</file></font>
  <font name="SansSerif" font_style="BOLD"><file>SansBold.ttf</file></font>
  <font name="SansSerif" font_style="ITALIC"><file>SansItalic.ttf</file></font>
  <font name="Missing"><file>NoSuchFontAnywhere.ttf</file><file>NorThisOne.ttf</file></font>
  <font_size name="Small" size="8"/>
  <font_size name="Medium" size="10"/>
  <font_size name="Large" size="14"/>
</fonts>)")));
    }
    static std::string faceName(const XeFontGL* font)
    {
        return font && font->getFontFreetype() ? font->getFontFreetype()->getName() : "";
    }

    TempTestDir mDir;
    std::string mSavedAppDir;
    std::unique_ptr<XeFontRegistry> mRegistry;
};

TEST_F(FontRegistryTest, LaterFilesPutTheirFilesFirstAndOnlyThisPlatformsBlocksCount)
{
    ASSERT_TRUE(registry(2.f).parseFontInfo(writeXml("one.xml", R"(<fonts>
  <font name="SansSerif">
    <file>first.ttf</file>
    <os name="Windows"><file>windows.ttf</file></os>
    <os name="Linux"><file>linux.ttf</file><os name="Linux"><file>nested.ttf</file></os></os>
    <other><file>ignored.ttf</file></other>
  </font>
  <font_size name="Medium" size="10"/>
  <font_size name="Half" />
  <font_size size="7" />
</fonts>)")));
    ASSERT_TRUE(registry().parseFontInfo(writeXml("two.xml", R"(<fonts>
  <font name="SansSerif"><file functor="is_emoji">second.ttf</file>
    <file load_collection="true">second.ttc</file></font>
  <font_size name="Medium" size="11"/>
</fonts>)")));
    const XeFontDescriptor* sans = registry().getMatchingFontDesc(XeFontDescriptor("SansSerif", "TEMPLATE", 0));
    EXPECT_EQ(file_names(sans),
              (std::vector<std::string>{"second.ttf", "second.ttc", "first.ttf", "linux.ttf", "nested.ttf"}));
    ASSERT_NE(sans, nullptr);
    EXPECT_TRUE(sans->getFileNames()[0].mCharFunctor);
    ASSERT_EQ(sans->getFontCollectionFiles().size(), 1u);
    EXPECT_EQ(sans->getFontCollectionFiles()[0].mFileName, "second.ttc");

    float size = 0.f;
    EXPECT_TRUE(registry().getFontSize("Medium", size));
    EXPECT_FLOAT_EQ(size, 13.f); // the later 11, plus 2
    EXPECT_FALSE(registry().getFontSize("Half", size));
    EXPECT_EQ(registry().getFontMap().size(), 1u);
    EXPECT_EQ(registry().getFontMap().begin()->second, nullptr);
}

TEST_F(FontRegistryTest, TheDefaultSkinsFontsBuildFromThePackagedFiles)
{
    // Found through the system font folder, not the test's own one.
    XeFontGL::sAppDir = mDir.path("elsewhere");
    ASSERT_TRUE(registry().parseFontInfo(std::string(XE_SOURCE_ROOT) + "/skins/default/xui/en/fonts.xml"));
    for (const char* size : {"Small", "Medium", "Large", "Huge", "Monospace", "Scripting"})
    {
        float points = 0.f;
        EXPECT_TRUE(registry().getFontSize(size, points)) << size;
    }
    const struct
    {
        XeFontDescriptor desc;
        const char* file;
    } cases[] = {
        {{"SansSerif", "Medium", 0}, "dejavu/DejaVuSans.ttf"},
        {{"SansSerif", "Small", XeFontGL::BOLD}, "dejavu/DejaVuSans-Bold.ttf"},
        {{"SansSerif", "Large", XeFontGL::ITALIC}, "dejavu/DejaVuSans-Oblique.ttf"},
        {{"SansSerif", "Huge", XeFontGL::BOLD | XeFontGL::ITALIC}, "dejavu/DejaVuSans-BoldOblique.ttf"},
        {{"Monospace", "", 0}, "dejavu/DejaVuSansMono.ttf"},
        {{"Emoji", "Medium", 0}, "dejavu/DejaVuSans.ttf"},
    };
    for (const auto& c : cases)
    {
        XeFontGL* font = registry().getFont(c.desc);
        ASSERT_NE(font, nullptr) << c.desc.getName();
        EXPECT_EQ(faceName(font), XeFontGL::getFontPathSystem() + c.file);
        // The default template's files follow, the emoji font claiming emoji.
        const auto& fallbacks = font->getFontFreetype()->getFallbackFonts();
        ASSERT_FALSE(fallbacks.empty());
        EXPECT_TRUE(fallbacks.back().second);
        EXPECT_TRUE(fallbacks.back().second(0x1F600));
    }
    // An emoji the text face lacks comes in colour from the emoji font.
    XeFontFreetype* emoji = registry().getFont(XeFontDescriptor("Emoji", "Medium", 0))->getFontFreetype();
    const XeFontFreetype* colour_face = emoji->getFallbackFonts().back().first.get();
    char32_t wch = 0x1F300;
    while (wch < 0x1FAFF && (emoji->getCharIndex(wch) != 0 || colour_face->getCharIndex(wch) == 0))
    {
        ++wch;
    }
    const XeFontGlyphInfo* glyph = emoji->getGlyphInfo(wch, FontGlyphType::Color);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->mBitmapType, FontGlyphType::Color);
}

TEST_F(FontRegistryTest, FilesThatAreNotFontInfoAreRejectedKeepingWhatWasRead)
{
    parseStandard();
    const std::size_t templates = registry().getFontMap().size();
    for (const std::string& path : {writeXml("wrong.xml", "<fontlist><font name=\"X\"/></fontlist>"),
                                    writeXml("broken.xml", "<fonts><font name=\"X\">"), mDir.path("absent.xml")})
    {
        EXPECT_FALSE(registry().parseFontInfo(path)) << path;
        EXPECT_EQ(count(XeError::LEVEL_WARN, "Bad font info file: " + path), 1u);
    }
    EXPECT_EQ(registry().getFontMap().size(), templates);
}

TEST_F(FontRegistryTest, ClosestTemplateSharesTheMostStyleBitsWithoutExtraOnes)
{
    parseStandard();
    const struct
    {
        std::uint8_t style;
        std::uint8_t chosen;
    } cases[] = {
        {XeFontGL::BOLD | XeFontGL::ITALIC, XeFontGL::BOLD},
        {XeFontGL::ITALIC, XeFontGL::ITALIC},
        {XeFontGL::BOLD | XeFontGL::UNDERLINE, XeFontGL::BOLD},
        {0, 0},
    };
    for (const auto& c : cases)
    {
        const XeFontDescriptor* found =
            registry().getClosestFontTemplate(XeFontDescriptor("SansSerif", "TEMPLATE", c.style));
        ASSERT_NE(found, nullptr) << int(c.style);
        EXPECT_EQ(found->getStyle(), c.chosen) << int(c.style);
    }
    EXPECT_EQ(registry().getClosestFontTemplate(XeFontDescriptor("Serif", "TEMPLATE", 0)), nullptr);
}

TEST_F(FontRegistryTest, FontsAreCachedUnderTheDescriptorAskedFor)
{
    parseStandard();
    const XeFontDescriptor request("SansSerif", "Medium", XeFontGL::BOLD | XeFontGL::UNDERLINE);
    XeFontGL* font = registry().getFont(request);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(registry().getFont(request), font);
    EXPECT_EQ(font->getFontDesc().getStyle(), XeFontGL::BOLD | XeFontGL::UNDERLINE);
    EXPECT_EQ(faceName(font), mDir.path("fonts/SansBold.ttf"));
    EXPECT_FLOAT_EQ(font->getFontFreetype()->getPointSize(), 10.f);
    // The printable ASCII range is ready, and the default template's file is
    // a fallback.
    EXPECT_GE(font->getFontFreetype()->getGlyphInfoCount(), 96u);
    ASSERT_EQ(font->getFontFreetype()->getFallbackFonts().size(), 1u);
    EXPECT_EQ(font->getFontFreetype()->getFallbackFonts()[0].first->getName(), mDir.path("fonts/Mono.ttf"));
    EXPECT_TRUE(font->getFontFreetype()->getFallbackFonts()[0].first->isFallback());
}

TEST_F(FontRegistryTest, ANormalisedRequestSharesTheFaceOfAnEarlierCanonicalOne)
{
    parseStandard();
    XeFontGL* canonical = registry().getFont(XeFontDescriptor("SansSerif", "Medium", XeFontGL::BOLD));
    XeFontGL* by_name = registry().getFont(XeFontDescriptor("SansSerifBold", "", 0));
    ASSERT_NE(canonical, nullptr);
    ASSERT_NE(by_name, nullptr);
    EXPECT_NE(canonical, by_name);
    EXPECT_EQ(canonical->getFontFreetype(), by_name->getFontFreetype());
    EXPECT_EQ(count(XeError::LEVEL_INFO, "-- matching font exists: SansSerif size Medium style 1"), 1u);

    // The other way round the name-only request is stored as asked, so the
    // canonical one builds its own face.
    XeFontGL* italic_by_name = registry().getFont(XeFontDescriptor("SansSerifItalic", "", 0));
    XeFontGL* italic = registry().getFont(XeFontDescriptor("SansSerif", "Medium", XeFontGL::ITALIC));
    ASSERT_NE(italic_by_name, nullptr);
    ASSERT_NE(italic, nullptr);
    EXPECT_NE(italic->getFontFreetype(), italic_by_name->getFontFreetype());
}

TEST_F(FontRegistryTest, MissingFilesSizesAndFamiliesAreReportedNotFatal)
{
    parseStandard();
    // Files that fail while another loads: the font is built from the
    // default template's file, with a note per missing file.
    const XeFontDescriptor missing("Missing", "Medium", 0);
    XeFontGL* font = registry().getFont(missing);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(faceName(font), mDir.path("fonts/Mono.ttf"));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "createFont failed in some way"), 0u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Couldn't load font NoSuchFontAnywhere.ttf"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Couldn't load font NorThisOne.ttf"), 1u);

    // Unknown sizes and families are not recorded: each request warns again.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(registry().getFont(XeFontDescriptor("SansSerif", "Gigantic", 0)), nullptr);
        EXPECT_EQ(registry().getFont(XeFontDescriptor("Serif", "Medium", 0)), nullptr);
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "createFont unrecognized size Gigantic"), 2u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "createFont failed, no template found for Serif style [0]"), 2u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "getFont failed, name Serif style=[0] size=[Medium]"), 2u);
}

TEST_F(FontRegistryTest, AFontWithNoLoadableFileAtAllReturnsNullWithOneAttempt)
{
    ASSERT_TRUE(registry().parseFontInfo(writeXml("fonts.xml", R"(<fonts>
  <font name="Ghost"><file>NoSuchFontAnywhere.ttf</file></font>
  <font_size name="Medium" size="10"/>
</fonts>)")));
    const XeFontDescriptor ghost("Ghost", "Medium", 0);
    EXPECT_EQ(registry().getFont(ghost), nullptr);
    EXPECT_EQ(registry().getFont(ghost), nullptr);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "createFont failed in some way"), 1u);
    ASSERT_EQ(registry().getFontMap().count(ghost), 1u);
    EXPECT_EQ(registry().getFontMap().at(ghost), nullptr);
}

TEST_F(FontRegistryTest, EveryFaceOfACollectionLoadsTheFirstAsMain)
{
    ASSERT_TRUE(write_font_collection(mDir.path("fonts/three.ttc"),
                                      {dejavu_font("DejaVuSans.ttf"), dejavu_font("DejaVuSans-Bold.ttf"),
                                       dejavu_font("DejaVuSansMono.ttf")}));
    ASSERT_TRUE(registry().parseFontInfo(writeXml("fonts.xml", R"(<fonts>
  <font name="Trio"><file load_collection="true" functor="is_emoji">three.ttc</file></font>
  <font_size name="Medium" size="10"/>
</fonts>)")));
    XeFontGL* font = registry().getFont(XeFontDescriptor("Trio", "Medium", 0));
    ASSERT_NE(font, nullptr);
    XeFontFreetype* main = font->getFontFreetype();
    EXPECT_EQ(main->getFaceIndex(), 0);
    EXPECT_FALSE(main->isFallback());
    const auto& fallbacks = main->getFallbackFonts();
    ASSERT_EQ(fallbacks.size(), 2u);
    EXPECT_EQ(fallbacks[0].first->getFaceIndex(), 1);
    EXPECT_EQ(fallbacks[0].first->getStyle(), XeFontFreetype::STYLE_BOLD);
    EXPECT_EQ(fallbacks[1].first->getFaceIndex(), 2);
    EXPECT_TRUE(fallbacks[1].second);
}

TEST_F(FontRegistryTest, ResetRebuildsFontsAtTheCurrentResolutionAndDumpListsTheRegistry)
{
    parseStandard();
    XeFontGL* font = registry().getFont(XeFontDescriptor("SansSerif", "Medium", 0));
    ASSERT_NE(font, nullptr);
    const float line_height = font->getFontFreetype()->getLineHeight();
    const std::uint32_t generation = font->getCacheGeneration();
    XeFontGL::sVertDPI = XeFontGL::sHorizDPI = 192.f;
    registry().reset();
    XeFontGL::sVertDPI = XeFontGL::sHorizDPI = 96.f;
    EXPECT_FLOAT_EQ(font->getFontFreetype()->getLineHeight(), 2 * line_height);
    EXPECT_NE(font->getCacheGeneration(), generation);

    registry().destroyGL();
    EXPECT_EQ(xe_font_page_gl_name(font->getFontFreetype()->getFontBitmapCache()->getImageGL(
                  FontGlyphType::Grayscale, 0)),
              0u);

    registry().dump();
    EXPECT_EQ(count(XeError::LEVEL_INFO, "XeFontRegistry dump: "), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Size: Medium => 10"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Font: name=SansSerif style=[1] size=[TEMPLATE] fileNames="), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "  file: SansBold.ttf"), 1u);
}
} // namespace
