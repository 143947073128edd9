#include "xeinitdestroyclass.h"

#include "xeerror.h"

#include <cstddef>

void XeCallbackRegistry::addCallback(const std::string& name, const callback_t& callback)
{
    mCallbacks.emplace_back(name, callback);
}

void XeCallbackRegistry::fireCallbacks() const
{
    // By index, with copies: a callback may register further callbacks,
    // which moves the entries.
    for (std::size_t index = 0; index < mCallbacks.size(); ++index)
    {
        const std::string name = mCallbacks[index].first;
        const callback_t callback = mCallbacks[index].second;
        XE_INFOS("XeInitDestroyClass") << "calling " << name << "()";
        callback(); // an empty one throws std::bad_function_call
    }
}

std::string XeInitDestroyClassPrivate::className(const std::type_info& type)
{
    return XeError::Log::demangle(type.name());
}
