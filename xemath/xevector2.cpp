#include "xevector2.h"

#include <ostream>

std::ostream& operator<<(std::ostream& s, const XeVector2& v)
{
    return s << "{ " << v.x << ", " << v.y << " }";
}
