#pragma once

// The user's system locale: a language, a country and a variant. The
// application asks for it at start-up and takes the language of a confident
// answer as its "SystemLanguage" setting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct XeLocaleInfo
{
    // Lower-case letters and digits ("pt").
    std::optional<std::string> mLanguage;
    // Upper-case letters and digits ("BR").
    std::optional<std::string> mCountry;
    // Any text without ':' ("UTF-8", "ISO_8859-1").
    std::optional<std::string> mVariant;
};

// Ordered so that callers can compare: only an answer above
// XE_LOCALE_DEFAULT_GUESS with a language is a real answer.
enum XeLocaleConfidence
{
    XE_LOCALE_FAILED = 0,
    XE_LOCALE_DEFAULT_GUESS = 1,
    XE_LOCALE_CONFIDENT = 2,
};

// Stores a newly allocated record, possibly empty, in *locale and says how
// sure the answer is. The locale comes from LC_ALL, LC_MESSAGES or LANG, the
// first that is set; an unset, "C" or "POSIX" locale gives the default guess
// en_US.ISO_8859-1. The domain is not used.
XeLocaleConfidence findSystemLocale(XeLocaleInfo** locale, const char* domain);
// Releases the record and sets the pointer to null; null is ignored.
void freeSystemLocale(XeLocaleInfo** locale);

// Fills the record from a Windows language identifier (only its low 16 bits
// count) through the table of full identifiers, then the table of primary
// languages (the low 10 bits; language only), else the default guess.
XeLocaleConfidence findLocaleForLanguageId(std::uint32_t languageId, XeLocaleInfo& info);

// Parses a locale text such as "pt_BR.UTF-8": the leading letters and digits
// are the language (lower-cased), one separator is skipped, the next letters
// and digits are the country (upper-cased), one more separator is skipped and
// the rest up to ':' is the variant. Empty parts stay absent.
void parseLocaleText(std::string_view text, XeLocaleInfo& info);

// The locale assumed when nothing better is known.
inline constexpr const char* XE_DEFAULT_LOCALE_TEXT = "en_US.ISO_8859-1";
