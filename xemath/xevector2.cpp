#include "xevector2.h"

#include <ostream>

#include "xesd.h"

std::ostream& operator<<(std::ostream& s, const XeVector2& v)
{
    return s << "{ " << v.x << ", " << v.y << " }";
}

void XeVector2::setValue(const XeSD& sd)
{
    x = static_cast<float>(sd.at(std::size_t(0)).toReal());
    y = static_cast<float>(sd.at(std::size_t(1)).toReal());
}

XeSD XeVector2::getValue() const
{
    XeSD sd;
    sd.pushBack(XeSD(static_cast<XeSD::Real>(x)));
    sd.pushBack(XeSD(static_cast<XeSD::Real>(y)));
    return sd;
}
