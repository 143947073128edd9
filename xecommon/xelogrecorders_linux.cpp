// The terminal test of the standard error recorder on POSIX.

#include <unistd.h>

namespace XeError
{
namespace platform
{
    bool stderrIsTerminal()
    {
        return ::isatty(STDERR_FILENO) == 1;
    }
} // namespace platform
} // namespace XeError
