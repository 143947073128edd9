// Substitution formatting of UI texts that come from translations and
// replies: a template with bracketed keys, number and date keys, and the
// substitutions. The input holds the template, then after the first zero
// byte lines of "key=value" substitutions.

#include "xefuzzsupport.h"
#include "xestringutil.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    static const bool dates = [] {
        XeStringUtil::initDateTimeInfo(false);
        return true;
    }();
    (void)dates;

    const std::string_view input = xefuzz::asText(data, size);
    const size_t split = input.find('\0');
    const std::string text(input.substr(0, split));

    XeStringUtil::format_map_t substitutions;
    XeSD sdSubstitutions = XeSD::newMap();
    if (split != std::string_view::npos)
    {
        std::istringstream lines{std::string(input.substr(split + 1))};
        std::string line;
        while (std::getline(lines, line))
        {
            const size_t equals = line.find('=');
            const std::string key = line.substr(0, equals);
            const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
            substitutions[key] = value;
            sdSubstitutions[key] = value;
        }
    }
    substitutions.emplace("datetime", "1700000000");
    sdSubstitutions["datetime"] = 1700000000;

    std::string byMap = text;
    XeStringUtil::format(byMap, substitutions);
    std::string bySD = text;
    XeStringUtil::format(bySD, sdSubstitutions);

    std::string number = text;
    XeStringUtil::formatNumber(number, "2");
    std::string whole = text;
    XeStringUtil::formatNumber(whole, text.size() % 2 ? "0" : text.substr(0, 2));
    return 0;
}
