// Text from outside (chat, names, files) through the Unicode conversions,
// measures and UTF-8 editing. The first byte gives the cutting lengths; the
// rest is the text.

#include "xefuzzsupport.h"
#include "xeunicode.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    if (size == 0)
    {
        return 0;
    }
    const int cut = data[0];
    const std::string text(xefuzz::asText(data + 1, size - 1));

    const XeWString wide = utf8_to_wstring(text);
    const std::string narrow = wstring_to_utf8(wide);
    const XeUTF16String utf16 = utf8_to_utf16(text);
    utf16_to_utf8(utf16);
    utf16_to_wstring(utf16);
    wstring_to_utf16(wide);
    utf16_char_count(utf16.data(), utf16.size());
    wstring_utf8_bytes(wide);
    const int length = static_cast<int>(wide.size());
    wstring_utf16_units(wide, cut % (length + 1), length);
    bool unaligned = false;
    wstring_chars_for_utf16_units(wide, cut % (length + 1), cut, &unaligned);

    const std::string clean = utf8_sanitize(text);
    xefuzz::require(utf8_sanitize(clean) == clean, "sanitized text changed when sanitized again");
    xefuzz::require(wstring_to_utf8(utf8_to_wstring(clean)) == clean,
                    "sanitized text changed through 32-bit code points");

    const std::string bytes = utf8_truncate_bytes(text, static_cast<size_t>(cut));
    xefuzz::require(bytes.size() <= static_cast<size_t>(cut) && text.compare(0, bytes.size(), bytes) == 0,
                    "a byte cut is longer than asked or not a prefix");
    const std::string chars = utf8_truncate_chars(text, cut);
    xefuzz::require(text.compare(0, chars.size(), chars) == 0, "a character cut is not a prefix");

    utf8_to_lower(text);
    utf8_trim(text);
    std::string noEmoji = text;
    utf8_remove_emoji(noEmoji);
    XeWString wideNoEmoji = wide;
    wstring_remove_emoji(wideNoEmoji);
    utf8_show_bytes(text);
    for (char32_t c : wide)
    {
        wchar_preview(c);
        is_cjk_break_char(c);
    }

    multibyte_to_wide(text.data(), text.size(), utf8_code_page());
    multibyte_to_wide(text.data(), text.size(), 1252);
    wide_to_multibyte(utf16.data(), utf16.size(), 1252);
    acp_to_utf8(text);
    return 0;
}
