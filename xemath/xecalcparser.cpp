#include "xecalcparser.h"

#include <cmath>
#include <cstdint>

namespace
{
// Single-precision factors between degrees and radians; they equal the
// calculator's own "DEG_TO_RAD" and "RAD_TO_DEG" constants.
constexpr float DEG_TO_RAD_F32 = 0.0174532924f;
constexpr float RAD_TO_DEG_F32 = 57.2957802f;

// Results of FLR and CEIL are held as a 32-bit signed integer. A NaN or a
// value outside that range has no such integer (converting it would be
// undefined behaviour), so it reads as the most negative one instead.
float to_s32_range(float whole)
{
    constexpr float S32_MIN_F = -2147483648.0f;
    constexpr float S32_LIMIT_F = 2147483648.0f;
    if (!(whole >= S32_MIN_F && whole < S32_LIMIT_F))
    {
        return S32_MIN_F;
    }
    return static_cast<float>(static_cast<std::int32_t>(whole));
}
} // namespace

XeCalcParser::F32 XeCalcParser::lookupSymbol(iterator_t begin, iterator_t end) const
{
    const std::string name(begin, end);
    if (!mConstants)
    {
        boost::spirit::classic::throw_(end, std::string("Missing constants table"));
    }
    if (auto it = mConstants->find(name); it != mConstants->end())
    {
        return it->second;
    }
    if (mVariables)
    {
        if (auto it = mVariables->find(name); it != mVariables->end())
        {
            return it->second;
        }
    }
    boost::spirit::classic::throw_(end, "Unknown symbol " + name);
    return 0.f; // not reached: throw_ always throws
}

bool XeCalcParser::isNotNaN(F32 value)
{
    return !std::isnan(value);
}

XeCalcParser::F32 XeCalcParser::calcSin(F32 x) { return std::sin(x * DEG_TO_RAD_F32); }
XeCalcParser::F32 XeCalcParser::calcCos(F32 x) { return std::cos(x * DEG_TO_RAD_F32); }
XeCalcParser::F32 XeCalcParser::calcTan(F32 x) { return std::tan(x * DEG_TO_RAD_F32); }
XeCalcParser::F32 XeCalcParser::calcAsin(F32 x) { return std::asin(x) * RAD_TO_DEG_F32; }
XeCalcParser::F32 XeCalcParser::calcAcos(F32 x) { return std::acos(x) * RAD_TO_DEG_F32; }
XeCalcParser::F32 XeCalcParser::calcAtan(F32 x) { return std::atan(x) * RAD_TO_DEG_F32; }
XeCalcParser::F32 XeCalcParser::calcSqrt(F32 x) { return std::sqrt(x); }
XeCalcParser::F32 XeCalcParser::calcLog(F32 x) { return std::log(x); }
XeCalcParser::F32 XeCalcParser::calcExp(F32 x) { return std::exp(x); }
XeCalcParser::F32 XeCalcParser::calcAbs(F32 x) { return std::fabs(x); }
XeCalcParser::F32 XeCalcParser::calcFloor(F32 x) { return to_s32_range(std::floor(x)); }
XeCalcParser::F32 XeCalcParser::calcCeil(F32 x) { return to_s32_range(std::ceil(x)); }
XeCalcParser::F32 XeCalcParser::calcAtan2(F32 y, F32 x) { return std::atan2(y, x); }
XeCalcParser::F32 XeCalcParser::calcMin(F32 a, F32 b) { return a < b ? a : b; }
XeCalcParser::F32 XeCalcParser::calcMax(F32 a, F32 b) { return a > b ? a : b; }
XeCalcParser::F32 XeCalcParser::calcModulus(F32 a, F32 b) { return std::fmod(a, b); }
XeCalcParser::F32 XeCalcParser::calcPower(F32 a, F32 b) { return std::pow(a, b); }
