#include "refcounted.h"

#include "xeerror.h"

namespace XeCoreInt
{
void RefCounted::addRef() const
{
    const std::int32_t count = ++mRefCount;
    if (count < 0)
    {
        XE_ERRS() << "ASSERT (" << "count >= 0" << ")";
    }
}

void RefCounted::release() const
{
    const std::int32_t count = mRefCount.load();
    if (count == NOT_REF_COUNTED)
    {
        XE_ERRS() << "ASSERT (" << "count != NOT_REF_COUNTED" << ")";
    }
    if (count <= 0)
    {
        XE_ERRS() << "ASSERT (" << "count > 0" << ")";
    }
    if (mRefCount.fetch_sub(1) == 1)
    {
        const_cast<RefCounted*>(this)->destroySelf();
    }
}

void RefCounted::destroySelf()
{
    delete this;
}
} // namespace XeCoreInt
