#include "xeaabb.h"

#include <algorithm>

#include "xevector3.h"
#include "xevector4a.h"

void transformBox(const XeVector4a* matrix, const XeVector4a* in_box, XeVector4a* out_box)
{
    const XeVector4a& min = in_box[0];
    const XeVector4a& max = in_box[1];
    XeVector4a result_min;
    XeVector4a result_max;
    for (int corner = 0; corner < 8; ++corner)
    {
        const float x = (corner & 4) ? max[0] : min[0];
        const float y = (corner & 2) ? max[1] : min[1];
        const float z = (corner & 1) ? max[2] : min[2];
        XeVector4a point = matrix[0] * x + matrix[1] * y + matrix[2] * z + matrix[3];
        if (corner == 0)
        {
            result_min = point;
            result_max = point;
        }
        else
        {
            result_min.setMin(result_min, point);
            result_max.setMax(result_max, point);
        }
    }
    // Written last so that the output may be the input box.
    out_box[0] = result_min;
    out_box[1] = result_max;
}

void extendBox(XeVector3& min, XeVector3& max, const XeVector3& point)
{
    for (int i = 0; i < 3; ++i)
    {
        min[i] = std::min(min[i], point[i]);
        max[i] = std::max(max[i], point[i]);
    }
}
