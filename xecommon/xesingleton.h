#pragma once

// Singletons: classes with exactly one instance, created lazily on first use,
// always on the main thread, and deleted at shutdown in dependency order.
//
// A singleton class derives from XeSingleton of itself, lets the template
// construct it and overrides mustDeclareAsSingleton:
//
//   class XeFooManager : public XeSingleton<XeFooManager>
//   {
//       friend class XeSingleton<XeFooManager>;
//       XeFooManager();
//       void mustDeclareAsSingleton() override {}
//       void initSingleton() override; // optional: may fetch other singletons
//   };
//
//   XeFooManager::getInstance()->doSomething();
//
// Whatever a singleton fetches while it is being constructed or initialised
// becomes one of its dependencies: deleteAllSingletons() deletes it before
// them. A constructor must not fetch its own class (that is fatal); an
// initSingleton() may.
//
// XeParamSingleton is never created implicitly: initParamSingleton(args...)
// creates it once, and getInstance() only returns it.

#include "xeerror.h"
#include "xelockstatic.h"
#include "xemainthread.h"
#include "xemainthreadtask.h"

#include <boost/fiber/fss.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

class XeSingletonBase
{
public:
    // Life state of one singleton class.
    enum InitState
    {
        Uninitialized = 0, // no instance yet
        Queued,            // a secondary thread asked the main thread to create it
        Constructing,      // the constructor is running
        Initializing,      // initSingleton() is running
        Initialized,       // ready
        Deleted            // deleted, or its construction failed
    };

    // One piece of a log text: a text, or a type whose readable name is only
    // worked out when the record is actually written.
    class LogPart
    {
    public:
        LogPart(const char* text) : mText(text) {}
        LogPart(std::string_view text) : mText(text) {}
        LogPart(const std::string& text) : mText(text) {}
        LogPart(const std::type_info& type) : mType(&type) {}
        void write(std::ostream& out) const;

    private:
        std::string_view mText;
        const std::type_info* mType = nullptr;
    };

    class MasterList;

    XeSingletonBase(const XeSingletonBase&) = delete;
    XeSingletonBase& operator=(const XeSingletonBase&) = delete;

    // Deletes every live singleton, each before the singletons it depends on,
    // and the master list last. Called once at shutdown.
    static void deleteAllSingletons();
    // Every live singleton in delete order, the master list last. Throws
    // XeDependenciesBase::Cycle when the recorded dependencies form a cycle.
    static std::vector<XeSingletonBase*> sortByDependencies();

    // Runs cleanupSingleton(); what it throws is logged, never passed on.
    void cleanup_();

    static void addToMasterList(XeSingletonBase* singleton);
    static void removeFromMasterList(XeSingletonBase* singleton);

    // The running fiber's stack of singletons under construction.
    static void pushInitializing(XeSingletonBase* singleton, const char* rawTypeName);
    static void popInitializing(XeSingletonBase* singleton);
    static std::size_t countInitializing();
    static void resetInitializing(std::size_t size);

    // Records that the singleton under construction on the running fiber
    // depends on the requested one (or reports a circularity).
    static void recordDependency(XeSingletonBase* requested);

    static std::string demangle(const char* rawTypeName);

    // One record each, tag "XeSingleton", the parts joined without separators.
    // An error record ends the program.
    static void logdebugs(std::initializer_list<LogPart> parts);
    static void loginfos(std::initializer_list<LogPart> parts);
    static void logwarns(std::initializer_list<LogPart> parts);
    [[noreturn]] static void logerrs(std::initializer_list<LogPart> parts);

    template <typename... PARTS>
    static void logdebugs(const PARTS&... parts)
    {
        logdebugs({LogPart(parts)...});
    }
    template <typename... PARTS>
    static void loginfos(const PARTS&... parts)
    {
        loginfos({LogPart(parts)...});
    }
    template <typename... PARTS>
    static void logwarns(const PARTS&... parts)
    {
        logwarns({LogPart(parts)...});
    }
    template <typename... PARTS>
    [[noreturn]] static void logerrs(const PARTS&... parts)
    {
        logerrs({LogPart(parts)...});
    }

    // The singletons this one fetched while it was being constructed or
    // initialised.
    const std::unordered_set<XeSingletonBase*>& getDependencies() const { return mDependencies; }

protected:
    // With a type name, the new singleton goes on the running fiber's
    // initialising stack; the master list passes none.
    explicit XeSingletonBase(const char* rawTypeName);
    virtual ~XeSingletonBase();

    // Called once after construction, and once before deletion.
    virtual void initSingleton() {}
    virtual void cleanupSingleton() {}

    // Deletes the instance of this singleton's class.
    void (*mDeleteSingleton)() = nullptr;

private:
    std::unordered_set<XeSingletonBase*> mDependencies;
};

template <typename T>
class XeSingleton : public XeSingletonBase
{
public:
    // The instance, created on first use. From a secondary thread the
    // creation runs on the main thread while the caller waits.
    static T* getInstance()
    {
        LockStatic lock;
        switch (lock->mState)
        {
        case Constructing:
            logerrs("Tried to access singleton ", typeid(T), " from singleton constructor!");
        case Initializing:
        case Initialized:
            break;
        case Deleted:
            logwarns("Trying to access deleted singleton ", typeid(T), " -- creating new instance");
            [[fallthrough]];
        case Uninitialized:
        case Queued:
            if (!is_main_thread())
            {
                lock->mState = Queued;
                lock.unlock();
                return getInstanceFromMainThread();
            }
            buildInstance(lock);
            break;
        }
        T* instance = lock->mInstancePtr;
        if constexpr (!sIsMasterList)
        {
            recordDependency(instance);
        }
        return instance;
    }

    // True once initSingleton() has returned; never creates the instance.
    static bool isInitialized()
    {
        LockStatic lock;
        return lock->mState == Initialized;
    }

    // True once the instance has been deleted (or failed to build) and no
    // new one made; never creates the instance. Lets code that runs during
    // shutdown skip a singleton instead of bringing it back.
    static bool wasDeleted()
    {
        LockStatic lock;
        return lock->mState == Deleted;
    }

    // Cleans up and deletes the instance, if there is one.
    static void deleteSingleton()
    {
        LockStatic lock;
        if (T* instance = lock->mInstancePtr)
        {
            instance->cleanup_();
            delete instance; // the destructor takes the lock again
        }
    }

protected:
    XeSingleton() : XeSingletonBase(sIsMasterList ? nullptr : typeid(T).name())
    {
        mDeleteSingleton = &T::deleteSingleton;
        if constexpr (!sIsMasterList)
        {
            addToMasterList(this);
        }
    }

    ~XeSingleton() override
    {
        LockStatic lock;
        lock->mInstancePtr = nullptr;
        lock->mState = Deleted;
        if constexpr (!sIsMasterList)
        {
            removeFromMasterList(this);
        }
    }

    // Every singleton class overrides this with an empty body; a class that
    // does not cannot be instantiated.
    virtual void mustDeclareAsSingleton() = 0;

    // The state of one singleton class. Never destroyed at exit: code that
    // runs during exit may still ask for a singleton.
    struct SingletonState
    {
        static constexpr bool sDestroyAtExit = false;
        std::recursive_mutex mMutex;
        InitState mState = Uninitialized;
        T* mInstancePtr = nullptr;
    };
    using LockStatic = xethread::LockStatic<SingletonState>;

    static constexpr bool sIsMasterList = std::is_same_v<T, XeSingletonBase::MasterList>;

    // The construction protocol, on the main thread with the class's lock
    // held. Leaves the instance Initialized or throws what the constructor or
    // initSingleton() threw, with the instance gone and the initialising
    // stack as it was.
    template <typename... ARGS>
    static void buildInstance(LockStatic& lock, ARGS&&... args)
    {
        const std::size_t stackSize = sIsMasterList ? 0 : countInitializing();
        lock->mState = Constructing;
        T* instance = nullptr;
        try
        {
            instance = new T(std::forward<ARGS>(args)...);
        }
        catch (...)
        {
            // Whatever was thrown, the half-built object is gone: its stack
            // entry must go too, or a later dependency would be recorded in
            // freed memory.
            if constexpr (!sIsMasterList)
            {
                resetInitializing(stackSize);
            }
            warnAboutException("Error constructing ", typeid(T), ": ");
            lock->mState = Deleted;
            throw;
        }
        lock->mInstancePtr = instance;
        lock->mState = Initializing;
        try
        {
            // Through the base: T may override it privately.
            static_cast<XeSingleton*>(instance)->initSingleton();
        }
        catch (...)
        {
            if constexpr (!sIsMasterList)
            {
                popInitializing(instance);
            }
            warnAboutException("Error in ", typeid(T), "::initSingleton(): ");
            deleteSingleton();
            throw;
        }
        lock->mState = Initialized;
        if constexpr (!sIsMasterList)
        {
            popInitializing(instance);
        }
    }

private:
    static T* getInstanceFromMainThread()
    {
        loginfos(typeid(T), "::getInstance() dispatching to main thread");
        T* instance = XeMainThreadTask::runOnMainThread([] {
            loginfos(typeid(T), "::getInstance() on main thread");
            return getInstance();
        });
        if constexpr (!sIsMasterList)
        {
            recordDependency(instance);
        }
        loginfos(typeid(T), "::getInstance() returning on requesting thread");
        return instance;
    }

    // Inside a catch block: the warning for a standard exception, with its
    // text. Other exceptions pass on without a record.
    static void warnAboutException(const char* prefix, const std::type_info& type, const char* suffix)
    {
        try
        {
            throw;
        }
        catch (const std::exception& err)
        {
            logwarns(prefix, type, suffix, err.what());
        }
        catch (...)
        {
        }
    }
};

// The list of every live singleton and the initialising stacks of all fibers.
// It is a singleton itself, but never on a stack, never in its own list and
// without dependencies; deleteAllSingletons() deletes it last.
class XeSingletonBase::MasterList : public XeSingleton<XeSingletonBase::MasterList>
{
    friend class XeSingleton<XeSingletonBase::MasterList>;

public:
    using list_t = std::vector<XeSingletonBase*>;

    // Holds the master list's mutex for its lifetime.
    class Guard
    {
    public:
        Guard();
        MasterList* operator->() const { return mMaster; }
        MasterList* get() const { return mMaster; }

    private:
        MasterList* mMaster;
        std::unique_lock<std::recursive_mutex> mLock;
    };

    // A Guard that also holds the running fiber's initialising stack (an
    // empty one is made when the fiber has none). The top is the back.
    class LockedInitializing : public Guard
    {
    public:
        LockedInitializing();
        // Throws XeException once cleanup_initializing() has run.
        list_t& get();
        // Deletes the running fiber's stack.
        void cleanup_initializing();
        // Debug record: the verb, the type's name and the stack, top first.
        void log(const char* verb, const char* rawTypeName);

    private:
        list_t* mList;
    };

    // One initialising stack per fiber, and one for each thread's main
    // context, each released when its fiber or thread ends. Boost.Fiber
    // never releases the data of a thread's main context, so those stacks
    // live in a thread-local slot instead, tagged with the master list they
    // belong to.
    class InitializingStacks
    {
    public:
        InitializingStacks();
        // Deletes the running fiber's stack; the others go with their fibers.
        ~InitializingStacks();
        InitializingStacks(const InitializingStacks&) = delete;
        InitializingStacks& operator=(const InitializingStacks&) = delete;

        // The running fiber's stack, or null.
        list_t* get() const;
        // Replaces (and deletes) the running fiber's stack.
        void reset(list_t* stack);

    private:
        boost::fibers::fiber_specific_ptr<list_t> mFiberStacks;
        std::uint64_t mGeneration;
    };

    std::recursive_mutex mMutex;
    list_t mSingletons; // creation order
    InitializingStacks mInitializingStacks;

private:
    MasterList();
    ~MasterList() override;
    void mustDeclareAsSingleton() override {}
};

template <typename T>
class XeParamSingleton : public XeSingleton<T>
{
    using super = XeSingleton<T>;
    using LockStatic = typename super::LockStatic;

public:
    // Creates the instance from the arguments, once. From a secondary thread
    // the creation runs on the main thread while the caller waits.
    template <typename... ARGS>
    static T* initParamSingleton(ARGS&&... args)
    {
        return initParamSingleton_(std::forward<ARGS>(args)...);
    }

    // The instance made by initParamSingleton; any other state is fatal.
    static T* getInstance()
    {
        LockStatic lock;
        switch (lock->mState)
        {
        case XeSingletonBase::Uninitialized:
        case XeSingletonBase::Queued:
            XeSingletonBase::logerrs("Uninitialized param singleton ", typeid(T));
        case XeSingletonBase::Constructing:
            XeSingletonBase::logerrs("Tried to access param singleton ", typeid(T), " from singleton constructor!");
        case XeSingletonBase::Initializing:
        case XeSingletonBase::Initialized:
            XeSingletonBase::recordDependency(lock->mInstancePtr);
            return lock->mInstancePtr;
        case XeSingletonBase::Deleted:
            break;
        }
        XeSingletonBase::logerrs("Trying to access deleted param singleton ", typeid(T));
    }

private:
    template <typename... ARGS>
    static T* initParamSingleton_(ARGS&&... args)
    {
        LockStatic lock;
        if (lock->mState != XeSingletonBase::Uninitialized && lock->mState != XeSingletonBase::Queued)
        {
            XeSingletonBase::logerrs("Tried to initialize singleton ", typeid(T), " twice!");
        }
        if (is_main_thread())
        {
            XeSingletonBase::logdebugs(typeid(T), "::initParamSingleton()");
            super::buildInstance(lock, std::forward<ARGS>(args)...);
            return lock->mInstancePtr;
        }
        lock->mState = XeSingletonBase::Queued;
        lock.unlock();
        XeSingletonBase::loginfos(typeid(T), "::initParamSingleton() dispatching to main thread");
        // The arguments are the caller's, who waits until the main thread is
        // done with them.
        T* instance = XeMainThreadTask::runOnMainThread([&]() {
            XeSingletonBase::loginfos(typeid(T), "::initParamSingleton() on main thread");
            return initParamSingleton_(std::forward<ARGS>(args)...);
        });
        XeSingletonBase::loginfos(typeid(T), "::initParamSingleton() returning on requesting thread");
        return instance;
    }
};
