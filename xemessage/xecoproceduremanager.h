#pragma once

// Named pools of main-thread coroutines that run queued HTTP procedures.
//
// Each kind of service work ("Upload", "AIS", ...) has a pool with a fixed
// number of coroutines; callers queue a procedure by pool name and a free
// coroutine runs it with its own HTTP coroutine adapter. Work beyond the
// pool's size waits in arrival order. A pool's queue closes when the
// application leaves the "running" state, when the pool is closed by name or
// when the manager goes away; work queued after that is discarded.
//
//   XeCoprocedureManager::getInstance()->enqueueCoprocedure("Upload", "upload",
//       [](XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t& adapter, const XeUUID& id) { ... });

#include "xecorehttputil.h"

#include "xeevents.h"
#include "xesingleton.h"
#include "xeuuid.h"

#include <boost/fiber/buffered_channel.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class XeCoprocedurePool;

class XeCoprocedureManager : public XeSingleton<XeCoprocedureManager>
{
    friend class XeSingleton<XeCoprocedureManager>;

public:
    typedef std::function<void(XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t&, const XeUUID& id)> CoProcedure;
    typedef std::function<std::uint32_t(const std::string& name)> SettingQuery_t;
    typedef std::function<void(const std::string& name, std::uint32_t value, const std::string& comment)>
        SettingUpdate_t;

    // Stores both callables (either may be empty), then creates the "Upload"
    // and "AIS" pools.
    void setSettingFunctions(const SettingQuery_t& queryfn, const SettingUpdate_t& updatefn);
    // Creates a pool; a name already present or an empty name is fatal.
    void initializePool(const std::string& poolName);
    // The procedure's new id, or the null id when the pool's queue is closed.
    // A pool that was never created is fatal.
    XeUUID enqueueCoprocedure(const std::string& pool, const std::string& name, const CoProcedure& proc);
    // Procedures queued in the pool and not yet started; 0 for no such pool.
    std::uint64_t pendingInPool(const std::string& pool) const;
    // Closes the pool's queue when there is such a pool.
    void closePool(const std::string& pool);

private:
    XeCoprocedureManager() = default;
    ~XeCoprocedureManager() override;
    void mustDeclareAsSingleton() override {}

    typedef std::shared_ptr<XeCoprocedurePool> poolPtr_t;
    typedef std::map<std::string, poolPtr_t> poolMap_t;

    poolMap_t poolMap;
    SettingQuery_t settingQuery;
    SettingUpdate_t settingDeclare;
};

class XeCoprocedurePool
{
public:
    typedef XeCoprocedureManager::CoProcedure CoProcedure;

    // The most procedures one pool's queue holds; the channel keeps one of
    // its slots free.
    static constexpr std::size_t DEFAULT_QUEUE_SIZE = 1048576;

    XeCoprocedurePool(const std::string& name, std::size_t size);
    ~XeCoprocedurePool();
    XeCoprocedurePool(const XeCoprocedurePool&) = delete;
    XeCoprocedurePool& operator=(const XeCoprocedurePool&) = delete;

    XeUUID enqueueCoprocedure(const std::string& name, const CoProcedure& proc);

    std::uint64_t countActive() const { return mShared->activeCount; }
    std::uint64_t countPending() const { return mShared->pendingCount; }
    std::uint64_t getPoolSize() const { return poolSize; }
    const std::string& getName() const { return mShared->poolName; }

    void closeQueue() { pendingQueue->close(); }

    struct QueuedCoproc
    {
        typedef std::shared_ptr<QueuedCoproc> ptr_t;

        QueuedCoproc(const std::string& name, const XeUUID& id, const CoProcedure& proc)
            : coprocName(name), coprocId(id), coprocFunction(proc)
        {
        }

        std::string coprocName;
        XeUUID coprocId;
        CoProcedure coprocFunction;
    };

    typedef boost::fibers::buffered_channel<QueuedCoproc::ptr_t> CoprocQueue_t;
    typedef std::shared_ptr<CoprocQueue_t> CoprocQueuePtr;

private:
    // What the pool's coroutines read and write. Each coroutine holds it, so
    // one whose procedure is still suspended when the pool is destroyed
    // finds it alive when it resumes.
    struct Shared
    {
        std::string poolName;
        std::uint64_t activeCount = 0;
        std::uint64_t pendingCount = 0;
    };
    typedef std::shared_ptr<Shared> SharedPtr;
    typedef std::map<std::string, XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t> CoroAdapterMap_t;

    static void coprocedureInvokerCoro(SharedPtr pool, CoprocQueuePtr pendingQueue,
                                       XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t adapter);
    static bool onApplicationStatus(const XeSD& status, const CoprocQueuePtr& queue, const std::string& name);
    void connectStatusListener();

    SharedPtr mShared;
    std::uint64_t poolSize;
    CoprocQueuePtr pendingQueue;
    XeTempBoundListener statusListener;
    XeCore::policy_t adapterPolicy;
    CoroAdapterMap_t adapterByCoroutine;
};
