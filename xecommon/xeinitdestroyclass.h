#pragma once

// Class-wide set-up and tear-down that the application runs without knowing
// the classes: a class derives from XeInitClass<itself> and provides
// static void initClass(), or from XeDestroyClass<itself> and provides
// static void destroyClass(). Deriving is enough; the function joins its
// registry while the program's static objects are initialised:
//
//   class XeFooCache : public XeInitClass<XeFooCache>, public XeDestroyClass<XeFooCache>
//   {
//   public:
//       static void initClass();    // after settings and directories exist
//       static void destroyClass(); // when the viewer disconnects
//   };
//
// The application fires XeInitClassList once during its initialisation and
// XeDestroyClassList once when it disconnects.

#include "xesingleton.h"

#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

// Named callbacks, called in the order they were added.
class XeCallbackRegistry
{
public:
    using callback_t = std::function<void()>;

    void addCallback(const std::string& name, const callback_t& callback);

    // Calls every callback in order, each after the info record
    // "calling <name>()" (tag "XeInitDestroyClass"). An empty callback throws
    // std::bad_function_call; whatever a callback throws ends the pass and
    // reaches the caller. The callbacks stay registered.
    void fireCallbacks() const;

private:
    std::vector<std::pair<std::string, callback_t>> mCallbacks;
};

class XeInitClassList : public XeCallbackRegistry, public XeSingleton<XeInitClassList>
{
    friend class XeSingleton<XeInitClassList>;
    XeInitClassList() = default;
    void mustDeclareAsSingleton() override {}
};

class XeDestroyClassList : public XeCallbackRegistry, public XeSingleton<XeDestroyClassList>
{
    friend class XeSingleton<XeDestroyClassList>;
    XeDestroyClassList() = default;
    void mustDeclareAsSingleton() override {}
};

namespace XeInitDestroyClassPrivate
{
// The readable name of a class, for the registry entries.
std::string className(const std::type_info& type);

// Naming a static member's address in a member type instantiates the
// member's definition together with the class, so deriving registers even
// when no object of the derived class is ever made.
template <const bool*>
struct Instantiate
{
};
} // namespace XeInitDestroyClassPrivate

template <typename T>
class XeInitClass
{
protected:
    XeInitClass() = default;

private:
    static bool registerCallback()
    {
        XeInitClassList::getInstance()->addCallback(
            XeInitDestroyClassPrivate::className(typeid(T)) + "::initClass", &T::initClass);
        return true;
    }

    static inline const bool sRegistered = registerCallback();
    using registered_t = XeInitDestroyClassPrivate::Instantiate<&sRegistered>;
};

template <typename T>
class XeDestroyClass
{
protected:
    XeDestroyClass() = default;

private:
    static bool registerCallback()
    {
        XeDestroyClassList::getInstance()->addCallback(
            XeInitDestroyClassPrivate::className(typeid(T)) + "::destroyClass", &T::destroyClass);
        return true;
    }

    static inline const bool sRegistered = registerCallback();
    using registered_t = XeInitDestroyClassPrivate::Instantiate<&sRegistered>;
};
