#pragma once

// Named, typed settings (XeControlVariable) and the named groups that hold
// them (XeControlGroup).
//
// A setting keeps a stack of XeSD values: the default at the bottom, then
// the saved value (what settings files store), then an unsaved value that
// files never store. The current value is the top. Listeners observe a
// setting through three signals: validate (may refuse a new value), commit
// (the current value changed) and sanity (the result of the sanity check
// after a change).

#include "xeinstancetracker.h"
#include "xepointer.h"
#include "xerefcount.h"
#include "xesd.h"

#include <boost/signals2.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class XeColor3;
class XeColor4;
class XeVector3;
class XeVector3d;
template <typename T>
class XeRectBase;
using XeRect = XeRectBase<int32_t>;

// Value types; the numbers are stored, the names (XeControlGroup::typeToName)
// are what settings files hold.
enum eValueType : int32_t
{
    TYPE_U32 = 0,
    TYPE_S32 = 1,
    TYPE_F32 = 2,
    TYPE_BOOLEAN = 3,
    TYPE_STRING = 4,
    TYPE_VEC3 = 5,
    TYPE_VEC3D = 6,
    TYPE_QUAT = 7,
    TYPE_RECT = 8,
    TYPE_COL4 = 9,
    TYPE_COL3 = 10,
    TYPE_XESD = 11,
    TYPE_COUNT = 12
};

// Sanity-check kinds, compared against the saved value.
enum eSanityCheckType : int32_t
{
    SANITY_TYPE_NONE = 0,
    SANITY_TYPE_EQUALS = 1,
    SANITY_TYPE_NOT_EQUALS = 2,
    SANITY_TYPE_LESS_THAN = 3,
    SANITY_TYPE_GREATER_THAN = 4,
    SANITY_TYPE_LESS_THAN_EQUALS = 5,
    SANITY_TYPE_GREATER_THAN_EQUALS = 6,
    SANITY_TYPE_BETWEEN = 7,
    SANITY_TYPE_NOT_BETWEEN = 8,
    SANITY_TYPE_COUNT = 9
};

// Calls every slot, in connection order, and ANDs their answers: a refusal
// does not stop the later validators from seeing the value. No slot: true.
struct boost_boolean_combiner
{
    typedef bool result_type;

    template <typename InputIterator>
    bool operator()(InputIterator first, InputIterator last) const
    {
        bool result = true;
        for (; first != last; ++first)
        {
            const bool answer = *first; // runs the slot
            result = result && answer;
        }
        return result;
    }
};

class XeControlVariable : public XeRefCount
{
public:
    enum ePersist : int32_t
    {
        PERSIST_NEVER = 0,
        PERSIST_NON_DEFAULT = 1,
        PERSIST_ALWAYS = 2
    };

    // (variable, new value, previous value)
    typedef boost::signals2::signal<void(XeControlVariable*, const XeSD&, const XeSD&)> commit_signal_t;
    // (variable, proposed value) -> accept
    typedef boost::signals2::signal<bool(XeControlVariable*, const XeSD&), boost_boolean_combiner>
        validate_signal_t;
    // (variable, XeSD boolean: sane)
    typedef boost::signals2::signal<void(XeControlVariable*, const XeSD&)> sanity_signal_t;

    // The initial value becomes the default as given, without any signal.
    // sanity_values: an array whose elements 0 and 1 are the two sanity
    // values; anything else leaves both undefined.
    XeControlVariable(const std::string& name, eValueType type, const XeSD& initial,
                      const std::string& comment, eSanityCheckType sanity_type = SANITY_TYPE_NONE,
                      const XeSD& sanity_values = XeSD(), const std::string& sanity_comment = std::string(),
                      ePersist persist = PERSIST_NON_DEFAULT, bool can_backup = true,
                      bool hide_from_editor = false);
    ~XeControlVariable() override;

    XeControlVariable(const XeControlVariable&) = delete;
    XeControlVariable& operator=(const XeControlVariable&) = delete;

    const std::string& getName() const { return mName; }
    const std::string& getComment() const { return mComment; }
    eValueType type() const { return mType; }
    bool isType(eValueType tp) const { return tp == mType; }
    eSanityCheckType getSanityType() const { return mSanityType; }
    const std::string& getSanityComment() const { return mSanityComment; }
    const std::vector<XeSD>& getSanityValues() const { return mSanityValues; }
    ePersist getPersist() const { return mPersist; }
    bool isPersisted() const { return mPersist != PERSIST_NEVER; }
    bool canBackup() const { return mCanBackup; }
    bool isHiddenFromSettingsEditor() const { return mHideFromEditor; }

    void setComment(const std::string& comment) { mComment = comment; }
    void setPersist(ePersist persist) { mPersist = persist; }
    void setCanBackup(bool can_backup) { mCanBackup = can_backup; }
    void setHiddenFromSettingsEditor(bool hide) { mHideFromEditor = hide; }

    // Top of the stack.
    const XeSD& getValue() const { return mValues.back(); }
    // Bottom of the stack.
    const XeSD& getDefault() const { return mValues.front(); }
    // The saved layer, or the default when there is none.
    const XeSD& getSaveValue() const;
    // Only the default is on the stack.
    bool isDefault() const { return mValues.size() == 1; }
    // Only the default, or a saved value equal to it.
    bool isSaveValueDefault() const;
    // Layers on the stack, 1 to 3.
    size_t getValueLayerCount() const { return mValues.size(); }

    // Saved: [default] or [default, value]. Unsaved: [default, saved, value].
    void setValue(const XeSD& value, bool saved = true);
    // Replaces the default and drops the other layers; no validation.
    void setDefaultValue(const XeSD& value);
    // Drops the saved and unsaved layers; with fire, commits even when the
    // value did not change.
    void resetToDefault(bool fire_signal = false);

    // The sanity check of the saved layer.
    bool isSane() const;
    // Equality of two values read as this variable's type. XeSD-typed
    // values never compare equal.
    bool valuesEqual(const XeSD& a, const XeSD& b) const;
    // Booleans from text, XeSD from notation text; everything else as is.
    XeSD makeStorableValue(const XeSD& value) const;

    commit_signal_t* getCommitSignal() { return &mCommitSignal; }
    validate_signal_t* getValidateSignal() { return &mValidateSignal; }
    sanity_signal_t* getSanitySignal() { return &mSanitySignal; }

private:
    void fireSanity();

    std::string mName;
    std::string mComment;
    eValueType mType;
    eSanityCheckType mSanityType;
    std::string mSanityComment;
    ePersist mPersist;
    bool mCanBackup;
    bool mHideFromEditor;
    std::vector<XeSD> mValues;
    std::vector<XeSD> mSanityValues;
    commit_signal_t mCommitSignal;
    validate_signal_t mValidateSignal;
    sanity_signal_t mSanitySignal;
};

typedef XePointer<XeControlVariable> XeControlVariablePtr;

// The typed value of a variable's current value. Checks the variable's type
// first; a mismatch logs a warning (tag "ControlErrors") and answers with
// the type's fallback.
template <typename T>
T convert_from_xesd(const XeSD& sd, eValueType type, std::string_view control_name);

template <> int32_t convert_from_xesd<int32_t>(const XeSD&, eValueType, std::string_view);
template <> uint32_t convert_from_xesd<uint32_t>(const XeSD&, eValueType, std::string_view);
template <> float convert_from_xesd<float>(const XeSD&, eValueType, std::string_view);
template <> bool convert_from_xesd<bool>(const XeSD&, eValueType, std::string_view);
template <> std::string convert_from_xesd<std::string>(const XeSD&, eValueType, std::string_view);
template <> XeRect convert_from_xesd<XeRect>(const XeSD&, eValueType, std::string_view);
template <> XeVector3 convert_from_xesd<XeVector3>(const XeSD&, eValueType, std::string_view);
template <> XeVector3d convert_from_xesd<XeVector3d>(const XeSD&, eValueType, std::string_view);
template <> XeColor3 convert_from_xesd<XeColor3>(const XeSD&, eValueType, std::string_view);
template <> XeColor4 convert_from_xesd<XeColor4>(const XeSD&, eValueType, std::string_view);
template <> XeSD convert_from_xesd<XeSD>(const XeSD&, eValueType, std::string_view);

// A named table of settings, registered by its name.
class XeControlGroup : public XeInstanceTracker<XeControlGroup, std::string>
{
public:
    // Ordered byte-wise; found with string views.
    typedef std::map<std::string, XeControlVariablePtr, std::less<>> ctrl_name_table_t;

    class ApplyFunctor
    {
    public:
        virtual ~ApplyFunctor() = default;
        virtual void apply(const std::string& name, XeControlVariable* control) = 0;
    };

    // Counting of look-ups is on when Xe_SETTINGS_PROFILE is set (any value).
    explicit XeControlGroup(const std::string& name);
    ~XeControlGroup() override;

    XeControlGroup(const XeControlGroup&) = delete;
    XeControlGroup& operator=(const XeControlGroup&) = delete;

    static const std::string& typeToName(eValueType type);
    // The code whose name equals the text exactly, or -1.
    static eValueType typeFromName(const std::string& name);
    static const std::string& sanityTypeToName(eSanityCheckType type);

    // The existing variable of that name, or a new one. An existing variable
    // of the same type, declared again with a persist mode, takes the new
    // default and keeps its current value as the saved one.
    XeControlVariable* declareControl(const std::string& name, eValueType type, const XeSD& initial,
                                      const std::string& comment, eSanityCheckType sanity_type,
                                      const XeSD& sanity_values, const std::string& sanity_comment,
                                      XeControlVariable::ePersist persist, bool can_backup = true,
                                      bool hide_from_editor = false);

    XeControlVariable* declareU32(const std::string& name, uint32_t initial, const std::string& comment,
                                  XeControlVariable::ePersist persist = XeControlVariable::PERSIST_NON_DEFAULT);
    XeControlVariable* declareS32(const std::string& name, int32_t initial, const std::string& comment,
                                  XeControlVariable::ePersist persist = XeControlVariable::PERSIST_NON_DEFAULT);
    XeControlVariable* declareF32(const std::string& name, float initial, const std::string& comment,
                                  XeControlVariable::ePersist persist = XeControlVariable::PERSIST_NON_DEFAULT);
    XeControlVariable* declareBool(const std::string& name, bool initial, const std::string& comment,
                                   XeControlVariable::ePersist persist = XeControlVariable::PERSIST_NON_DEFAULT);
    XeControlVariable* declareRect(const std::string& name, const XeRect& initial, const std::string& comment,
                                   XeControlVariable::ePersist persist = XeControlVariable::PERSIST_NON_DEFAULT);
    XeControlVariable* declareXeSD(const std::string& name, const XeSD& initial, const std::string& comment,
                                   XeControlVariable::ePersist persist = XeControlVariable::PERSIST_NON_DEFAULT);

    // Null when there is no such name. Counted when profiling.
    XeControlVariablePtr getControl(std::string_view name);
    // Never counted.
    bool controlExists(std::string_view name) const;

    // Typed reads: a missing name warns "Control <name> not found." and
    // answers with the type's default value.
    template <typename T>
    T get(std::string_view name);

    bool getBool(std::string_view name);
    int32_t getS32(std::string_view name);
    uint32_t getU32(std::string_view name);
    float getF32(std::string_view name);
    std::string getString(std::string_view name);
    XeSD getXeSD(std::string_view name);
    XeRect getRect(std::string_view name);
    XeVector3 getVector3(std::string_view name);
    XeVector3d getVector3d(std::string_view name);
    XeColor3 getColor3(std::string_view name);
    XeColor4 getColor4(std::string_view name);

    // Typed writes, with saving. A missing name or a variable of another
    // type warns "Invalid control <name>" and changes nothing.
    void setBool(std::string_view name, bool value);
    void setS32(std::string_view name, int32_t value);
    void setU32(std::string_view name, uint32_t value);
    void setF32(std::string_view name, float value);
    void setString(std::string_view name, const std::string& value);
    void setXeSD(std::string_view name, const XeSD& value);
    void setRect(std::string_view name, const XeRect& value);
    void setVector3(std::string_view name, const XeVector3& value);
    void setVector3d(std::string_view name, const XeVector3d& value);

    // Every entry, in ascending name order.
    void applyToAll(ApplyFunctor* func);
    // Name -> current value of every non-String setting (only the changed
    // ones when asked); an empty array when there is nothing to report.
    XeSD valuesToXeSD(bool changed_only);
    void resetToDefaults();

    // Writes the settings profile if due, then empties the table.
    void cleanup();

    // Settings files. The current form is one XeSD map (XeSD XML form) from
    // setting name to an entry map ("Type", "Value", "Comment", "Persist",
    // "Backup", "HideFromEditor", "SanityCheckType", "SanityValue",
    // "SanityComment").
    //
    // With set_default_values (definition files) entries declare settings or
    // redefine existing ones; without (user files) they give values to
    // existing settings, and settings the group does not know are declared
    // PERSIST_ALWAYS so that the next save writes them back. save_values
    // makes loaded values saved ones, which saves write; otherwise they are
    // unsaved values that last until the program ends.
    //
    // The number of map entries visited, or the older form's count when the
    // file is not XeSD XML; 0 when nothing could be read.
    uint32_t loadFromFile(const std::string& filename, bool set_default_values, bool save_values = true);
    // The older form: a root element with version="101" and one child
    // element per setting, its value in the attribute "value". The number of
    // settings that received a value.
    uint32_t loadFromFileLegacy(const std::string& filename, bool require_declaration = true,
                                eValueType declare_as = TYPE_STRING);
    // Writes every persisted setting (with non_default_only, PERSIST_NON_DEFAULT
    // ones only when their saved value differs from the default). The file is
    // replaced only once the whole new text is written; the number of
    // settings written, or 0 with the old file kept.
    uint32_t saveToFile(const std::string& filename, bool non_default_only);

    const ctrl_name_table_t& getNameTable() const { return mNameTable; }
    bool isProfiling() const { return mSettingsProfile; }

    // Where the profile takes its wall-clock seconds; null restores the
    // process timer. Lets tests give the profile a known runtime.
    typedef double (*clock_func_t)();
    static void setProfileClock(clock_func_t clock);

private:
    void setTyped(std::string_view name, eValueType type, const XeSD& value);
    // One entry of a settings file (loadFromFile).
    void loadEntry(const std::string& name, const XeSD& entry, const std::string& filename,
                   bool set_default_values, bool save_values);
    void writeSettingsProfile();

    ctrl_name_table_t mNameTable;
    bool mSettingsProfile = false;
};

// ---------------------------------------------------------------------------
// Cached settings.
//
// Code that reads a setting often holds an XeCachedControl<T>: it refers to
// the one XeControlCache<T> of that setting name, which keeps the value
// converted to T and is refreshed from the setting's commit signal. Reading
// a handle costs one pointer dereference: no look-up, no conversion.
//
// Caches are instantiated for bool, F32, S32, U32, std::string, XeVector3,
// XeVector3d (these may declare their setting), XeColor4 and XeSD (these
// bind only to an existing setting).

// The setting type that a cache of T declares when its setting is missing.
template <typename T>
struct XeControlCacheTraits
{
    static constexpr bool declarable = false;
};
template <>
struct XeControlCacheTraits<bool>
{
    static constexpr bool declarable = true;
    static constexpr eValueType type = TYPE_BOOLEAN;
};
template <>
struct XeControlCacheTraits<float>
{
    static constexpr bool declarable = true;
    static constexpr eValueType type = TYPE_F32;
};
template <>
struct XeControlCacheTraits<int32_t>
{
    static constexpr bool declarable = true;
    static constexpr eValueType type = TYPE_S32;
};
template <>
struct XeControlCacheTraits<uint32_t>
{
    static constexpr bool declarable = true;
    static constexpr eValueType type = TYPE_U32;
};
template <>
struct XeControlCacheTraits<std::string>
{
    static constexpr bool declarable = true;
    static constexpr eValueType type = TYPE_STRING;
};
template <>
struct XeControlCacheTraits<XeVector3>
{
    static constexpr bool declarable = true;
    static constexpr eValueType type = TYPE_VEC3;
};
template <>
struct XeControlCacheTraits<XeVector3d>
{
    static constexpr bool declarable = true;
    static constexpr eValueType type = TYPE_VEC3D;
};

// The value of one setting as T, shared by every handle of that name and
// type (one registry of caches per T, keyed by the setting's name). Lives
// as long as a handle refers to it.
template <typename T>
class XeControlCache : public XeRefCount, public XeInstanceTracker<XeControlCache<T>, std::string>
{
public:
    // Declares the setting, never to be saved, when the group lacks it.
    XeControlCache(XeControlGroup& group, const std::string& name, const T& default_value,
                   const std::string& comment)
        requires(XeControlCacheTraits<T>::declarable);
    // The setting must exist: a missing one is a fatal error.
    XeControlCache(XeControlGroup& group, const std::string& name);
    ~XeControlCache() override;

    const T& getValue() const { return mCachedValue; }

    // The commit slot: converts and keeps the committed value.
    bool onCommit(const XeSD& newvalue);

private:
    void attachToVariable(XeControlGroup& group, const std::string& name);

    T mCachedValue{};
    eValueType mType = static_cast<eValueType>(-1);
    boost::signals2::connection mConnection;
};

template <typename T>
class XeCachedControl
{
public:
    // Takes the cache of this name and T when there is one (the group,
    // default and comment are then ignored), else makes it.
    XeCachedControl(XeControlGroup& group, const std::string& name, const T& default_value,
                    const std::string& comment = "Declared In Code")
        requires(XeControlCacheTraits<T>::declarable);
    XeCachedControl(XeControlGroup& group, const std::string& name);

    const T& get() const { return mCachedControlPtr->getValue(); }
    const T& operator()() const { return get(); }
    operator const T&() const { return get(); }

private:
    XePointer<XeControlCache<T>> mCachedControlPtr;
};
