#include "xedatapacker.h"

#include "xeerror.h"

#include <cmath>

void XeDataPacker::reset()
{
    XE_ERRS() << "Using unimplemented datapacker reset!";
}

void XeDataPacker::dumpBufferToLog()
{
    XE_ERRS() << "dumpBufferToLog not implemented for this type!";
}

bool XeDataPacker::unpackFixed(float& value, const char* name, bool is_signed,
                               std::uint32_t int_bits, std::uint32_t frac_bits)
{
    const std::uint32_t total_bits = int_bits + frac_bits + (is_signed ? 1 : 0);
    std::uint32_t raw = 0;
    bool ok = false;
    if (total_bits <= 8)
    {
        std::uint8_t v = 0;
        ok = unpackU8(v, name);
        raw = v;
    }
    else if (total_bits <= 16)
    {
        std::uint16_t v = 0;
        ok = unpackU16(v, name);
        raw = v;
    }
    else if (total_bits <= 31)
    {
        ok = unpackU32(raw, name);
    }
    else
    {
        XE_ERRS() << "Bad bit count: " << total_bits;
    }

    float fixed_val = static_cast<float>(raw) / std::ldexp(1.f, static_cast<int>(frac_bits));
    if (is_signed)
    {
        fixed_val -= std::ldexp(1.f, static_cast<int>(int_bits));
    }
    value = fixed_val;
    return ok;
}
