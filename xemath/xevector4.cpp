#include "xevector4.h"

#include "xesd.h"
#include "xevector3.h"

XeVector4::XeVector4(const XeVector3& v, float vw) : x(v.x), y(v.y), z(v.z), w(vw) {}

void XeVector4::setValue(const XeSD& sd)
{
    x = static_cast<float>(sd.at(std::size_t(0)).toReal());
    y = static_cast<float>(sd.at(std::size_t(1)).toReal());
    z = static_cast<float>(sd.at(std::size_t(2)).toReal());
    w = static_cast<float>(sd.at(std::size_t(3)).toReal());
}

XeSD XeVector4::getValue() const
{
    XeSD sd;
    for (float c : {x, y, z, w})
    {
        sd.pushBack(XeSD(static_cast<XeSD::Real>(c)));
    }
    return sd;
}
