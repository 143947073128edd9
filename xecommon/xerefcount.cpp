#include "xerefcount.h"

#include "xeerror.h"

void XeRefCount::unref() const
{
    if (--mRef == 0)
    {
        // Tells the destructor that this is the normal last release.
        mRef = DELETE_MARKER;
        delete this;
    }
}

XeRefCount::~XeRefCount()
{
    if (mRef != 0 && mRef != DELETE_MARKER)
    {
        XE_ERRS() << "deleting non-zero reference";
    }
}
