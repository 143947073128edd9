#include "xeprintf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

TEST(PrintfFormat, FormatsAndCutsAt1023Characters)
{
    EXPECT_EQ(format_to_string("%s-%03d-%.2f", "a", 7, 1.5), "a-007-1.50");
    EXPECT_EQ(format_to_string("%s", ""), "");
    const std::pair<int, size_t> cases[] = {{1022, 1022}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
    for (const auto& [length, expected] : cases)
    {
        std::string long_text(length, 'x');
        EXPECT_EQ(format_to_string("%s", long_text.c_str()).size(), expected) << length;
    }
}

TEST(PrintfFormat, Utf8FormattingOfUtf8TextIsUnchanged)
{
    // This machine's narrow encoding is UTF-8 (or plain ASCII in a bare C
    // locale, where non-ASCII input cannot convert).
    EXPECT_EQ(format_to_utf8("%d apples", 3), "3 apples");
}

TEST(SystemErrorText, KnownAndUnknownCodes)
{
    EXPECT_EQ(windows_error_text(ENOENT), L"No such file or directory");
    errno = EINVAL;
    std::wstring unknown = windows_error_text(1234567);
    EXPECT_EQ(unknown, L"GetLastError() 1234567 (FormatMessageW() failed with " + std::to_wstring(EINVAL) + L")");
}
