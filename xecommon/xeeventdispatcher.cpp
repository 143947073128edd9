#include "xeeventdispatcher.h"

#include "xeerror.h"
#include "xesdutil.h"

#include <iomanip>
#include <typeinfo>

XeEventDispatcher::XeEventDispatcher(const std::string& desc, const std::string& key)
    : mDesc(desc), mKey(key), mArgskey("args")
{
}

// mState's destructor drops the running coroutine's state of this dispatcher.
XeEventDispatcher::~XeEventDispatcher() = default;

void XeEventDispatcher::addEntry(const std::string& name, const std::string& desc, Callable func,
                                 const XeSD& required)
{
    // emplace leaves an existing registration in force.
    if (mDispatch.find(name) == mDispatch.end())
    {
        mDispatch.emplace(name, std::make_unique<XeSDDispatchEntry>(this, desc, std::move(func), required));
    }
}

XeSD XeEventDispatcher::invoke(const std::string& key, const std::string& name, const XeSD& event) const
{
    if (name.empty())
    {
        if (!key.empty())
        {
            callFail<DispatchError>("no ", key);
        }
        callFail<DispatchError>("attempting to call with no name");
    }
    auto found = mDispatch.find(name);
    if (found == mDispatch.end())
    {
        // Quoted with embedded quotes and backslashes escaped, so that the
        // name reads unambiguously whatever it holds.
        if (!key.empty())
        {
            callFail<DispatchMissing>("bad ", key, " value ", std::quoted(name));
        }
        callFail<DispatchMissing>(std::quoted(name), " not found");
    }
    if (!key.empty())
    {
        SetState transient(this, "[", key, "=", name, "]");
        return found->second->call("", event, true, mArgskey);
    }
    SetState transient(this, "[", name, "]");
    return found->second->call("", event, false, mArgskey);
}

XeSD XeEventDispatcher::operator()(const XeSD& event) const
{
    return invoke(mKey, event.at(mKey).toString(), event);
}

XeSD XeEventDispatcher::operator()(const std::string& name, const XeSD& event) const
{
    return invoke("", name, event);
}

bool XeEventDispatcher::tryCall(const XeSD& event) const
{
    try
    {
        (*this)(event);
        return true;
    }
    catch (const DispatchMissing&)
    {
        return false;
    }
}

XeSD XeEventDispatcher::getMetadata(const std::string& name) const
{
    auto found = mDispatch.find(name);
    if (found == mDispatch.end())
    {
        return XeSD();
    }
    XeSD meta = found->second->addMetadata();
    meta["name"] = name;
    meta["desc"] = found->second->getDesc();
    return meta;
}

std::string XeEventDispatcher::getState() const
{
    const std::string* state = mState.get();
    return state ? *state : std::string();
}

void XeEventDispatcher::logFailure(const std::string& message)
{
    XE_WARNS("XeEventDispatcher") << message;
}

std::ostream& operator<<(std::ostream& out, const XeEventDispatcher& self)
{
    return out << XeError::Log::demangle(typeid(self).name()) << '(' << self.mDesc << ')' << self.getState();
}

void XeEventDispatcher::SetState::set(const std::string& state)
{
    if (mSelf->mState.get())
    {
        return;
    }
    mSelf->mState.reset(state.empty() ? nullptr : new std::string(state));
    mSet = true;
}

XeEventDispatcher::SetState::~SetState()
{
    if (mSet)
    {
        mSelf->mState.reset(nullptr);
    }
}

XeSD XeEventDispatcher::XeSDDispatchEntry::call(const std::string& desc, const XeSD& event, bool /*fromKey*/,
                                                const std::string& /*argskey*/) const
{
    const std::string mismatch = xesd_matches(mRequired, event);
    if (!mismatch.empty())
    {
        mParent->callFail<DispatchError>(desc, ": bad request: ", mismatch);
    }
    return mFunc(event);
}

XeSD XeEventDispatcher::XeSDDispatchEntry::addMetadata() const
{
    XeSD meta = XeSD::newMap();
    meta["required"] = mRequired;
    return meta;
}
