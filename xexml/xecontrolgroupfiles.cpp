// Loading settings groups from settings files and saving them back.

#include "xecontrol.h"

#include "xecolor4.h"
#include "xeerror.h"
#include "xefile.h"
#include "xemathsd.h"
#include "xequaternion.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xexmltree.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>

namespace
{
const int32_t LEGACY_VERSION = 101;

// A flag of an entry: the key's value as an integer, non-zero or not; the
// fallback when the key is absent.
bool readFlag(const XeSD& entry, const char* key, bool fallback)
{
    return entry.hasKey(key) ? entry.get(key).toInteger() != 0 : fallback;
}

eSanityCheckType sanityTypeFromName(const std::string& name)
{
    for (int32_t i = 0; i < SANITY_TYPE_COUNT; ++i)
    {
        const auto type = static_cast<eSanityCheckType>(i);
        if (XeControlGroup::sanityTypeToName(type) == name)
        {
            return type;
        }
    }
    return SANITY_TYPE_NONE;
}

bool isValidType(eValueType type)
{
    return type >= 0 && type < TYPE_COUNT;
}

int32_t clampToS32(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// "left bottom width height" to the stored form of a rectangle: left, top,
// right, bottom. Missing numbers count as 0; edges beyond the 32-bit range
// are clamped rather than left to overflow.
XeSD legacyRectValue(const std::string& text)
{
    std::istringstream in(text);
    int64_t numbers[4] = {0, 0, 0, 0};
    for (int64_t& number : numbers)
    {
        int32_t read = 0;
        if (!(in >> read))
        {
            break;
        }
        number = read;
    }
    const int64_t left = numbers[0];
    const int64_t bottom = numbers[1];
    XeSD rect = XeSD::newArray();
    rect.pushBack(XeSD(clampToS32(left)));
    rect.pushBack(XeSD(clampToS32(bottom + numbers[3])));
    rect.pushBack(XeSD(clampToS32(left + numbers[2])));
    rect.pushBack(XeSD(clampToS32(bottom)));
    return rect;
}

// The value of a legacy element in the stored form of the setting's type;
// undefined for an XeSD-typed setting, which the older form cannot hold.
XeSD legacyValue(XeXmlTreeNode* node, eValueType type)
{
    static const std::string VALUE = "value";
    switch (type)
    {
    case TYPE_U32:
    {
        uint32_t value = 0;
        node->getAttributeU32(VALUE, value);
        return XeSD(static_cast<XeSD::Integer>(value)); // same bits
    }
    case TYPE_S32:
    {
        int32_t value = 0;
        node->getAttributeS32(VALUE, value);
        return XeSD(static_cast<XeSD::Integer>(value));
    }
    case TYPE_F32:
    {
        float value = 0.f;
        node->getAttributeF32(VALUE, value);
        return XeSD(static_cast<XeSD::Real>(value));
    }
    case TYPE_BOOLEAN:
    {
        bool value = false;
        node->getAttributeBool(VALUE, value);
        return XeSD(value);
    }
    case TYPE_STRING:
    {
        std::string value;
        node->getAttributeString(VALUE, value);
        return XeSD(value);
    }
    case TYPE_VEC3:
    case TYPE_COL3:
    {
        XeVector3 value;
        node->getAttributeVector3(VALUE, value);
        return value.getValue();
    }
    case TYPE_VEC3D:
    {
        XeVector3d value;
        node->getAttributeVector3d(VALUE, value);
        return value.getValue();
    }
    case TYPE_QUAT:
    {
        XeQuaternion value;
        node->getAttributeQuat(VALUE, value);
        return xeQuaternionToSD(value);
    }
    case TYPE_RECT:
    {
        std::string text;
        node->getAttributeString(VALUE, text);
        return legacyRectValue(text);
    }
    case TYPE_COL4:
    {
        XeColor4 value(0.f, 0.f, 0.f, 1.f);
        node->getAttributeColor4(VALUE, value);
        return value.getValue();
    }
    default:
        return XeSD();
    }
}
} // namespace

uint32_t XeControlGroup::loadFromFile(const std::string& filename, bool set_default_values, bool save_values)
{
    XeSD settings;
    {
        xeifstream in(filename, std::ios::binary);
        if (!in.is_open())
        {
            XE_WARNS("Settings") << "Cannot find file " << filename << " to load.";
            return 0;
        }
        XeSDXMLParser parser(true);
        // A document without a value is no XeSD file either.
        if (parser.parse(in, settings, -1, -1) <= 0)
        {
            in.close();
            XE_WARNS("Settings") << "Unable to parse XeSD control file " << filename
                                 << ". Trying Legacy Method.";
            return loadFromFileLegacy(filename, true, TYPE_STRING);
        }
    }

    uint32_t count = 0;
    const XeSD& entries = settings;
    if (entries.isMap())
    {
        for (auto it = entries.mapBegin(); it != entries.mapEnd(); ++it)
        {
            ++count;
            loadEntry(it->first, it->second, filename, set_default_values, save_values);
        }
    }

    XE_DEBUGS("Settings") << "Loaded " << count << " settings from " << filename;
    return count;
}

void XeControlGroup::loadEntry(const std::string& name, const XeSD& entry, const std::string& filename,
                               bool set_default_values, bool save_values)
{
    auto persist = XeControlVariable::PERSIST_NON_DEFAULT;
    if (entry.hasKey("Persist"))
    {
        persist = entry.get("Persist").toInteger() != 0 ? XeControlVariable::PERSIST_NON_DEFAULT
                                                        : XeControlVariable::PERSIST_NEVER;
    }
    const bool can_backup = readFlag(entry, "Backup", true);
    const bool hidden = readFlag(entry, "HideFromEditor", false);
    const eValueType type = typeFromName(entry.get("Type").toString());
    const std::string comment = entry.get("Comment").toString();

    XeControlVariablePtr existing = getControl(name);
    if (existing && set_default_values)
    {
        if (type != existing->type())
        {
            // A bad definition entry is reported and left out; the setting
            // keeps its earlier definition.
            XE_WARNS("Settings") << "Mismatched type of control variable '" << name
                                 << "' found while loading '" << filename << "'.";
            return;
        }
        existing->setDefaultValue(entry.get("Value"));
        existing->setPersist(persist);
        existing->setHiddenFromSettingsEditor(hidden);
        existing->setComment(comment);
        existing->setCanBackup(can_backup);
        return;
    }
    if (existing)
    {
        // The entry's type is not looked at: setValue stores the value in
        // the variable's own form.
        if (existing->isPersisted())
        {
            existing->setValue(entry.get("Value"), save_values);
        }
        return;
    }

    // A new setting: never one without a valid type, and, from a user file,
    // never a persisted one without a description.
    if (!isValidType(type))
    {
        XE_WARNS("Settings") << "Skipping setting '" << name << "' in '" << filename
                             << "': no valid \"Type\".";
        return;
    }
    if (!set_default_values)
    {
        if (comment.empty())
        {
            XE_WARNS("Settings") << "Skipping setting '" << name << "' in '" << filename
                                 << "': no \"Comment\".";
            return;
        }
        persist = XeControlVariable::PERSIST_ALWAYS;
        if (getKey() == "Global")
        {
            XE_INFOS("XeControlGroup")
                << "preserving unrecognized " << getKey() << " settings variable " << name;
        }
    }
    declareControl(name, type, entry.get("Value"), comment,
                   sanityTypeFromName(entry.get("SanityCheckType").toString()), entry.get("SanityValue"),
                   entry.get("SanityComment").toString(), persist, can_backup, hidden);
}

uint32_t XeControlGroup::loadFromFileLegacy(const std::string& filename, bool require_declaration,
                                            eValueType declare_as)
{
    XeXmlTree tree;
    if (!tree.parseFile(filename, true))
    {
        XE_WARNS("Settings") << "Unable to open control file " << filename;
        return 0;
    }
    XeXmlTreeNode* root = tree.getRoot();
    if (!root || !root->hasAttribute("version"))
    {
        XE_WARNS("Settings") << "No valid settings header found in control file " << filename;
        return 0;
    }
    int32_t version = 0;
    if (!root->getAttributeS32("version", version) || version != LEGACY_VERSION)
    {
        XE_INFOS("Settings") << filename << " does not appear to be a version " << LEGACY_VERSION
                             << " controls file";
        return 0;
    }

    uint32_t count = 0;
    for (XeXmlTreeNode* child = root->getFirstChild(); child; child = root->getNextChild())
    {
        const std::string& name = child->getName();
        XeControlVariablePtr control = getControl(name);
        if (!control && require_declaration)
        {
            if (!name.empty())
            {
                XE_WARNS("Settings") << "XeControlGroup::loadFromFile() : Trying to set \"" << name
                                     << "\", setting doesn't exist.";
            }
            continue;
        }
        if (!control)
        {
            const bool colour = declare_as == TYPE_COL4;
            declareControl(name, colour ? TYPE_COL4 : TYPE_STRING,
                           colour ? XeColor4(1.f, 1.f, 1.f, 1.f).getValue() : XeSD(std::string()),
                           std::string(), SANITY_TYPE_NONE, XeSD(), std::string(),
                           XeControlVariable::PERSIST_NEVER, true, false);
            control = getControl(name);
        }
        if (!control || control->isType(TYPE_XESD))
        {
            continue;
        }
        control->setValue(legacyValue(child, control->type()), true);
        ++count;
    }
    return count;
}

uint32_t XeControlGroup::saveToFile(const std::string& filename, bool non_default_only)
{
    XeSD settings = XeSD::newMap();
    uint32_t count = 0;
    for (const auto& [name, control] : mNameTable)
    {
        if (!control)
        {
            XE_WARNS("Settings") << "Tried to save invalid control: " << name;
            continue;
        }
        const auto persist = control->getPersist();
        if (persist == XeControlVariable::PERSIST_NEVER)
        {
            continue;
        }
        if (persist == XeControlVariable::PERSIST_NON_DEFAULT && non_default_only &&
            (control->isDefault() || control->valuesEqual(control->getSaveValue(), control->getDefault())))
        {
            continue;
        }
        XeSD entry = XeSD::newMap();
        entry["Type"] = XeSD(typeToName(control->type()));
        entry["Comment"] = XeSD(control->getComment());
        // The saved value, or the default: an unsaved value is never written.
        entry["Value"] = control->getSaveValue();
        entry["Backup"] = XeSD(control->canBackup());
        settings[name] = entry;
        ++count;
    }

    // Written beside the target and renamed over it once complete, so a full
    // disk or a crash leaves the previous file whole.
    const std::string temp = filename + ".tmp";
    xeofstream out(temp, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open())
    {
        XE_WARNS("Settings") << "Unable to open settings file: " << filename;
        return 0;
    }
    XeSDXMLFormatter formatter(false, std::string());
    formatter.format(settings, out, XeSDFormatter::FORMAT_PRETTY);
    out.flush();
    bool written = out.good();
    out.close();
    written = written && !out.fail();
    if (!written)
    {
        XE_WARNS("Settings") << "Unable to write settings file: " << filename;
        XeFile::remove(temp);
        return 0;
    }
    if (XeFile::rename(temp, filename) != 0)
    {
        XE_WARNS("Settings") << "Unable to replace settings file: " << filename;
        XeFile::remove(temp);
        return 0;
    }
    XE_INFOS("Settings") << "Saved to " << filename;
    return count;
}
