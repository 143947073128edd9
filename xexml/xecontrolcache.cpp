// Cached settings: one converted copy of a setting's value per (type, name),
// kept current by the setting's commit signal.

#include "xecontrol.h"

#include "xecolor4.h"
#include "xeerror.h"
#include "xevector3.h"
#include "xevector3d.h"

namespace
{
// The XeSD form in which a default is declared.
template <typename T>
XeSD defaultToSD(const T& value)
{
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>)
    {
        return XeSD(value);
    }
    else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>)
    {
        return XeSD(static_cast<XeSD::Integer>(value)); // a U32 keeps its bits
    }
    else if constexpr (std::is_same_v<T, float>)
    {
        return XeSD(static_cast<XeSD::Real>(value));
    }
    else
    {
        return value.getValue();
    }
}
} // namespace

template <typename T>
XeControlCache<T>::XeControlCache(XeControlGroup& group, const std::string& name, const T& default_value,
                                  const std::string& comment)
    requires(XeControlCacheTraits<T>::declarable)
    : XeInstanceTracker<XeControlCache<T>, std::string>(name)
{
    // The constraint already keeps callers away for other types; the body is
    // guarded as well because clang 14 compiles constrained members in the
    // explicit instantiations below even when the constraint fails.
    if constexpr (XeControlCacheTraits<T>::declarable)
    {
        if (!group.controlExists(name))
        {
            // Settings first known from code are never written to a file.
            group.declareControl(name, XeControlCacheTraits<T>::type, defaultToSD(default_value), comment,
                                 SANITY_TYPE_NONE, XeSD(), std::string(), XeControlVariable::PERSIST_NEVER,
                                 true, false);
        }
        attachToVariable(group, name);
    }
}

template <typename T>
XeControlCache<T>::XeControlCache(XeControlGroup& group, const std::string& name)
    : XeInstanceTracker<XeControlCache<T>, std::string>(name)
{
    if (!group.controlExists(name))
    {
        XE_ERRS() << "Control named " << name << " not found.";
    }
    attachToVariable(group, name);
}

template <typename T>
XeControlCache<T>::~XeControlCache()
{
    // Harmless when the variable, and its signal, went first.
    mConnection.disconnect();
}

template <typename T>
void XeControlCache<T>::attachToVariable(XeControlGroup& group, const std::string& name)
{
    XeControlVariablePtr control = group.getControl(name);
    if (!control)
    {
        return;
    }
    mType = control->type();
    mCachedValue = convert_from_xesd<T>(control->getValue(), mType, name);
    // Group 0 runs before the slots connected without a group, so ordinary
    // listeners already read the new value through their handles.
    mConnection = control->getCommitSignal()->connect(
        0, [this](XeControlVariable*, const XeSD& newvalue, const XeSD&) { onCommit(newvalue); },
        boost::signals2::at_back);
}

template <typename T>
bool XeControlCache<T>::onCommit(const XeSD& newvalue)
{
    mCachedValue = convert_from_xesd<T>(newvalue, mType, std::string_view());
    return true;
}

template <typename T>
XeCachedControl<T>::XeCachedControl(XeControlGroup& group, const std::string& name, const T& default_value,
                                    const std::string& comment)
    requires(XeControlCacheTraits<T>::declarable)
{
    // Guarded for clang 14, as XeControlCache's declaring constructor is.
    if constexpr (XeControlCacheTraits<T>::declarable)
    {
        typename XeControlCache<T>::ptr_t existing = XeControlCache<T>::getInstance(name);
        mCachedControlPtr =
            existing ? existing.get() : new XeControlCache<T>(group, name, default_value, comment);
    }
}

template <typename T>
XeCachedControl<T>::XeCachedControl(XeControlGroup& group, const std::string& name)
{
    typename XeControlCache<T>::ptr_t existing = XeControlCache<T>::getInstance(name);
    mCachedControlPtr = existing ? existing.get() : new XeControlCache<T>(group, name);
}

template class XeControlCache<bool>;
template class XeControlCache<float>;
template class XeControlCache<int32_t>;
template class XeControlCache<uint32_t>;
template class XeControlCache<std::string>;
template class XeControlCache<XeVector3>;
template class XeControlCache<XeVector3d>;
template class XeControlCache<XeColor4>;
template class XeControlCache<XeSD>;

template class XeCachedControl<bool>;
template class XeCachedControl<float>;
template class XeCachedControl<int32_t>;
template class XeCachedControl<uint32_t>;
template class XeCachedControl<std::string>;
template class XeCachedControl<XeVector3>;
template class XeCachedControl<XeVector3d>;
template class XeCachedControl<XeColor4>;
template class XeCachedControl<XeSD>;
