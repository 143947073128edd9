#pragma once

// Puts a message in front of the user without depending on the user
// interface: the application installs the handler that shows it. Without a
// handler every alert does nothing, and the caller goes on as after a shown
// one.

#include <cstdint>
#include <functional>
#include <string>

namespace XeError
{
class UserAlert
{
public:
    // Codes fixed here; callers also use -1 for a general fatal condition and
    // 8 for failures of graphics start-up.
    static constexpr std::int32_t OUT_OF_MEMORY = 1;
    static constexpr std::int32_t MISSING_FILES = 2;

    // (title, message, code); an empty title asks the handler for its own.
    using handler_t = std::function<void(const std::string& title, const std::string& message, std::int32_t code)>;

    static void setHandler(const handler_t& handler);
    static void setOutOfMemoryTexts(const std::string& title, const std::string& text);

    // Calls the handler with an empty title.
    static void raise(const std::string& message, std::int32_t code);
    // Does nothing until the out-of-memory texts have been set.
    static void raiseOutOfMemory();
    // Title "Missing Files", the text naming the download and support pages.
    static void raiseMissingFiles();
};
} // namespace XeError
