#pragma once

// The place of a call (file, line, function), taken as a default argument so
// that a failure can name where the caller stood.
//
// libstdc++ declares std::source_location only when the compiler offers
// __builtin_source_location, which clang 14 does not; there the older
// builtins that give the same three facts stand in for it.

#include <version>

#if defined(__cpp_lib_source_location)

#include <source_location>

using XeSourceLocation = std::source_location;

#else

#include <cstdint>

class XeSourceLocation
{
public:
    static constexpr XeSourceLocation current(const char* file = __builtin_FILE(),
                                              std::uint_least32_t line = __builtin_LINE(),
                                              const char* function = __builtin_FUNCTION()) noexcept
    {
        XeSourceLocation where;
        where.mFile = file;
        where.mLine = line;
        where.mFunction = function;
        return where;
    }

    constexpr XeSourceLocation() noexcept = default;

    constexpr const char* file_name() const noexcept { return mFile; }
    constexpr const char* function_name() const noexcept { return mFunction; }
    constexpr std::uint_least32_t line() const noexcept { return mLine; }
    // The older builtins carry no column.
    constexpr std::uint_least32_t column() const noexcept { return 0; }

private:
    const char* mFile = "";
    const char* mFunction = "";
    std::uint_least32_t mLine = 0;
};

#endif
