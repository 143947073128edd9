#pragma once

// Reading the line-based legacy texts of permissions, sale info and
// inventory records: bounded line reads, the split of a line into keyword
// and value, and number parsing that always yields a defined result.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

// Reads one line (without its line feed) of at most max_chars characters.
// A longer line puts the stream into the failed state and gives false, as
// does a read at the end of the input.
bool xe_read_legacy_line(std::istream& input, std::string& line, std::size_t max_chars);

// Splits a line like a "%Ns %Ns" scan: white space skipped, then at most
// width non-blank characters as keyword, then the same for the value. Both
// are empty when the line holds nothing.
void xe_scan_keyword_value(const std::string& line, std::size_t width, std::string& keyword,
                           std::string& value);

// The next keyword line of a block: skips empty lines and "{"; false at
// "}", at the end of the input or after a line over the limit.
// The line itself is kept for readers that scan it again.
bool xe_next_legacy_field(std::istream& input, std::size_t max_chars, std::size_t width, std::string& line,
                          std::string& keyword, std::string& value);

// The text of a "name" or "desc" line as the item reader takes it: after
// the keyword, a run of tabs, then everything up to the first "|" (at most
// width characters each). Empty when there is no tab or nothing before the
// bar.
std::string xe_scan_tabbed_text(const std::string& line, std::size_t width);
// The same text as the folder and object readers take it: after the keyword
// and any white space, up to the first "|". None when nothing stands before
// the bar.
std::optional<std::string> xe_scan_text_to_bar(const std::string& line, std::size_t width);

// A hexadecimal number as "%x" reads it (an optional "0x", a sign wraps);
// none when the text starts with no digit.
std::optional<std::uint32_t> xe_parse_hex_u32(const std::string& text);
// A decimal number as "%d" reads it, held to the 32-bit range; none when the
// text starts with no digit.
std::optional<std::int32_t> xe_parse_s32(const std::string& text);
