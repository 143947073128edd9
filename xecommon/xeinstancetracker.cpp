#include "xeinstancetracker.h"

#include "xeerror.h"

void XeInstanceTrackerPrivate::logerrs(const char* cls, const std::string& a, const std::string& b,
                                       const std::string& c)
{
    XE_ERRS("XeInstanceTracker") << XeError::Log::demangle(cls) << a << b << c;
}
