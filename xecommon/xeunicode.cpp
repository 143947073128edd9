#include "xeunicode.h"

#include "xeerror.h"
#include "xeprintf.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <vector>

namespace
{
    constexpr char32_t REPLACEMENT = U'?';
    constexpr int UTF8_CODE_PAGE = 65001;

    bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

    // Continuation bytes and payload bits of a lead byte; false for a byte
    // that cannot start a character.
    bool leadByte(unsigned char byte, int& continuations, char32_t& payload)
    {
        if ((byte & 0xE0) == 0xC0)
        {
            continuations = 1;
            payload = byte & 0x1F;
        }
        else if ((byte & 0xF0) == 0xE0)
        {
            continuations = 2;
            payload = byte & 0x0F;
        }
        else if ((byte & 0xF8) == 0xF0)
        {
            continuations = 3;
            payload = byte & 0x07;
        }
        else if ((byte & 0xFC) == 0xF8)
        {
            continuations = 4;
            payload = byte & 0x03;
        }
        else if ((byte & 0xFE) == 0xFC)
        {
            continuations = 5;
            payload = byte & 0x01;
        }
        else
        {
            return false;
        }
        return true;
    }

    // Smallest value that needs the given number of continuation bytes.
    constexpr char32_t MIN_FOR_CONTINUATIONS[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

    // Case and white space follow Unicode whatever the process's own locale
    // is (a program that never calls setlocale runs in "C", which knows ASCII
    // only). Falls back to the current locale where C.UTF-8 is missing.
    locale_t unicodeLocale()
    {
        static const locale_t sLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return sLocale ? sLocale : uselocale(static_cast<locale_t>(0));
    }

    // Only the Basic Multilingual Plane is mapped; characters above it are
    // left alone.
    char32_t lowerBmp(char32_t c)
    {
        return c > 0xFFFF ? c : static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicodeLocale()));
    }
    bool isSpaceBmp(char32_t c)
    {
        return c <= 0xFFFF && iswspace_l(static_cast<wint_t>(c), unicodeLocale());
    }

    std::string iconvName(int code_page)
    {
        if (code_page == 0)
        {
            return nl_langinfo(CODESET);
        }
        if (code_page == UTF8_CODE_PAGE)
        {
            return "UTF-8";
        }
        return "CP" + std::to_string(code_page);
    }

    // Converts with iconv; an unknown encoding or a conversion error gives
    // false. What was converted before an error is kept in out.
    bool iconvConvert(const std::string& to, const std::string& from, const char* in, size_t inBytes,
                      std::string& out)
    {
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
        {
            return false;
        }
        bool ok = true;
        char* inPtr = const_cast<char*>(in);
        std::vector<char> buffer(inBytes * 4 + 16);
        while (inBytes > 0)
        {
            char* outPtr = buffer.data();
            size_t outLeft = buffer.size();
            size_t result = iconv(cd, &inPtr, &inBytes, &outPtr, &outLeft);
            out.append(buffer.data(), outPtr - buffer.data());
            if (result == static_cast<size_t>(-1) && errno != E2BIG)
            {
                ok = false;
                break;
            }
        }
        iconv_close(cd);
        return ok;
    }
} // namespace

// ---------------------------------------------------------------------------
// Conversions

XeWString utf8_to_wstring(const char* utf8, size_t length)
{
    XeWString result;
    result.reserve(length);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(utf8);
    size_t i = 0;
    while (i < length)
    {
        unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            result += static_cast<char32_t>(lead);
            ++i;
            continue;
        }
        int continuations = 0;
        char32_t value = 0;
        if (!leadByte(lead, continuations, value))
        {
            result += REPLACEMENT;
            ++i;
            continue;
        }
        ++i;
        int read = 0;
        while (read < continuations && i < length && isContinuation(bytes[i]))
        {
            value = (value << 6) | (bytes[i] & 0x3F);
            ++read;
            ++i;
        }
        // A stray byte ends the character and starts the next one; the end
        // of the input cuts it short. Overlong forms are not characters.
        if (read < continuations || value < MIN_FOR_CONTINUATIONS[continuations])
        {
            result += REPLACEMENT;
        }
        else
        {
            result += value;
        }
    }
    return result;
}

XeWString utf8_to_wstring(std::string_view utf8)
{
    return utf8_to_wstring(utf8.data(), utf8.size());
}

int wchar_to_utf8chars(char32_t c, char* out)
{
    auto continuation = [](char32_t value, int shift) {
        return static_cast<char>(0x80 | ((value >> shift) & 0x3F));
    };
    if (c < 0x80)
    {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800)
    {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = continuation(c, 0);
        return 2;
    }
    if (c <= 0xFFFF)
    {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = continuation(c, 6);
        out[2] = continuation(c, 0);
        return 3;
    }
    if (c <= 0x1FFFFF)
    {
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = continuation(c, 12);
        out[2] = continuation(c, 6);
        out[3] = continuation(c, 0);
        return 4;
    }
    if (c <= 0x3FFFFFF)
    {
        out[0] = static_cast<char>(0xF8 | (c >> 24));
        for (int k = 1; k <= 4; ++k)
        {
            out[k] = continuation(c, 6 * (4 - k));
        }
        return 5;
    }
    if (c <= 0x7FFFFFFF)
    {
        out[0] = static_cast<char>(0xFC | (c >> 30));
        for (int k = 1; k <= 5; ++k)
        {
            out[k] = continuation(c, 6 * (5 - k));
        }
        return 6;
    }
    XE_WARNS() << "Invalid Unicode character " << static_cast<uint32_t>(c) << "!";
    out[0] = '?';
    return 1;
}

std::string wstring_to_utf8(const char32_t* chars, size_t count)
{
    std::string result;
    result.reserve(count);
    char buffer[8];
    for (size_t i = 0; i < count; ++i)
    {
        if (chars[i] == 0)
        {
            continue;
        }
        int n = wchar_to_utf8chars(chars[i], buffer);
        result.append(buffer, n);
    }
    return result;
}

std::string wstring_to_utf8(const XeWString& wstr)
{
    return wstring_to_utf8(wstr.data(), wstr.size());
}

XeWString utf16_to_wstring(const char16_t* units, size_t count)
{
    XeWString result;
    result.reserve(count);
    size_t i = 0;
    while (i < count)
    {
        char32_t first = units[i];
        if (first < 0xD800 || first > 0xDFFF)
        {
            result += first;
            ++i;
        }
        else if (i + 1 < count)
        {
            char32_t second = units[i + 1];
            result += 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
            i += 2;
        }
        else
        {
            // A surrogate with nothing after it: never read past the input.
            result += REPLACEMENT;
            ++i;
        }
    }
    return result;
}

XeWString utf16_to_wstring(const XeUTF16String& utf16)
{
    return utf16_to_wstring(utf16.data(), utf16.size());
}

XeUTF16String wstring_to_utf16(const char32_t* chars, size_t count)
{
    XeUTF16String result;
    result.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        char32_t c = chars[i];
        if (c < 0x10000)
        {
            result += static_cast<char16_t>(c);
        }
        else
        {
            result += static_cast<char16_t>(0xD7C0 + (c >> 10));
            result += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
    }
    return result;
}

XeUTF16String wstring_to_utf16(const XeWString& wstr)
{
    return wstring_to_utf16(wstr.data(), wstr.size());
}

XeUTF16String utf8_to_utf16(std::string_view utf8)
{
    return wstring_to_utf16(utf8_to_wstring(utf8));
}

std::string utf16_to_utf8(const char16_t* units, size_t count)
{
    return wstring_to_utf8(utf16_to_wstring(units, count));
}

std::string utf16_to_utf8(const XeUTF16String& utf16)
{
    return utf16_to_utf8(utf16.data(), utf16.size());
}

std::string utf8_sanitize(std::string_view utf8)
{
    return wstring_to_utf8(utf8_to_wstring(utf8));
}

// ---------------------------------------------------------------------------
// Measures

int wchar_utf8_bytes(char32_t c)
{
    if (c < 0x80)
    {
        return 1;
    }
    if (c < 0x800)
    {
        return 2;
    }
    if (c < 0x10000)
    {
        return 3;
    }
    if (c <= 0x1FFFFF)
    {
        return 4;
    }
    if (c < 0x4000000)
    {
        return 5;
    }
    return 6;
}

int wstring_utf8_bytes(const XeWString& wstr)
{
    int total = 0;
    for (char32_t c : wstr)
    {
        total += wchar_utf8_bytes(c);
    }
    return total;
}

int utf16_char_count(const char16_t* units, size_t count)
{
    int chars = static_cast<int>(count);
    for (size_t i = 0; i < count; ++i)
    {
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
        {
            --chars;
            ++i;
        }
    }
    return chars;
}

int wstring_utf16_units(const XeWString& wstr, int offset, int length)
{
    long long size = static_cast<long long>(wstr.size());
    long long end = std::min(size, static_cast<long long>(offset) + length);
    if (offset < 0 || end < offset)
    {
        return 0;
    }
    int units = 0;
    for (long long i = offset; i < end; ++i)
    {
        units += wstr[i] > 0xFFFF ? 2 : 1;
    }
    return units;
}

int wstring_chars_for_utf16_units(const XeWString& wstr, int offset, int units, bool* unaligned)
{
    bool misaligned = false;
    long long n = static_cast<long long>(offset) + units;
    long long i = offset < 0 ? 0 : offset;
    const long long size = static_cast<long long>(wstr.size());
    while (i < size)
    {
        if (wstr[i] > 0xFFFF)
        {
            --n;
        }
        if (i >= n)
        {
            misaligned = i > n;
            break;
        }
        ++i;
    }
    if (unaligned)
    {
        *unaligned = misaligned;
    }
    return static_cast<int>(i - offset);
}

// ---------------------------------------------------------------------------
// Editing

std::string utf8_truncate_bytes(const std::string& utf8, size_t max_bytes)
{
    if (max_bytes == 0)
    {
        return std::string();
    }
    if (utf8.size() <= max_bytes)
    {
        return utf8;
    }
    size_t cut = max_bytes;
    if (static_cast<unsigned char>(utf8[cut]) & 0x80)
    {
        while (cut > 0 && isContinuation(static_cast<unsigned char>(utf8[cut])))
        {
            --cut;
        }
    }
    return utf8.substr(0, cut);
}

std::string utf8_truncate_chars(const std::string& utf8, int max_chars)
{
    if (max_chars <= 0)
    {
        return std::string();
    }
    if (utf8.size() <= static_cast<size_t>(max_chars))
    {
        return utf8;
    }
    int chars = 0;
    size_t i = 0;
    while (i < utf8.size())
    {
        if (!isContinuation(static_cast<unsigned char>(utf8[i])))
        {
            if (chars == max_chars)
            {
                break;
            }
            ++chars;
        }
        ++i;
    }
    return utf8.substr(0, i);
}

std::string utf8_to_lower(std::string_view utf8)
{
    XeWString wstr = utf8_to_wstring(utf8);
    for (char32_t& c : wstr)
    {
        c = lowerBmp(c);
    }
    return wstring_to_utf8(wstr);
}

std::string utf8_trim(std::string_view utf8)
{
    XeWString wstr = utf8_to_wstring(utf8);
    size_t begin = 0;
    size_t end = wstr.size();
    while (begin < end && isSpaceBmp(wstr[begin]))
    {
        ++begin;
    }
    while (end > begin && isSpaceBmp(wstr[end - 1]))
    {
        --end;
    }
    return wstring_to_utf8(wstr.data() + begin, end - begin);
}

bool is_emoji(char32_t c)
{
    return c >= 0x1F000 && c <= 0x1FFFF;
}

bool wstring_remove_emoji(XeWString& wstr)
{
    size_t before = wstr.size();
    std::erase_if(wstr, is_emoji);
    return wstr.size() != before;
}

bool utf8_remove_emoji(std::string& utf8)
{
    XeWString wstr = utf8_to_wstring(utf8);
    if (!wstring_remove_emoji(wstr))
    {
        return false;
    }
    utf8 = wstring_to_utf8(wstr);
    return true;
}

bool is_cjk_break_char(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A0) || (c >= 0xF900 && c <= 0xFA60);
}

// ---------------------------------------------------------------------------
// Diagnostics

char32_t decode_utf8_sequence(const std::string& utf8, size_t offset, int length)
{
    if (length < 2 || length > 7 || offset > utf8.size() || utf8.size() - offset < static_cast<size_t>(length))
    {
        return REPLACEMENT;
    }
    auto byte = [&](int k) { return static_cast<unsigned char>(utf8[offset + k]); };
    char32_t value;
    int first;
    if (length == 7)
    {
        value = byte(1) & 0x03;
        first = 2;
    }
    else
    {
        static constexpr unsigned char LEAD_MASK[] = {0, 0, 0x1F, 0x0F, 0x07, 0x03, 0x01};
        value = byte(0) & LEAD_MASK[length];
        first = 1;
    }
    for (int k = first; k < length; ++k)
    {
        value = (value << 6) | (byte(k) & 0x3F);
    }
    return value;
}

std::string utf8_show_bytes(const std::string& utf8)
{
    std::string out;
    bool open = false;
    size_t start = 0;
    int count = 0;

    auto openSequence = [&](size_t at) {
        if (!out.empty() && out.back() != '\n')
        {
            out += '\n';
        }
        out += '[';
        open = true;
        start = at;
        count = 0;
    };
    auto closeSequence = [&]() {
        char32_t c = decode_utf8_sequence(utf8, start, count);
        if (c != REPLACEMENT)
        {
            out += format_to_string("+%04X", static_cast<unsigned>(c));
        }
        out += ']';
        open = false;
        count = 0;
    };

    for (size_t i = 0; i < utf8.size(); ++i)
    {
        unsigned char byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x80)
        {
            if (!open)
            {
                openSequence(i);
            }
            else if (byte >= 0xC0)
            {
                closeSequence();
                openSequence(i);
            }
            else
            {
                out += '.';
            }
            out += format_to_string("%02X", byte);
            ++count;
        }
        else
        {
            if (open)
            {
                closeSequence();
                if (byte != '\n')
                {
                    out += '\n';
                }
            }
            out += static_cast<char>(byte);
        }
    }
    if (open)
    {
        closeSequence();
    }
    return out;
}

std::string wchar_preview(char32_t c)
{
    std::string out = format_to_string("%X", static_cast<unsigned>(c));
    char bytes[8];
    int n = wchar_to_utf8chars(c, bytes);
    if (n > 1)
    {
        out += " [";
        for (int k = 0; k < n; ++k)
        {
            if (k)
            {
                out += ", ";
            }
            out += format_to_string("%02X", static_cast<unsigned char>(bytes[k]));
        }
        out += "]";
    }
    return out;
}

// ---------------------------------------------------------------------------
// Code pages

XeUTF16String multibyte_to_wide(const char* bytes, size_t length, int code_page)
{
    if (!bytes)
    {
        return XeUTF16String();
    }
    std::string converted;
    if (!iconvConvert("UTF-16LE", iconvName(code_page), bytes, length, converted))
    {
        return XeUTF16String();
    }
    XeUTF16String result;
    // At most length units, up to the first zero unit.
    for (size_t i = 0; i + 1 < converted.size() && result.size() < length; i += 2)
    {
        char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(converted[i]) |
                                              (static_cast<unsigned char>(converted[i + 1]) << 8));
        if (unit == 0)
        {
            break;
        }
        result += unit;
    }
    return result;
}

std::string wide_to_multibyte(const char16_t* units, size_t count, int code_page)
{
    if (!units)
    {
        return std::string();
    }
    std::string in;
    in.reserve(count * 2);
    for (size_t i = 0; i < count; ++i)
    {
        in += static_cast<char>(units[i] & 0xFF);
        in += static_cast<char>(units[i] >> 8);
    }
    std::string converted;
    if (!iconvConvert(iconvName(code_page), "UTF-16LE", in.data(), in.size(), converted))
    {
        return std::string();
    }
    size_t zero = converted.find('\0');
    return zero == std::string::npos ? converted : converted.substr(0, zero);
}

std::string acp_to_utf8(const std::string& text)
{
    XeUTF16String wide = multibyte_to_wide(text.data(), text.size(), 0);
    return wide_to_multibyte(wide.data(), wide.size(), UTF8_CODE_PAGE);
}

int utf8_code_page()
{
    return UTF8_CODE_PAGE;
}
