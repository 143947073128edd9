#include "xecalc.h"

#include "xecalcparser.h"
#include "xeerror.h"

#include <cctype>

XeCalc* XeCalc::sInstance = nullptr;

XeCalc::XeCalc()
{
    // Each value is the single-precision float nearest to the quantity.
    mConstants["PI"] = 3.14159274f;
    mConstants["TWO_PI"] = 6.28318548f;
    mConstants["PI_BY_TWO"] = 1.57079637f;
    mConstants["SQRT_TWO_PI"] = 2.50662827f;
    mConstants["SQRT2"] = 1.41421354f;
    mConstants["SQRT3"] = 1.73205078f;
    mConstants["DEG_TO_RAD"] = 0.0174532924f;
    mConstants["RAD_TO_DEG"] = 57.2957802f;
    mConstants["GRAVITY"] = -9.80000019f;
}

XeCalc* XeCalc::getInstance()
{
    if (!sInstance)
    {
        sInstance = new XeCalc();
    }
    return sInstance;
}

void XeCalc::deleteInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

void XeCalc::setVariable(const std::string& name, F32 value)
{
    mVariables[name] = value;
}

void XeCalc::clearVariable(const std::string& name)
{
    mVariables.erase(name);
}

void XeCalc::clearAllVariables()
{
    mVariables.clear();
}

bool XeCalc::evalString(const std::string& expression, F32& result)
{
    // Upper-casing keeps every byte in place, so positions in the copy are
    // positions in the caller's text.
    std::string expr_upper = expression;
    for (char& c : expr_upper)
    {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }

    XeCalcParser calc(result, &mConstants, &mVariables);
    mLastErrorPosition = 0;

    const char* const start = expr_upper.c_str();
    const char* const end = start + expr_upper.size();
    bool full = false;
    const char* stop = start;
    try
    {
        const auto info = boost::spirit::classic::parse(start, end, calc, boost::spirit::classic::space_p);
        full = info.full;
        stop = info.stop;
    }
    catch (const XeCalcParser::error_t& e)
    {
        mLastErrorPosition = static_cast<size_t>(e.where - start);
        XE_INFOS() << "Calc parser exception: " << e.descriptor << " at " << mLastErrorPosition
                   << " in expression: " << expression;
        return false;
    }

    XE_DEBUGS() << "Math expression: " << expression << " = " << result;

    if (full)
    {
        return true;
    }
    mLastErrorPosition = static_cast<size_t>(stop - start);
    XE_INFOS() << "Unhandled syntax error at " << mLastErrorPosition << " in expression: " << expression;
    return false;
}
