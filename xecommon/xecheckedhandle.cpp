#include "xecheckedhandle.h"

#include <boost/assert/source_location.hpp>
#include <boost/throw_exception.hpp>

void XeCheckedHandleBase::throwStale(const XeSourceLocation& where)
{
    Stale stale;
    attachStackTrace(stale);
    boost::throw_exception(stale, boost::source_location(where.file_name(), where.line(), where.function_name()));
}
