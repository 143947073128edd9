#include "xefindlocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{

using Text = std::optional<std::string>;

struct Expected
{
    Text language;
    Text country;
    Text variant;
};

void expectLocale(const XeLocaleInfo& info, const Expected& want)
{
    EXPECT_EQ(info.mLanguage, want.language);
    EXPECT_EQ(info.mCountry, want.country);
    EXPECT_EQ(info.mVariant, want.variant);
}

TEST(LocaleText, SplitsLanguageCountryAndVariant)
{
    struct Case
    {
        const char* text;
        Expected want;
    };
    const Case cases[] = {
        {"en_US.ISO_8859-1", {"en", "US", "ISO_8859-1"}},
        {"zh_HK", {"zh", "HK", std::nullopt}},
        {"pt_BR.UTF-8", {"pt", "BR", "UTF-8"}},
        {"PT-br", {"pt", "BR", std::nullopt}},
        {"kok_IN", {"kok", "IN", std::nullopt}},
        {"sr_RS@latin", {"sr", "RS", "latin"}},
        {"de_DE.UTF-8:fr", {"de", "DE", "UTF-8"}},
        {"en", {"en", std::nullopt, std::nullopt}},
        {"en:US", {"en", std::nullopt, std::nullopt}},
        {"_US", {std::nullopt, "US", std::nullopt}},
        {"", {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        XeLocaleInfo info;
        parseLocaleText(c.text, info);
        expectLocale(info, c.want);
    }
}

TEST(LocaleTables, LanguageIdentifiersGiveLocalesAndConfidence)
{
    struct Case
    {
        std::uint32_t id;
        XeLocaleConfidence confidence;
        Expected want;
    };
    const Case cases[] = {
        {1046, XE_LOCALE_CONFIDENT, {"pt", "BR", std::nullopt}},
        {2070, XE_LOCALE_CONFIDENT, {"pt", "PT", std::nullopt}},
        {1033, XE_LOCALE_CONFIDENT, {"en", "US", "ISO_8859-1"}},
        {1111, XE_LOCALE_CONFIDENT, {"kok", "IN", std::nullopt}},
        // Only the low 16 bits count.
        {0x70000 | 1046, XE_LOCALE_CONFIDENT, {"pt", "BR", std::nullopt}},
        // Not in the full table: the primary language alone.
        {16393, XE_LOCALE_CONFIDENT, {"en", std::nullopt, std::nullopt}},
        {(5 << 10) | 22, XE_LOCALE_CONFIDENT, {"pt", std::nullopt, std::nullopt}},
        // Primary language in neither table: the default guess.
        {(1 << 10) | 100, XE_LOCALE_DEFAULT_GUESS, {"en", "US", "ISO_8859-1"}},
        {0, XE_LOCALE_DEFAULT_GUESS, {"en", "US", "ISO_8859-1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        XeLocaleInfo info;
        info.mVariant = "left over";
        EXPECT_EQ(findLocaleForLanguageId(c.id, info), c.confidence);
        expectLocale(info, c.want);
    }
}

// Sets the locale variables for one test and puts the old values back.
class SystemLocale : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : kNames)
        {
            const char* value = std::getenv(name);
            mSaved.emplace_back(name, value ? Text(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : mSaved)
        {
            if (value)
            {
                ::setenv(name, value->c_str(), 1);
            }
            else
            {
                ::unsetenv(name);
            }
        }
    }

    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, Text>> mSaved;
};

TEST_F(SystemLocale, ReadsTheFirstSetVariable)
{
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        XeLocaleConfidence confidence;
        Expected want;
    };
    const Case cases[] = {
        {nullptr, nullptr, "pt_BR.UTF-8", XE_LOCALE_CONFIDENT, {"pt", "BR", "UTF-8"}},
        {nullptr, "fr_CA.UTF-8", "pt_BR.UTF-8", XE_LOCALE_CONFIDENT, {"fr", "CA", "UTF-8"}},
        {"de_AT", "fr_CA.UTF-8", "pt_BR.UTF-8", XE_LOCALE_CONFIDENT, {"de", "AT", std::nullopt}},
        {"", "", "ja_JP.eucJP", XE_LOCALE_CONFIDENT, {"ja", "JP", "eucJP"}},
        {nullptr, nullptr, nullptr, XE_LOCALE_DEFAULT_GUESS, {"en", "US", "ISO_8859-1"}},
        {"C", nullptr, "pt_BR.UTF-8", XE_LOCALE_DEFAULT_GUESS, {"en", "US", "ISO_8859-1"}},
        {nullptr, nullptr, "POSIX", XE_LOCALE_DEFAULT_GUESS, {"en", "US", "ISO_8859-1"}},
        {nullptr, nullptr, "C.UTF-8", XE_LOCALE_DEFAULT_GUESS, {"en", "US", "ISO_8859-1"}},
        {nullptr, nullptr, "_.?", XE_LOCALE_DEFAULT_GUESS, {"en", "US", "ISO_8859-1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.lcAll ? c.lcAll : "-") << " / "
                                        << (c.lcMessages ? c.lcMessages : "-") << " / "
                                        << (c.lang ? c.lang : "-"));
        for (std::size_t i = 0; i < 3; ++i)
        {
            const char* value = (i == 0) ? c.lcAll : (i == 1) ? c.lcMessages : c.lang;
            value ? ::setenv(kNames[i], value, 1) : ::unsetenv(kNames[i]);
        }
        XeLocaleInfo* info = nullptr;
        EXPECT_EQ(findSystemLocale(&info, "viewer"), c.confidence);
        ASSERT_NE(info, nullptr);
        expectLocale(*info, c.want);
        freeSystemLocale(&info);
        EXPECT_EQ(info, nullptr);
    }
}

TEST(FreeSystemLocale, IgnoresNullPointers)
{
    freeSystemLocale(nullptr);
    XeLocaleInfo* none = nullptr;
    freeSystemLocale(&none);
    EXPECT_EQ(none, nullptr);
}

} // namespace
