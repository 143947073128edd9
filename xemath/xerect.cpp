#include "xerect.h"

#include <cstddef>

#include "xesd.h"

template <>
void XeRectBase<int32_t>::setValue(const XeSD& sd)
{
    mLeft = sd.at(std::size_t(0)).toInteger();
    mTop = sd.at(std::size_t(1)).toInteger();
    mRight = sd.at(std::size_t(2)).toInteger();
    mBottom = sd.at(std::size_t(3)).toInteger();
}

template <>
XeSD XeRectBase<int32_t>::getValue() const
{
    XeSD sd = XeSD::newArray();
    for (int32_t edge : {mLeft, mTop, mRight, mBottom})
    {
        sd.pushBack(XeSD(static_cast<XeSD::Integer>(edge)));
    }
    return sd;
}
