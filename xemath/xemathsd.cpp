#include "xemathsd.h"

#include <cstdint>
#include <initializer_list>

#include "xequaternion.h"
#include "xesd.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xevector4.h"

namespace
{
    XeSD realArray(std::initializer_list<double> values)
    {
        XeSD sd = XeSD::newArray();
        for (double v : values)
        {
            sd.pushBack(XeSD(v));
        }
        return sd;
    }

    // The element at start + offset as a real. The sum is taken in 64 bits so
    // that a start index near the top of the range reads past the end (0)
    // instead of wrapping round to a small index.
    double realAt(const XeSD& sd, std::int32_t start, int offset)
    {
        const std::int64_t index = std::int64_t(start) + offset;
        if (index < 0 || index > INT32_MAX)
        {
            return 0.0;
        }
        return sd.get(static_cast<XeSD::Integer>(index)).toReal();
    }
} // namespace

XeSD xeVector2ToSD(const XeVector2& v)
{
    // The vector's own array form.
    return v.getValue();
}

XeSD xeVector3ToSD(const XeVector3& v)
{
    // The vector's own array form.
    return v.getValue();
}

XeSD xeVector3dToSD(const XeVector3d& v)
{
    // The vector's own array form.
    return v.getValue();
}

XeSD xeQuaternionToSD(const XeQuaternion& q)
{
    return realArray({q.x, q.y, q.z, q.w});
}

XeQuaternion xeQuaternionFromSD(const XeSD& sd)
{
    XeQuaternion q;
    q.setValue(sd);
    return q;
}

XeVector3 xeVector3FromSD(const XeSD& sd, std::int32_t start_index)
{
    return XeVector3(static_cast<float>(realAt(sd, start_index, 0)),
                     static_cast<float>(realAt(sd, start_index, 1)),
                     static_cast<float>(realAt(sd, start_index, 2)));
}

XeVector3d xeVector3dFromSD(const XeSD& sd, std::int32_t start_index)
{
    return XeVector3d(realAt(sd, start_index, 0), realAt(sd, start_index, 1),
                      realAt(sd, start_index, 2));
}

XeVector4 xeVector4FromSD(const XeSD& sd, std::int32_t start_index)
{
    return XeVector4(static_cast<float>(realAt(sd, start_index, 0)),
                     static_cast<float>(realAt(sd, start_index, 1)),
                     static_cast<float>(realAt(sd, start_index, 2)),
                     static_cast<float>(realAt(sd, start_index, 3)));
}
