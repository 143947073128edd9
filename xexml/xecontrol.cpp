#include "xecontrol.h"

#include "xecolor3.h"
#include "xecolor4.h"
#include "xeerror.h"
#include "xerect.h"
#include "xesdnotationparser.h"
#include "xesdserialize.h"
#include "xestringutil.h"
#include "xevector3.h"
#include "xevector3d.h"

#include <cmath>
#include <sstream>

XeControlVariable::XeControlVariable(const std::string& name, eValueType type, const XeSD& initial,
                                     const std::string& comment, eSanityCheckType sanity_type,
                                     const XeSD& sanity_values, const std::string& sanity_comment,
                                     ePersist persist, bool can_backup, bool hide_from_editor)
    : mName(name),
      mComment(comment),
      mType(type),
      mSanityType(sanity_type),
      mSanityComment(sanity_comment),
      mPersist(persist),
      mCanBackup(can_backup),
      mHideFromEditor(hide_from_editor)
{
    if (mPersist != PERSIST_NEVER && mComment.empty())
    {
        // Settings also arrive from users' files; a missing description is
        // reported but must not end the program.
        XE_WARNS() << "Must supply a comment for control " << mName
                   << ". Please perform a clean installation!";
    }
    mValues.push_back(initial);
    if (sanity_values.isArray())
    {
        mSanityValues.push_back(sanity_values.at(std::size_t(0)));
        mSanityValues.push_back(sanity_values.at(std::size_t(1)));
    }
    else
    {
        mSanityValues.resize(2);
    }
}

XeControlVariable::~XeControlVariable() = default;

const XeSD& XeControlVariable::getSaveValue() const
{
    return mValues.size() >= 2 ? mValues[1] : mValues[0];
}

bool XeControlVariable::isSaveValueDefault() const
{
    return mValues.size() == 1 || valuesEqual(mValues[0], mValues[1]);
}

void XeControlVariable::fireSanity()
{
    mSanitySignal(this, XeSD(isSane()));
}

void XeControlVariable::setValue(const XeSD& new_value, bool saved)
{
    if (!mValidateSignal(this, new_value))
    {
        return;
    }

    const XeSD storable = makeStorableValue(new_value);
    const XeSD previous = getValue();
    const bool changed = !valuesEqual(previous, storable);

    if (saved)
    {
        mValues.resize(1);
        if (!valuesEqual(mValues[0], storable))
        {
            mValues.push_back(storable);
        }
    }
    else if (!valuesEqual(getValue(), storable))
    {
        if (mValues.size() > 2)
        {
            mValues.resize(2);
        }
        if (mValues.size() == 1)
        {
            mValues.push_back(mValues[0]);
        }
        mValues.push_back(storable);
    }

    if (changed)
    {
        // A copy: a listener may set this variable again, and the stack
        // would move under a reference into it.
        const XeSD current = getValue();
        mCommitSignal(this, current, previous);
        fireSanity();
    }
}

void XeControlVariable::setDefaultValue(const XeSD& value)
{
    const XeSD storable = makeStorableValue(value);
    const XeSD previous = getValue();
    const bool changed = !valuesEqual(previous, storable);

    mValues.resize(1);
    mValues[0] = storable;

    if (changed)
    {
        fireSanity();
        mCommitSignal(this, storable, previous);
    }
}

void XeControlVariable::resetToDefault(bool fire_signal)
{
    const XeSD previous = getValue();
    mValues.resize(1);
    if (fire_signal)
    {
        const XeSD current = getDefault();
        mCommitSignal(this, current, previous);
    }
}

bool XeControlVariable::isSane() const
{
    if (mSanityType <= SANITY_TYPE_NONE || mValues.size() < 2)
    {
        return true;
    }
    const XeSD& saved = mValues[1];
    if (!saved.toBoolean() || saved.isUndefined())
    {
        return true;
    }

    const double v = saved.toReal();
    const double sv0 = mSanityValues[0].toReal();
    const double sv1 = mSanityValues[1].toReal();
    switch (mSanityType)
    {
    case SANITY_TYPE_EQUALS:
        return valuesEqual(saved, mSanityValues[0]);
    case SANITY_TYPE_NOT_EQUALS:
        return !valuesEqual(saved, mSanityValues[0]);
    case SANITY_TYPE_LESS_THAN:
        return v < sv0;
    case SANITY_TYPE_GREATER_THAN:
        return v > sv0;
    case SANITY_TYPE_LESS_THAN_EQUALS:
        return v <= sv0;
    case SANITY_TYPE_GREATER_THAN_EQUALS:
        return v >= sv0;
    case SANITY_TYPE_BETWEEN:
        return sv0 <= v && v <= sv1;
    case SANITY_TYPE_NOT_BETWEEN:
        return v <= sv0 || v >= sv1;
    default:
        return false;
    }
}

namespace
{
// The first count elements of a and b, each read by as(), are equal.
template <typename As>
bool elementsEqual(const XeSD& a, const XeSD& b, std::size_t count, As as)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        if (as(a.at(i)) != as(b.at(i)))
        {
            return false;
        }
    }
    return true;
}

double asReal(const XeSD& element)
{
    return element.toReal();
}

float asFloat(const XeSD& element)
{
    return static_cast<float>(element.toReal());
}

XeSD::Integer asInteger(const XeSD& element)
{
    return element.toInteger();
}
} // namespace

bool XeControlVariable::valuesEqual(const XeSD& a, const XeSD& b) const
{
    switch (mType)
    {
    case TYPE_U32:
    case TYPE_S32:
        return a.toInteger() == b.toInteger();
    case TYPE_F32:
        return a.toReal() == b.toReal();
    case TYPE_BOOLEAN:
        return a.toBoolean() == b.toBoolean();
    case TYPE_STRING:
        return a.toString() == b.toString();
    case TYPE_VEC3:
    case TYPE_VEC3D:
        return elementsEqual(a, b, 3, asReal);
    case TYPE_QUAT:
    case TYPE_COL4:
        return elementsEqual(a, b, 4, asFloat);
    case TYPE_RECT:
        return elementsEqual(a, b, 4, asInteger);
    case TYPE_COL3:
        return elementsEqual(a, b, 3, asFloat);
    default:
        // XeSD values have no comparison of their own: a set always counts
        // as a change.
        return false;
    }
}

XeSD XeControlVariable::makeStorableValue(const XeSD& value) const
{
    if (mType == TYPE_BOOLEAN && value.isString())
    {
        bool result = false;
        // Text that is not a boolean word stores false.
        XeStringUtil::parseBool(value.toString(), result);
        return XeSD(result);
    }
    if (mType == TYPE_XESD && value.isString())
    {
        std::istringstream in(value.toString());
        XeSD parsed;
        XeSDNotationParser parser;
        if (parser.parse(in, parsed, -1, XeSDNotationParser::DEPTH_LIMIT) != -1)
        {
            return parsed;
        }
    }
    return value;
}

// ---------------------------------------------------------------------------
// Typed reads of a current value.

namespace
{
// "<what><name>: <type name> <value in notation>", under "ControlErrors".
void warnInvalid(const char* what, const XeSD& sd, eValueType type, std::string_view name)
{
    XE_WARNS("ControlErrors") << what << name << ": " << XeControlGroup::typeToName(type) << " " << sd;
}
} // namespace

template <>
int32_t convert_from_xesd<int32_t>(const XeSD& sd, eValueType type, std::string_view name)
{
    if (type == TYPE_S32)
    {
        return sd.toInteger();
    }
    warnInvalid("Invalid S32 value for ", sd, type, name);
    return 0;
}

template <>
uint32_t convert_from_xesd<uint32_t>(const XeSD& sd, eValueType type, std::string_view name)
{
    if (type == TYPE_U32)
    {
        return static_cast<uint32_t>(sd.toInteger());
    }
    warnInvalid("Invalid U32 value for ", sd, type, name);
    return 0;
}

template <>
float convert_from_xesd<float>(const XeSD& sd, eValueType type, std::string_view name)
{
    if (type == TYPE_F32)
    {
        return static_cast<float>(sd.toReal());
    }
    warnInvalid("Invalid F32 value for ", sd, type, name);
    return 0.f;
}

template <>
bool convert_from_xesd<bool>(const XeSD& sd, eValueType type, std::string_view name)
{
    if (type == TYPE_BOOLEAN)
    {
        return sd.toBoolean();
    }
    warnInvalid("Invalid bool value for ", sd, type, name);
    return false;
}

template <>
std::string convert_from_xesd<std::string>(const XeSD& sd, eValueType type, std::string_view name)
{
    if (type == TYPE_STRING)
    {
        return sd.toString();
    }
    warnInvalid("Invalid string value for ", sd, type, name);
    return std::string();
}

template <>
XeRect convert_from_xesd<XeRect>(const XeSD& sd, eValueType type, std::string_view name)
{
    if (type == TYPE_RECT)
    {
        return XeRect(sd);
    }
    warnInvalid("Invalid rect value for ", sd, type, name);
    return XeRect();
}

template <>
XeVector3 convert_from_xesd<XeVector3>(const XeSD& sd, eValueType type, std::string_view name)
{
    if (type == TYPE_VEC3)
    {
        return XeVector3(sd);
    }
    warnInvalid("Invalid XeVector3 value for ", sd, type, name);
    return XeVector3();
}

template <>
XeVector3d convert_from_xesd<XeVector3d>(const XeSD& sd, eValueType type, std::string_view name)
{
    if (type == TYPE_VEC3D)
    {
        XeVector3d vec;
        vec.setValue(sd);
        return vec;
    }
    warnInvalid("Invalid XeVector3d value for ", sd, type, name);
    return XeVector3d();
}

template <>
XeColor3 convert_from_xesd<XeColor3>(const XeSD& sd, eValueType type, std::string_view name)
{
    if (type == TYPE_COL3)
    {
        return XeColor3(sd);
    }
    warnInvalid("Invalid XeColor3 value for ", sd, type, name);
    return XeColor3(1.f, 1.f, 1.f);
}

template <>
XeColor4 convert_from_xesd<XeColor4>(const XeSD& sd, eValueType type, std::string_view name)
{
    if (type != TYPE_COL4)
    {
        XE_WARNS("ControlErrors") << "Control " << name << " not a color";
        return XeColor4(1.f, 1.f, 1.f, 1.f);
    }
    const XeColor4 color(sd);
    const float components[4] = {color.r, color.g, color.b, color.a};
    const char* const labels[4] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i)
    {
        const float c = components[i];
        if (c < 0.f || c > 1.f || std::isnan(c))
        {
            XE_WARNS("Settings") << "Color " << name << " " << labels[i]
                                 << " value out of range: " << color;
            break;
        }
    }
    return color;
}

template <>
XeSD convert_from_xesd<XeSD>(const XeSD& sd, eValueType, std::string_view)
{
    return sd;
}
