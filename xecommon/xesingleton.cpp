#include "xesingleton.h"

#include "xedependencies.h"
#include "xeexception.h"

#include <boost/fiber/context.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>

namespace
{
std::string joinParts(std::initializer_list<XeSingletonBase::LogPart> parts)
{
    std::ostringstream out;
    for (const XeSingletonBase::LogPart& part : parts)
    {
        part.write(out);
    }
    return out.str();
}

// The readable name of a singleton's dynamic class.
std::string className(const XeSingletonBase* singleton)
{
    return XeSingletonBase::demangle(typeid(*singleton).name());
}
} // namespace

void XeSingletonBase::LogPart::write(std::ostream& out) const
{
    if (mType)
    {
        out << demangle(mType->name());
    }
    else
    {
        out << mText;
    }
}

// ---------------------------------------------------------------------------
// Master list

namespace
{
// The stack of a thread's main context, and the master list it belongs to.
// Set when the thread's stack is destroyed at thread or process exit; a plain
// flag, so it can still be read by static destructors that run later.
thread_local bool tMainContextStackGone = false;
struct MainContextStack
{
    ~MainContextStack() { tMainContextStackGone = true; }
    std::uint64_t mGeneration = 0;
    std::unique_ptr<XeSingletonBase::MasterList::list_t> mStack;
};
thread_local MainContextStack tMainContextStack;
std::atomic<std::uint64_t> sStackGenerations{0};

bool onMainContext()
{
    // After the thread's fiber machinery is torn down at exit (static
    // destructors run then) there is no active context: only the thread's
    // own, main, context is left to run code.
    const boost::fibers::context* active = boost::fibers::context::active();
    return !active || active->is_context(boost::fibers::type::main_context);
}
} // namespace

// A master list made after the last one was deleted must not find the old
// one's stacks, even at the same address: hence the generation.
XeSingletonBase::MasterList::InitializingStacks::InitializingStacks() : mGeneration(++sStackGenerations) {}

XeSingletonBase::MasterList::InitializingStacks::~InitializingStacks()
{
    if (onMainContext() && tMainContextStack.mGeneration == mGeneration)
    {
        tMainContextStack.mStack.reset();
    }
    // mFiberStacks releases the running fiber's own entry.
}

XeSingletonBase::MasterList::list_t* XeSingletonBase::MasterList::InitializingStacks::get() const
{
    if (onMainContext())
    {
        return tMainContextStack.mGeneration == mGeneration ? tMainContextStack.mStack.get() : nullptr;
    }
    return mFiberStacks.get();
}

void XeSingletonBase::MasterList::InitializingStacks::reset(list_t* stack)
{
    if (onMainContext())
    {
        tMainContextStack.mStack.reset(stack);
        tMainContextStack.mGeneration = mGeneration;
        return;
    }
    mFiberStacks.reset(stack);
}

XeSingletonBase::MasterList::MasterList() = default;

XeSingletonBase::MasterList::~MasterList() = default;

XeSingletonBase::MasterList::Guard::Guard() : mMaster(MasterList::getInstance()), mLock(mMaster->mMutex) {}

XeSingletonBase::MasterList::LockedInitializing::LockedInitializing()
    : mList(Guard::get()->mInitializingStacks.get())
{
    if (!mList)
    {
        mList = new list_t;
        Guard::get()->mInitializingStacks.reset(mList);
    }
}

XeSingletonBase::MasterList::list_t& XeSingletonBase::MasterList::LockedInitializing::get()
{
    if (!mList)
    {
        XE_THROW(XeException("Trying to use LockedInitializing after cleanup_initializing()"));
    }
    return *mList;
}

void XeSingletonBase::MasterList::LockedInitializing::cleanup_initializing()
{
    Guard::get()->mInitializingStacks.reset(nullptr);
    mList = nullptr;
}

void XeSingletonBase::MasterList::LockedInitializing::log(const char* verb, const char* rawTypeName)
{
    XE_DEBUGS("XeSingleton") << [&]
    {
        std::string text = std::string(verb) + " " + demangle(rawTypeName) + ";";
        if (mList)
        {
            for (auto it = mList->rbegin(); it != mList->rend(); ++it)
            {
                text += " " + className(*it);
            }
        }
        return text;
    }();
}

// ---------------------------------------------------------------------------
// Base

XeSingletonBase::XeSingletonBase(const char* rawTypeName)
{
    if (rawTypeName)
    {
        pushInitializing(this, rawTypeName);
    }
}

XeSingletonBase::~XeSingletonBase() = default;

void XeSingletonBase::addToMasterList(XeSingletonBase* singleton)
{
    MasterList::Guard guard;
    guard->mSingletons.push_back(singleton);
}

void XeSingletonBase::removeFromMasterList(XeSingletonBase* singleton)
{
    MasterList::Guard guard;
    auto& singletons = guard->mSingletons;
    singletons.erase(std::remove(singletons.begin(), singletons.end(), singleton), singletons.end());
}

void XeSingletonBase::pushInitializing(XeSingletonBase* singleton, const char* rawTypeName)
{
    MasterList::LockedInitializing locked;
    locked.log("Pushing", rawTypeName);
    locked.get().push_back(singleton);
}

void XeSingletonBase::popInitializing(XeSingletonBase* singleton)
{
    MasterList::LockedInitializing locked;
    MasterList::list_t& stack = locked.get();
    if (stack.empty())
    {
        logerrs("Underflow in stack of currently-initializing XeSingletons at ", typeid(*singleton),
                "::getInstance()");
    }
    XeSingletonBase* top = stack.back();
    stack.pop_back();
    if (stack.empty())
    {
        locked.cleanup_initializing();
    }
    if (top != singleton)
    {
        logerrs("Push/pop mismatch in stack of currently-initializing XeSingletons: ", typeid(*singleton),
                "::getInstance() trying to pop ", typeid(*top));
    }
    locked.log("Popping", typeid(*top).name());
}

std::size_t XeSingletonBase::countInitializing()
{
    MasterList::LockedInitializing locked;
    return locked.get().size();
}

void XeSingletonBase::resetInitializing(std::size_t size)
{
    MasterList::LockedInitializing locked;
    MasterList::list_t& stack = locked.get();
    while (stack.size() > size)
    {
        stack.pop_back();
    }
    if (stack.empty())
    {
        locked.cleanup_initializing();
    }
}

void XeSingletonBase::recordDependency(XeSingletonBase* requested)
{
    if (tMainContextStackGone && onMainContext())
    {
        return; // exit: no singleton is under construction any more
    }
    MasterList::LockedInitializing locked;
    MasterList::list_t& stack = locked.get();
    if (stack.empty())
    {
        return; // ordinary code, not a singleton under construction
    }
    auto found = std::find(stack.begin(), stack.end(), requested);
    if (found != stack.end())
    {
        // The requested singleton is still being built further down: a
        // circularity, allowed but never recorded as a dependency.
        const bool self = (found + 1 == stack.end());
        std::string chain;
        for (auto it = found; it != stack.end(); ++it)
        {
            chain += className(*it) + " -> ";
        }
        if (self)
        {
            logdebugs("XeSingleton circularity: ", chain, typeid(*requested));
        }
        else
        {
            logwarns("XeSingleton circularity: ", chain, typeid(*requested));
        }
        return;
    }
    XeSingletonBase* top = stack.back();
    if (top->mDependencies.insert(requested).second)
    {
        logdebugs(typeid(*top), " depends on ", typeid(*requested));
    }
}

void XeSingletonBase::cleanup_()
{
    logdebugs("calling ", typeid(*this), "::cleanupSingleton()");
    try
    {
        cleanupSingleton();
    }
    catch (...)
    {
        reportUnhandledException(__FILE__, __LINE__, "XeSingletonBase::cleanup_",
                                 className(this) + "::cleanupSingleton()");
    }
}

std::vector<XeSingletonBase*> XeSingletonBase::sortByDependencies()
{
    XeDependencies<XeSingletonBase*, XeDependenciesEmpty> dependencies;
    MasterList::Guard guard;
    for (XeSingletonBase* singleton : guard->mSingletons)
    {
        // Deleted before everything it depends on.
        dependencies.add(singleton, XeDependenciesEmpty(), {},
                         {singleton->mDependencies.begin(), singleton->mDependencies.end()});
    }
    std::vector<XeSingletonBase*> order;
    order.reserve(guard->mSingletons.size() + 1);
    for (const auto& entry : dependencies.sort())
    {
        order.push_back(entry.first);
    }
    order.push_back(guard.get());
    return order;
}

void XeSingletonBase::deleteAllSingletons()
{
    for (XeSingletonBase* singleton : sortByDependencies())
    {
        // The type outlives the object, so the name can still be told after
        // the deletion.
        const std::type_info& type = typeid(*singleton);
        try
        {
            if (!singleton->mDeleteSingleton)
            {
                logwarns(type, "::mDeleteSingleton not initialized!");
            }
            else
            {
                logdebugs("calling ", type, "::deleteSingleton()");
                singleton->mDeleteSingleton();
            }
        }
        catch (const std::exception& err)
        {
            logwarns("Exception in ", type, "::deleteSingleton(): ", err.what());
        }
        catch (...)
        {
            logwarns("Unknown exception in ", type, "::deleteSingleton()");
        }
    }
}

std::string XeSingletonBase::demangle(const char* rawTypeName)
{
    return XeError::Log::demangle(rawTypeName);
}

// One statement per level, each its own call site, so that log rules can
// pick them by function name.
void XeSingletonBase::logdebugs(std::initializer_list<LogPart> parts)
{
    XE_DEBUGS("XeSingleton") << joinParts(parts);
}

void XeSingletonBase::loginfos(std::initializer_list<LogPart> parts)
{
    XE_INFOS("XeSingleton") << joinParts(parts);
}

void XeSingletonBase::logwarns(std::initializer_list<LogPart> parts)
{
    XE_WARNS("XeSingleton") << joinParts(parts);
}

void XeSingletonBase::logerrs(std::initializer_list<LogPart> parts)
{
    XE_ERRS("XeSingleton") << joinParts(parts);
}
