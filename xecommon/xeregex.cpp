#include "xeregex.h"

#include "xeerror.h"

void xe_regex_log_failure_(const char* action, const std::string& expression, const char* reason,
                           const std::string& text)
{
    XE_WARNS() << "error " << action << " with '" << expression << "': " << reason << ":\n'" << text << "'";
}
