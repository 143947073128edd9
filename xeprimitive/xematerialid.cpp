#include "xematerialid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "xesd.h"

const XeMaterialID XeMaterialID::null;

XeMaterialID::XeMaterialID(const XeSD& binary)
    : XeMaterialID(binary.toBinary().data(), binary.toBinary().size())
{
}

XeMaterialID::XeMaterialID(const void* data, std::size_t size)
{
    if (data && size > 0)
    {
        std::memcpy(mID, data, std::min(size, MATERIAL_ID_SIZE));
    }
}

std::uint32_t XeMaterialID::word(int index) const
{
    const std::uint8_t* p = mID + 4 * index;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

bool XeMaterialID::isNull() const
{
    return *this == null;
}

void XeMaterialID::clear()
{
    std::memset(mID, 0, MATERIAL_ID_SIZE);
}

bool XeMaterialID::operator==(const XeMaterialID& other) const
{
    return std::memcmp(mID, other.mID, MATERIAL_ID_SIZE) == 0;
}

bool XeMaterialID::operator<(const XeMaterialID& other) const
{
    for (int i = 0; i < 4; ++i)
    {
        if (word(i) != other.word(i))
        {
            return word(i) < other.word(i);
        }
    }
    return false;
}

std::string XeMaterialID::toText() const
{
    char text[36];
    std::snprintf(text, sizeof(text), "%08x-%08x-%08x-%08x", word(0), word(1), word(2), word(3));
    return text;
}

XeSD XeMaterialID::toSD() const
{
    return XeSD(XeSD::Binary(mID, mID + MATERIAL_ID_SIZE));
}

std::ostream& operator<<(std::ostream& s, const XeMaterialID& id)
{
    return s << id.toText();
}
