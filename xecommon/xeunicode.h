#pragma once

// Conversions between UTF-8 (std::string), XeWString (one 32-bit code point
// per element) and UTF-16, measures of one encoding in units of another,
// cutting UTF-8 text without splitting a character, emoji removal, byte
// dumps for diagnosis and code-page conversions. Undecodable input becomes
// "?"; nothing here keeps state.

#include <cstddef>
#include <string>
#include <string_view>

// A string of 32-bit code points, one element per code point.
typedef std::u32string XeWString;
// A string of 16-bit UTF-16 units.
typedef std::u16string XeUTF16String;

// Conversions.
XeWString utf8_to_wstring(const char* utf8, size_t length);
XeWString utf8_to_wstring(std::string_view utf8);
std::string wstring_to_utf8(const char32_t* chars, size_t count);
std::string wstring_to_utf8(const XeWString& wstr);
// Writes 1 to 6 bytes (the buffer holds at least 6) and returns the count.
// Values of 0x80000000 and above give "?" and a logged warning.
int wchar_to_utf8chars(char32_t c, char* out);
XeWString utf16_to_wstring(const char16_t* units, size_t count);
XeWString utf16_to_wstring(const XeUTF16String& utf16);
XeUTF16String wstring_to_utf16(const char32_t* chars, size_t count);
XeUTF16String wstring_to_utf16(const XeWString& wstr);
XeUTF16String utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(const char16_t* units, size_t count);
std::string utf16_to_utf8(const XeUTF16String& utf16);
// Valid UTF-8 comes back unchanged except for dropped zero bytes.
std::string utf8_sanitize(std::string_view utf8);

// Measures.
int wchar_utf8_bytes(char32_t c);
int wstring_utf8_bytes(const XeWString& wstr);
int utf16_char_count(const char16_t* units, size_t count);
int wstring_utf16_units(const XeWString& wstr, int offset, int length);
int wstring_chars_for_utf16_units(const XeWString& wstr, int offset, int units,
                                  bool* unaligned = nullptr);

// Editing of UTF-8 text.
std::string utf8_truncate_bytes(const std::string& utf8, size_t max_bytes);
std::string utf8_truncate_chars(const std::string& utf8, int max_chars);
std::string utf8_to_lower(std::string_view utf8);
std::string utf8_trim(std::string_view utf8);
bool utf8_remove_emoji(std::string& utf8);
bool wstring_remove_emoji(XeWString& wstr);
// U+1F000 to U+1FFFF.
bool is_emoji(char32_t c);
// Characters after which a line may break without a space.
bool is_cjk_break_char(char32_t c);

// Diagnostics.
// ASCII as it is, each multi-byte character as "[C3.A9+00E9]" on its own line.
std::string utf8_show_bytes(const std::string& utf8);
// Decodes length bytes at offset without checking them; '?' for an
// unsupported length.
char32_t decode_utf8_sequence(const std::string& utf8, size_t offset, int length);
// "E9 [C3, A9]", or "41" for a one-byte character.
std::string wchar_preview(char32_t c);

// Code pages, numbered as on Windows. Code page 0 is the system's legacy
// narrow encoding (its "ANSI code page"), utf8_code_page() is UTF-8; any
// other number N is the iconv encoding "CP<N>".
XeUTF16String multibyte_to_wide(const char* bytes, size_t length, int code_page);
std::string wide_to_multibyte(const char16_t* units, size_t count, int code_page);
std::string acp_to_utf8(const std::string& text);
int utf8_code_page();
