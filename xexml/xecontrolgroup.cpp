#include "xecontrol.h"

#include "xecolor3.h"
#include "xecolor4.h"
#include "xedir.h"
#include "xeerror.h"
#include "xefile.h"
#include "xerect.h"
#include "xetimer.h"
#include "xevector3.h"
#include "xevector3d.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
const std::string TYPE_NAMES[TYPE_COUNT] = {"U32",     "S32",        "F32",  "Boolean", "String", "Vector3",
                                            "Vector3D", "Quaternion", "Rect", "Color4",  "Color3", "XeSD"};

const std::string SANITY_NAMES[SANITY_TYPE_COUNT] = {"None",
                                                     "Equals",
                                                     "NotEquals",
                                                     "LessThan",
                                                     "GreaterThan",
                                                     "LessThanEquals",
                                                     "GreaterThanEquals",
                                                     "Between",
                                                     "NotBetween"};

const char* const PROFILE_FILE_NAME = "settings_profile.log";

// Look-up counts of every group together, for the settings profile.
struct ProfileState
{
    XeSD accessCounts = XeSD::newMap();
    double startTime = 0.0;
    std::vector<std::pair<std::string, int32_t>> profileList;
    XeControlGroup::clock_func_t clock = nullptr;
};

ProfileState& profileState()
{
    static ProfileState state;
    return state;
}

double profileNow()
{
    const ProfileState& state = profileState();
    return state.clock ? state.clock() : XeTimer::totalSeconds();
}

// Writes the whole text; false on a short write.
bool writeAll(std::FILE* out, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

std::string formatted(const char* format, int32_t a, uint32_t b, const std::string& name)
{
    const int len = std::snprintf(nullptr, 0, format, a, b, name.c_str());
    std::string text(static_cast<size_t>(std::max(len, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, a, b, name.c_str());
    return text;
}
} // namespace

XeControlGroup::XeControlGroup(const std::string& name)
    : XeInstanceTracker<XeControlGroup, std::string>(name),
      mSettingsProfile(std::getenv("Xe_SETTINGS_PROFILE") != nullptr)
{
}

XeControlGroup::~XeControlGroup()
{
    cleanup();
}

void XeControlGroup::setProfileClock(clock_func_t clock)
{
    profileState().clock = clock;
}

const std::string& XeControlGroup::typeToName(eValueType type)
{
    static const std::string unknown;
    return type >= 0 && type < TYPE_COUNT ? TYPE_NAMES[type] : unknown;
}

eValueType XeControlGroup::typeFromName(const std::string& name)
{
    for (int i = 0; i < TYPE_COUNT; ++i)
    {
        if (TYPE_NAMES[i] == name)
        {
            return static_cast<eValueType>(i);
        }
    }
    return static_cast<eValueType>(-1);
}

const std::string& XeControlGroup::sanityTypeToName(eSanityCheckType type)
{
    static const std::string unknown;
    return type >= 0 && type < SANITY_TYPE_COUNT ? SANITY_NAMES[type] : unknown;
}

XeControlVariable* XeControlGroup::declareControl(const std::string& name, eValueType type,
                                                  const XeSD& initial, const std::string& comment,
                                                  eSanityCheckType sanity_type, const XeSD& sanity_values,
                                                  const std::string& sanity_comment,
                                                  XeControlVariable::ePersist persist, bool can_backup,
                                                  bool hide_from_editor)
{
    XeControlVariablePtr existing = getControl(name);
    if (existing)
    {
        if (persist != XeControlVariable::PERSIST_NEVER && existing->isType(type))
        {
            if (!existing->valuesEqual(existing->getDefault(), initial))
            {
                // A value loaded before the declaration stays over the new
                // default.
                const XeSD current = existing->getValue();
                existing->setDefaultValue(initial);
                existing->setValue(current);
            }
        }
        else
        {
            XE_WARNS("Settings") << "Control named " << name << " already exists, ignoring new declaration.";
        }
        return existing.get();
    }

    XeControlVariablePtr control(new XeControlVariable(name, type, initial, comment, sanity_type, sanity_values,
                                                       sanity_comment, persist, can_backup, hide_from_editor));
    mNameTable[name] = control;
    return control.get();
}

XeControlVariable* XeControlGroup::declareU32(const std::string& name, uint32_t initial,
                                              const std::string& comment, XeControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_U32, XeSD(static_cast<XeSD::Integer>(initial)), comment, SANITY_TYPE_NONE,
                          XeSD(), std::string(), persist);
}

XeControlVariable* XeControlGroup::declareS32(const std::string& name, int32_t initial,
                                              const std::string& comment, XeControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_S32, XeSD(static_cast<XeSD::Integer>(initial)), comment, SANITY_TYPE_NONE,
                          XeSD(), std::string(), persist);
}

XeControlVariable* XeControlGroup::declareF32(const std::string& name, float initial,
                                              const std::string& comment, XeControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_F32, XeSD(static_cast<XeSD::Real>(initial)), comment, SANITY_TYPE_NONE,
                          XeSD(), std::string(), persist);
}

XeControlVariable* XeControlGroup::declareBool(const std::string& name, bool initial,
                                               const std::string& comment, XeControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_BOOLEAN, XeSD(initial), comment, SANITY_TYPE_NONE, XeSD(), std::string(),
                          persist);
}

XeControlVariable* XeControlGroup::declareRect(const std::string& name, const XeRect& initial,
                                               const std::string& comment, XeControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_RECT, initial.getValue(), comment, SANITY_TYPE_NONE, XeSD(), std::string(),
                          persist);
}

XeControlVariable* XeControlGroup::declareXeSD(const std::string& name, const XeSD& initial,
                                               const std::string& comment, XeControlVariable::ePersist persist)
{
    return declareControl(name, TYPE_XESD, initial, comment, SANITY_TYPE_NONE, XeSD(), std::string(), persist);
}

XeControlVariablePtr XeControlGroup::getControl(std::string_view name)
{
    if (mSettingsProfile)
    {
        ProfileState& state = profileState();
        if (state.startTime == 0.0)
        {
            state.startTime = profileNow();
        }
        XeSD& count = state.accessCounts[name];
        count = XeSD(count.toInteger() + 1);
    }
    auto found = mNameTable.find(name);
    return found == mNameTable.end() ? XeControlVariablePtr() : found->second;
}

bool XeControlGroup::controlExists(std::string_view name) const
{
    return mNameTable.find(name) != mNameTable.end();
}

template <typename T>
T XeControlGroup::get(std::string_view name)
{
    XeControlVariablePtr control = getControl(name);
    if (control)
    {
        return convert_from_xesd<T>(control->getValue(), control->type(), name);
    }
    XE_WARNS() << "Control " << name << " not found.";
    return T();
}

template bool XeControlGroup::get<bool>(std::string_view);
template int32_t XeControlGroup::get<int32_t>(std::string_view);
template uint32_t XeControlGroup::get<uint32_t>(std::string_view);
template float XeControlGroup::get<float>(std::string_view);
template std::string XeControlGroup::get<std::string>(std::string_view);
template XeSD XeControlGroup::get<XeSD>(std::string_view);
template XeRect XeControlGroup::get<XeRect>(std::string_view);
template XeVector3 XeControlGroup::get<XeVector3>(std::string_view);
template XeVector3d XeControlGroup::get<XeVector3d>(std::string_view);
template XeColor3 XeControlGroup::get<XeColor3>(std::string_view);
template XeColor4 XeControlGroup::get<XeColor4>(std::string_view);

bool XeControlGroup::getBool(std::string_view name) { return get<bool>(name); }
int32_t XeControlGroup::getS32(std::string_view name) { return get<int32_t>(name); }
uint32_t XeControlGroup::getU32(std::string_view name) { return get<uint32_t>(name); }
float XeControlGroup::getF32(std::string_view name) { return get<float>(name); }
std::string XeControlGroup::getString(std::string_view name) { return get<std::string>(name); }
XeSD XeControlGroup::getXeSD(std::string_view name) { return get<XeSD>(name); }
XeRect XeControlGroup::getRect(std::string_view name) { return get<XeRect>(name); }
XeVector3 XeControlGroup::getVector3(std::string_view name) { return get<XeVector3>(name); }
XeVector3d XeControlGroup::getVector3d(std::string_view name) { return get<XeVector3d>(name); }
// Not found gives black, not the white of a type mismatch.
XeColor3 XeControlGroup::getColor3(std::string_view name) { return get<XeColor3>(name); }
XeColor4 XeControlGroup::getColor4(std::string_view name) { return get<XeColor4>(name); }

void XeControlGroup::setTyped(std::string_view name, eValueType type, const XeSD& value)
{
    XeControlVariablePtr control = getControl(name);
    if (control && control->isType(type))
    {
        control->setValue(value);
    }
    else
    {
        XE_WARNS() << "Invalid control " << name;
    }
}

void XeControlGroup::setBool(std::string_view name, bool value)
{
    setTyped(name, TYPE_BOOLEAN, XeSD(value));
}

void XeControlGroup::setS32(std::string_view name, int32_t value)
{
    setTyped(name, TYPE_S32, XeSD(static_cast<XeSD::Integer>(value)));
}

void XeControlGroup::setU32(std::string_view name, uint32_t value)
{
    setTyped(name, TYPE_U32, XeSD(static_cast<XeSD::Integer>(value)));
}

void XeControlGroup::setF32(std::string_view name, float value)
{
    setTyped(name, TYPE_F32, XeSD(static_cast<XeSD::Real>(value)));
}

void XeControlGroup::setString(std::string_view name, const std::string& value)
{
    setTyped(name, TYPE_STRING, XeSD(value));
}

void XeControlGroup::setXeSD(std::string_view name, const XeSD& value)
{
    setTyped(name, TYPE_XESD, value);
}

void XeControlGroup::setRect(std::string_view name, const XeRect& value)
{
    setTyped(name, TYPE_RECT, value.getValue());
}

void XeControlGroup::setVector3(std::string_view name, const XeVector3& value)
{
    setTyped(name, TYPE_VEC3, value.getValue());
}

void XeControlGroup::setVector3d(std::string_view name, const XeVector3d& value)
{
    setTyped(name, TYPE_VEC3D, value.getValue());
}

void XeControlGroup::applyToAll(ApplyFunctor* func)
{
    for (const auto& [name, control] : mNameTable)
    {
        func->apply(name, control.get());
    }
}

XeSD XeControlGroup::valuesToXeSD(bool changed_only)
{
    XeSD result = XeSD::newArray();
    for (const auto& [name, control] : mNameTable)
    {
        if (control->isType(TYPE_STRING) || (changed_only && control->isDefault()))
        {
            continue;
        }
        if (!result.isMap())
        {
            result = XeSD::newMap();
        }
        result[name] = getXeSD(name);
    }
    return result;
}

void XeControlGroup::resetToDefaults()
{
    for (const auto& [name, control] : mNameTable)
    {
        control->resetToDefault();
    }
}

void XeControlGroup::cleanup()
{
    if (mSettingsProfile && profileState().accessCounts.size() > 0)
    {
        writeSettingsProfile();
    }
    mNameTable.clear();
}

void XeControlGroup::writeSettingsProfile()
{
    ProfileState& state = profileState();
    const std::string path =
        gDirectoryp ? gDirectoryp->getExpandedFilename(Xe_PATH_LOGS, PROFILE_FILE_NAME) : std::string();
    std::FILE* out = path.empty() ? nullptr : XeFile::fopen(path, "w");
    if (!out)
    {
        XE_WARNS("SettingsProfile") << "Error opening " << PROFILE_FILE_NAME;
        return;
    }

    const int32_t runtime = static_cast<int32_t>(profileNow() - state.startTime);
    char header[128];
    std::snprintf(header, sizeof(header), "Runtime (seconds): %d\n\n No. accesses   Avg. accesses/sec  Name\n",
                  runtime);
    if (!writeAll(out, header))
    {
        XE_WARNS("SettingsProfile") << "Failed to write settings profile header";
    }

    state.profileList.clear();
    for (auto it = state.accessCounts.mapBegin(); it != state.accessCounts.mapEnd(); ++it)
    {
        state.profileList.emplace_back(it->first, it->second.toInteger());
    }
    std::stable_sort(state.profileList.begin(), state.profileList.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    for (const auto& [name, count] : state.profileList)
    {
        const uint32_t rate =
            runtime <= 0 ? 0 : static_cast<uint32_t>(count) / static_cast<uint32_t>(runtime);
        if (rate < 2)
        {
            continue;
        }
        if (!writeAll(out, formatted("%13d        %7d       %s\n", count, rate, name)))
        {
            XE_WARNS("SettingsProfile") << "Failed to write settings profile";
        }
    }

    state.accessCounts = XeSD::newMap();
    XeFile::close(out);
}
