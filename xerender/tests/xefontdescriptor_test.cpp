#include "xefontdescriptor.h"

#include "xefontgl.h"

#include <gtest/gtest.h>

namespace
{
TEST(FontDescriptor, NormalisingTakesSizeAndStyleWordsOutOfTheName)
{
    const std::uint8_t B = XeFontGL::BOLD;
    const std::uint8_t I = XeFontGL::ITALIC;
    const std::uint8_t U = XeFontGL::UNDERLINE;
    const struct
    {
        const char* name;
        const char* size;
        std::uint8_t style;
        const char* norm_name;
        const char* norm_size;
        std::uint8_t norm_style;
    } cases[] = {
        {"SansSerifBold", "", 0, "SansSerif", "Medium", B},
        {"MonospaceBig", "", 0, "Monospace", "Large", 0},
        {"Monospace", "", 0, "Monospace", "Monospace", 0},
        {"Monospace", "Small", 0, "Monospace", "Small", 0},
        {"SansSerif", "Small", static_cast<std::uint8_t>(B | U), "SansSerif", "Small", B},
        // A size word in the name overrides the given size; the later word
        // the earlier one.
        {"SansSerifHuge", "Small", 0, "SansSerif", "Huge", 0},
        {"SansSerifSmallLarge", "", 0, "SansSerif", "Large", 0},
        {"SansSerifBoldItalic", "", 0, "SansSerif", "Medium", static_cast<std::uint8_t>(B | I)},
        {"ScriptingItalic", "", 0, "Scripting", "Scripting", I},
        {"LektonCode", "", 0, "LektonCode", "LektonCode", 0},
        {"CascadiaBold", "", 0, "Cascadia", "Cascadia", B},
        // Case matters.
        {"sansserifbold", "", 0, "sansserifbold", "Medium", 0},
        {"default", "TEMPLATE", U, "default", "TEMPLATE", 0},
    };
    for (const auto& c : cases)
    {
        XeFontDescriptor desc(c.name, c.size, c.style);
        desc.addFileName("a.ttf", "");
        const XeFontDescriptor norm = desc.normalize();
        EXPECT_EQ(norm.getName(), c.norm_name) << c.name << "/" << c.size;
        EXPECT_EQ(norm.getSize(), c.norm_size) << c.name << "/" << c.size;
        EXPECT_EQ(norm.getStyle(), c.norm_style) << c.name << "/" << c.size;
        EXPECT_EQ(norm.getFileNames().size(), 1u);
    }
}

TEST(FontDescriptor, OrdersByNameThenStyleThenSizeIgnoringFiles)
{
    const XeFontDescriptor a("A", "Small", 1);
    const XeFontDescriptor b("B", "Huge", 0);
    const XeFontDescriptor a_plain_large("A", "Large", 0);
    EXPECT_LT(a, b);
    EXPECT_LT(a_plain_large, a); // style before size
    EXPECT_LT(XeFontDescriptor("A", "Large", 1), a);
    XeFontDescriptor with_files("A", "Small", 1);
    with_files.addFileName("x.ttf", "");
    EXPECT_EQ(with_files, a);
    EXPECT_FALSE(with_files < a || a < with_files);
    EXPECT_TRUE(XeFontDescriptor("x", "TEMPLATE", 0).isTemplate());
    EXPECT_FALSE(XeFontDescriptor("x", "Medium", 0).isTemplate());
}

TEST(FontDescriptor, FilesTakeTheNamedFunctorOrNone)
{
    XeFontDescriptor desc;
    desc.addFileName("emoji.ttf", "is_emoji");
    desc.addFileName("plain.ttf", "");
    desc.addFontCollectionFile("other.ttc", "no_such_functor");
    ASSERT_EQ(desc.getFileNames().size(), 2u);
    const char_functor_t& emoji = desc.getFileNames()[0].mCharFunctor;
    ASSERT_TRUE(emoji);
    EXPECT_TRUE(emoji(0x1F000));
    EXPECT_TRUE(emoji(0x1FFFF));
    EXPECT_FALSE(emoji(0x20000));
    EXPECT_FALSE(emoji('a'));
    EXPECT_FALSE(desc.getFileNames()[1].mCharFunctor);
    EXPECT_FALSE(desc.getFontCollectionFiles()[0].mCharFunctor);
    EXPECT_EQ(font_char_functors().size(), 1u);
}

} // namespace
