#include "xefindlocale.h"

#include <array>
#include <utility>

namespace
{

struct IdAndText
{
    std::uint16_t id;
    const char* text;
};

// Searched in order; the first match wins (some identifiers share a text).
constexpr IdAndText kFullIdentifiers[] = {
    {1033, "en_US.ISO_8859-1"}, {4105, "en_CA"}, {2057, "en_GB"}, {6153, "en_IE"},
    {3081, "en_AU"}, {1031, "de_DE"}, {1034, "es_ES"}, {2058, "es_MX"}, {1036, "fr_FR"},
    {3084, "fr_CA"}, {2060, "fr_BE"}, {2067, "nl_BE"}, {1046, "pt_BR"}, {1053, "sv_SE"},
    {3076, "zh_HK"}, {1078, "af_ZA"}, {1052, "sq_AL"}, {5121, "ar_DZ"}, {15361, "ar_BH"},
    {3073, "ar_EG"}, {2049, "ar_IQ"}, {11265, "ar_JO"}, {13313, "ar_KW"}, {12289, "ar_LB"},
    {4097, "ar_LY"}, {6145, "ar_MA"}, {8193, "ar_OM"}, {16385, "ar_QA"}, {1025, "ar_SA"},
    {10241, "ar_SY"}, {7169, "ar_TN"}, {14337, "ar_AE"}, {9217, "ar_YE"}, {1067, "hy_AM"},
    {2092, "az_AZ"}, {1068, "az_AZ"}, {1069, "eu_ES"}, {1059, "be_BY"}, {1026, "bg_BG"},
    {1027, "ca_ES"}, {5124, "zh_MO"}, {2052, "zh_CN"}, {4100, "zh_SG"}, {1028, "zh_TW"},
    {1029, "cs_CZ"}, {1030, "da_DK"}, {1043, "nl_NL"}, {10249, "en_BZ"}, {9225, "en_CB"},
    {8201, "en_JM"}, {5129, "en_NZ"}, {13321, "en_PH"}, {7177, "en_ZA"}, {11273, "en_TT"},
    {12297, "en_ZW"}, {1061, "et_EE"}, {1080, "fo_FO"}, {1065, "fa_IR"}, {1035, "fi_FI"},
    {5132, "fr_LU"}, {6156, "fr_MC"}, {4108, "fr_CH"}, {1079, "ka_GE"}, {3079, "de_AT"},
    {5127, "de_LI"}, {4103, "de_LU"}, {2055, "de_CH"}, {1032, "el_GR"}, {1095, "gu_IN"},
    {1037, "he_IL"}, {1081, "hi_IN"}, {1038, "hu_HU"}, {1039, "is_IS"}, {1057, "id_ID"},
    {1040, "it_IT"}, {2064, "it_CH"}, {1041, "ja_JP"}, {1099, "kn_IN"}, {1087, "kk_KZ"},
    {1111, "kok_IN"}, {1042, "ko_KR"}, {1062, "lv_LV"}, {1063, "lt_LT"}, {1071, "mk_MK"},
    {2110, "ms_BN"}, {1086, "ms_MY"}, {1102, "mr_IN"}, {1044, "nb_NO"}, {2068, "nn_NO"},
    {1045, "pl_PL"}, {2070, "pt_PT"}, {1094, "pa_IN"}, {1048, "ro_RO"}, {1049, "ru_RU"},
    {1103, "sa_IN"}, {1050, "hr_HR"}, {3098, "sr_SP"}, {2074, "sr_SP"}, {1051, "sk_SK"},
    {1060, "sl_SI"}, {11274, "es_AR"}, {16394, "es_BO"}, {13322, "es_CL"}, {9226, "es_CO"},
    {5130, "es_CR"}, {7178, "es_DO"}, {12298, "es_EC"}, {17418, "es_SV"}, {4106, "es_GT"},
    {18442, "es_HN"}, {3082, "es_ES"}, {19466, "es_NI"}, {6154, "es_PA"}, {15370, "es_PY"},
    {10250, "es_PE"}, {20490, "es_PR"}, {14346, "es_UY"}, {8202, "es_VE"}, {1089, "sw_KE"},
    {2077, "sv_FI"}, {1097, "ta_IN"}, {1092, "tt_TA"}, {1098, "te_IN"}, {1054, "th_TH"},
    {1055, "tr_TR"}, {1058, "uk_UA"}, {1056, "ur_PK"}, {2115, "uz_UZ"}, {1091, "uz_UZ"},
    {1066, "vi_VN"},
};

// Primary language numbers: the low 10 bits of an identifier.
constexpr IdAndText kPrimaryLanguages[] = {
    {54, "af"}, {1, "ar"},  {44, "az"}, {2, "bg"},  {35, "by"}, {3, "ca"},  {5, "cs"},
    {6, "da"},  {7, "de"},  {8, "el"},  {9, "en"},  {10, "es"}, {37, "et"}, {45, "eu"},
    {41, "fa"}, {11, "fi"}, {56, "fo"}, {12, "fr"}, {71, "gu"}, {13, "he"}, {57, "hi"},
    {26, "hr"}, {14, "hu"}, {43, "hy"}, {33, "id"}, {16, "it"}, {17, "ja"}, {55, "ka"},
    {63, "kk"}, {75, "kn"}, {18, "ko"}, {39, "lt"}, {38, "lv"}, {47, "mk"}, {78, "mr"},
    {62, "ms"}, {20, "nb"}, {19, "nl"}, {70, "pa"}, {21, "pl"}, {22, "pt"}, {24, "ro"},
    {25, "ru"}, {27, "sk"}, {36, "sl"}, {28, "sq"}, {29, "sv"}, {65, "sw"}, {73, "ta"},
    {30, "th"}, {31, "tr"}, {68, "tt"}, {34, "uk"}, {32, "ur"}, {67, "uz"}, {42, "vi"},
    {4, "zh"},
};

template <std::size_t N>
const char* findText(const IdAndText (&table)[N], std::uint16_t id)
{
    for (const IdAndText& row : table)
    {
        if (row.id == id)
        {
            return row.text;
        }
    }
    return nullptr;
}

// ASCII only: the result must not depend on the process locale.
bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::optional<std::string> takeAlnumRun(std::string_view text, std::size_t& pos, char (*convert)(char))
{
    std::string run;
    while (pos < text.size() && isAsciiAlnum(text[pos]))
    {
        run.push_back(convert(text[pos++]));
    }
    return run.empty() ? std::nullopt : std::optional<std::string>(std::move(run));
}

void skipSeparator(std::string_view text, std::size_t& pos)
{
    if (pos < text.size() && text[pos] != ':')
    {
        ++pos;
    }
}

} // namespace

void parseLocaleText(std::string_view text, XeLocaleInfo& info)
{
    std::size_t pos = 0;
    info.mLanguage = takeAlnumRun(text, pos, asciiLower);
    skipSeparator(text, pos);
    info.mCountry = takeAlnumRun(text, pos, asciiUpper);
    skipSeparator(text, pos);
    const std::string_view rest = text.substr(pos);
    const std::string_view variant = rest.substr(0, rest.find(':'));
    info.mVariant = variant.empty() ? std::nullopt : std::optional<std::string>(variant);
}

XeLocaleConfidence findLocaleForLanguageId(std::uint32_t languageId, XeLocaleInfo& info)
{
    info = XeLocaleInfo();
    const auto id = static_cast<std::uint16_t>(languageId & 0xFFFF);
    if (const char* text = findText(kFullIdentifiers, id))
    {
        parseLocaleText(text, info);
        return XE_LOCALE_CONFIDENT;
    }
    if (const char* language = findText(kPrimaryLanguages, static_cast<std::uint16_t>(id & 0x3FF)))
    {
        parseLocaleText(language, info);
        return XE_LOCALE_CONFIDENT;
    }
    parseLocaleText(XE_DEFAULT_LOCALE_TEXT, info);
    if (!info.mLanguage)
    {
        info = XeLocaleInfo();
        return XE_LOCALE_FAILED;
    }
    return XE_LOCALE_DEFAULT_GUESS;
}

void freeSystemLocale(XeLocaleInfo** locale)
{
    if (!locale || !*locale)
    {
        return;
    }
    delete *locale;
    *locale = nullptr;
}
