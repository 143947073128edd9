#pragma once

// A class with one instance that its owner creates and deletes explicitly, at
// points of its choosing (a render thread object created when the renderer
// starts and deleted when it stops). Unlike XeSingleton nothing is created on
// demand, nothing is locked and no shutdown order is kept: the owner is
// responsible for all of it.
//
//   class XeFooThread : public XeSimpleton<XeFooThread> { ... };
//   XeFooThread::createInstance(args...);
//   XeFooThread::getInstance()->run();   // null before creation and after deletion
//   XeFooThread::deleteSingleton();

#include "xeerror.h"

#include <boost/core/demangle.hpp>

#include <typeinfo>
#include <utility>

template <class T>
class XeSimpleton
{
public:
    XeSimpleton(const XeSimpleton&) = delete;
    XeSimpleton& operator=(const XeSimpleton&) = delete;

    // Creating a second instance while one lives is a programming error and
    // ends the program.
    template <typename... ARGS>
    static T* createInstance(ARGS&&... args)
    {
        if (sInstance)
        {
            XE_ERRS("XeSimpleton") << "Tried to create singleton " << boost::core::demangle(typeid(T).name())
                                   << " twice!";
        }
        sInstance = new T(std::forward<ARGS>(args)...);
        return sInstance;
    }

    static T* getInstance() { return sInstance; }
    static bool instanceExists() { return sInstance != nullptr; }

    static void deleteSingleton()
    {
        delete sInstance;
        sInstance = nullptr;
    }

protected:
    XeSimpleton() = default;
    virtual ~XeSimpleton() = default;

private:
    static inline T* sInstance = nullptr;
};
