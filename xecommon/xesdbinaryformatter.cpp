#include "xesdbinaryformatter.h"

#include "xedate.h"
#include "xesdoutputbuffer.h"
#include "xeuuid.h"

#include <cstring>
#include <ostream>

namespace
{
void writeBigEndian(XeSDOutputBuffer& ostr, uint64_t value, int bytes)
{
    char out[8];
    for (int i = 0; i < bytes; ++i)
    {
        out[i] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
    }
    ostr.write(out, static_cast<size_t>(bytes));
}

// Lengths and counts go out as 32 bits.
void writeLength(XeSDOutputBuffer& ostr, size_t length)
{
    writeBigEndian(ostr, static_cast<uint32_t>(length), 4);
}

void writeCounted(XeSDOutputBuffer& ostr, char tag, const void* bytes, size_t length)
{
    ostr.put(tag);
    writeLength(ostr, length);
    ostr.write(static_cast<const char*>(bytes), length);
}

uint64_t doubleBits(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

int32_t XeSDBinaryFormatter::format_impl(const XeSD& data, std::ostream& ostr, int32_t /*options*/,
                                         uint32_t /*level*/) const
{
    XeSDOutputBuffer out(ostr);
    return writeValue(out, data);
}

int32_t XeSDBinaryFormatter::writeValue(XeSDOutputBuffer& ostr, const XeSD& data) const
{
    int32_t count = 1;
    switch (data.type())
    {
    case XeSD::TypeMap:
        ostr.put('{');
        writeLength(ostr, data.size());
        for (auto it = data.mapBegin(); it != data.mapEnd(); ++it)
        {
            writeCounted(ostr, 'k', it->first.data(), it->first.size());
            count += writeValue(ostr, it->second);
        }
        ostr.put('}');
        break;
    case XeSD::TypeArray:
        ostr.put('[');
        writeLength(ostr, data.size());
        for (auto it = data.arrayBegin(); it != data.arrayEnd(); ++it)
        {
            count += writeValue(ostr, *it);
        }
        ostr.put(']');
        break;
    case XeSD::TypeUndefined:
        ostr.put('!');
        break;
    case XeSD::TypeBoolean:
        ostr.put(data.toBoolean() ? '1' : '0');
        break;
    case XeSD::TypeInteger:
        ostr.put('i');
        writeBigEndian(ostr, static_cast<uint32_t>(data.toInteger()), 4);
        break;
    case XeSD::TypeReal:
        ostr.put('r');
        writeBigEndian(ostr, doubleBits(data.toReal()), 8);
        break;
    case XeSD::TypeUUID:
    {
        const XeUUID id = data.toUUID();
        ostr.put('u');
        ostr.write(reinterpret_cast<const char*>(id.mData), XeUUID::UUID_BYTES);
        break;
    }
    case XeSD::TypeString:
        writeCounted(ostr, 's', data.stringRef().data(), data.stringRef().size());
        break;
    case XeSD::TypeDate:
    {
        // Little-endian whatever the host: byte 0 is the lowest.
        const uint64_t bits = doubleBits(data.toDate().secondsSinceEpoch());
        char out[8];
        for (int i = 0; i < 8; ++i)
        {
            out[i] = static_cast<char>(bits >> (8 * i));
        }
        ostr.put('d');
        ostr.write(out, 8);
        break;
    }
    case XeSD::TypeURI:
    {
        const std::string text = data.toString();
        writeCounted(ostr, 'l', text.data(), text.size());
        break;
    }
    case XeSD::TypeBinary:
        writeCounted(ostr, 'b', data.toBinary().data(), data.toBinary().size());
        break;
    }
    return count;
}
