#include "xejointrigtable.h"

#include <algorithm>
#include <new>

XeJointRigTable::~XeJointRigTable()
{
    clear();
}

void XeJointRigTable::clear()
{
    // XeJointRigExtent is over-aligned, so new[] and delete[] go through the
    // aligned allocation functions.
    delete[] mRigInfoPtr;
    mRigInfoPtr = nullptr;
    mSize = 0;
}

void XeJointRigTable::resize(int32_t n)
{
    if (n == mSize)
    {
        return;
    }
    clear();
    if (n > 0)
    {
        mRigInfoPtr = new (std::nothrow) XeJointRigExtent[static_cast<std::size_t>(n)];
        if (mRigInfoPtr)
        {
            mSize = n;
        }
    }
}

void XeJointRigTable::merge(const XeJointRigTable& other)
{
    if (other.mSize > mSize)
    {
        resize(other.mSize);
    }
    const int32_t count = std::min(mSize, other.mSize);
    for (int32_t i = 0; i < count; ++i)
    {
        const XeJointRigExtent& theirs = other.mRigInfoPtr[i];
        if (!theirs.isRigged())
        {
            continue;
        }
        XeJointRigExtent& mine = mRigInfoPtr[i];
        XeVector4a* my_box = mine.getRiggedExtents();
        const XeVector4a* their_box = theirs.getRiggedExtents();
        if (mine.isRigged())
        {
            my_box[0].setMin(my_box[0], their_box[0]);
            my_box[1].setMax(my_box[1], their_box[1]);
        }
        else
        {
            my_box[0] = their_box[0];
            my_box[1] = their_box[1];
            mine.setRigged(true);
        }
    }
}
