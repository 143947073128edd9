#include "xethreadsaferefcount.h"

#include "xeerror.h"

XeThreadSafeRefCount::~XeThreadSafeRefCount()
{
    int32_t count = mRef.load();
    if (count != 0)
    {
        XE_ERRS() << "deleting referenced object mRef = " << count;
    }
}
