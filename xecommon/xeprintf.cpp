#include "xeprintf.h"

#include "xeunicode.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
    std::string formatArgs(const char* format, va_list args)
    {
        // Longer texts are cut: the buffer always ends with its zero.
        char buffer[1024];
        int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
        if (written < 0)
        {
            return std::string();
        }
        return std::string(buffer);
    }
} // namespace

std::string format_to_string(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = formatArgs(format, args);
    va_end(args);
    return result;
}

std::string format_to_utf8(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = formatArgs(format, args);
    va_end(args);
    return acp_to_utf8(result);
}

std::wstring windows_error_text(uint32_t error_code)
{
    int lastError = errno;
    char buffer[256];
    // GNU strerror_r: the text may or may not be in buffer.
    const char* text = strerror_r(static_cast<int>(error_code), buffer, sizeof(buffer));
    // glibc answers every number it does not know with "Unknown error N":
    // that is no message at all.
    if (error_code <= 0x7FFFFFFF && text && *text && std::strncmp(text, "Unknown error", 13) != 0)
    {
        XeWString wide = utf8_to_wstring(text);
        return std::wstring(wide.begin(), wide.end());
    }
    std::string fallback = "GetLastError() " + std::to_string(error_code) + " (FormatMessageW() failed with " +
                           std::to_string(lastError) + ")";
    return std::wstring(fallback.begin(), fallback.end());
}
