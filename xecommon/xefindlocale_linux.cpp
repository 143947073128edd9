#include "xefindlocale.h"

#include <cstdlib>
#include <string_view>

namespace
{

// The locale that governs messages, in the order the C library consults it.
std::string_view messagesLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        if (value && *value)
        {
            return value;
        }
    }
    return {};
}

// The portable locale names say nothing about the user's language.
bool isNeutralLocale(std::string_view text)
{
    return text.empty() || text == "C" || text == "POSIX" || text.starts_with("C.");
}

} // namespace

XeLocaleConfidence findSystemLocale(XeLocaleInfo** locale, const char* /*domain*/)
{
    auto* info = new XeLocaleInfo();
    *locale = info;

    const std::string_view text = messagesLocale();
    if (!isNeutralLocale(text))
    {
        parseLocaleText(text, *info);
        if (info->mLanguage)
        {
            return XE_LOCALE_CONFIDENT;
        }
    }
    parseLocaleText(XE_DEFAULT_LOCALE_TEXT, *info);
    if (!info->mLanguage)
    {
        *info = XeLocaleInfo();
        return XE_LOCALE_FAILED;
    }
    return XE_LOCALE_DEFAULT_GUESS;
}
