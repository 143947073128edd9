#include "xecoproceduremanager.h"

#include "xecoros.h"
#include "xeerror.h"
#include "xeexception.h"
#include "xesdserialize.h"

#include <boost/fiber/channel_op_status.hpp>

#include <chrono>
#include <new>

namespace
{
// Pools without a size setting get this, or 5 when not listed.
const std::map<std::string, std::uint32_t> defaultPoolSizes{{"Upload", 1}, {"AIS", 1}};
constexpr std::uint32_t DEFAULT_POOL_SIZE = 5;
} // namespace

XeCoprocedureManager::~XeCoprocedureManager()
{
    for (auto& [name, pool] : poolMap)
    {
        pool->closeQueue();
    }
    settingQuery = SettingQuery_t();
    settingDeclare = SettingUpdate_t();
    poolMap.clear();
}

void XeCoprocedureManager::setSettingFunctions(const SettingQuery_t& queryfn, const SettingUpdate_t& updatefn)
{
    settingQuery = queryfn;
    settingDeclare = updatefn;
    initializePool("Upload");
    initializePool("AIS");
}

void XeCoprocedureManager::initializePool(const std::string& poolName)
{
    if (poolMap.find(poolName) != poolMap.end())
    {
        XE_ERRS() << "Pool is already present " << poolName;
    }
    const std::string keyName = "PoolSize" + poolName;
    if (poolName.empty())
    {
        XE_ERRS("CoprocedureManager") << "(poolName.empty())" << "Poolname must not be empty";
    }
    XE_INFOS("CoprocedureManager") << "Initializing pool " << poolName;

    std::uint32_t size = settingQuery ? settingQuery(keyName) : 0;
    if (size == 0)
    {
        const auto it = defaultPoolSizes.find(poolName);
        size = it == defaultPoolSizes.end() ? DEFAULT_POOL_SIZE : it->second;
        if (settingDeclare)
        {
            settingDeclare(keyName, size, "Coroutine Pool size for " + poolName);
        }
        XE_WARNS("CoProcMgr") << "XeCoprocedureManager: No setting for \"" << keyName
                              << "\" setting pool size to default of " << size;
    }
    poolMap.emplace(poolName, std::make_shared<XeCoprocedurePool>(poolName, size));
}

XeUUID XeCoprocedureManager::enqueueCoprocedure(const std::string& pool, const std::string& name,
                                                const CoProcedure& proc)
{
    const auto it = poolMap.find(pool);
    if (it == poolMap.end())
    {
        XE_ERRS() << "Uninitialized pool " << pool;
    }
    return it->second->enqueueCoprocedure(name, proc);
}

std::uint64_t XeCoprocedureManager::pendingInPool(const std::string& pool) const
{
    const auto it = poolMap.find(pool);
    return it == poolMap.end() ? 0 : it->second->countPending();
}

void XeCoprocedureManager::closePool(const std::string& pool)
{
    const auto it = poolMap.find(pool);
    if (it != poolMap.end())
    {
        it->second->closeQueue();
    }
}

XeCoprocedurePool::XeCoprocedurePool(const std::string& name, std::size_t size)
    : mShared(std::make_shared<Shared>()),
      poolSize(size),
      pendingQueue(std::make_shared<CoprocQueue_t>(DEFAULT_QUEUE_SIZE)),
      adapterPolicy(XeCore::POLICY_CLASS_DEFAULT)
{
    mShared->poolName = name;
    connectStatusListener();

    for (std::size_t count = 0; count < poolSize; ++count)
    {
        auto adapter = std::make_shared<XeCoreHttpUtil::HttpCoroutineAdapter>(name + "Adapter", adapterPolicy);
        const std::string pooledCoro = XeCoros::getInstance()->launch(
            "XeCoprocedurePool(" + name + ")::coprocedureInvokerCoro",
            [shared = mShared, queue = pendingQueue, adapter]() { coprocedureInvokerCoro(shared, queue, adapter); });
        adapterByCoroutine.emplace(pooledCoro, adapter);
    }

    XE_INFOS("CoProcMgr") << "Created coprocedure pool named \"" << name << "\" with " << poolSize
                          << " items, queue max " << DEFAULT_QUEUE_SIZE;
}

XeCoprocedurePool::~XeCoprocedurePool()
{
    adapterByCoroutine.clear();
    statusListener.disconnect();
    pendingQueue.reset();
}

void XeCoprocedurePool::connectStatusListener()
{
    const std::string& name = mShared->poolName;
    try
    {
        // The listener holds the queue and a copy of the name, never the
        // pool, so it stays harmless whatever outlives what.
        statusListener = XeEventPumps::getInstance()->obtain("XeApp").listen(
            name + "_pool", [queue = pendingQueue, name](const XeSD& status) {
                return onApplicationStatus(status, queue, name);
            });
    }
    catch (const XeEventPump::DupListenerName&)
    {
        XE_WARNS("CoProcMgr") << "Attempted to register dupplicate listener name: " << name
                              << "_pool. Failed to start listener.";
    }
    catch (const std::bad_alloc&)
    {
        XE_ERRS("CoProcMgr") << "Bad memory allocation in XeCoprocedurePool::XeCoprocedurePool!";
    }
}

bool XeCoprocedurePool::onApplicationStatus(const XeSD& status, const CoprocQueuePtr& queue,
                                            const std::string& name)
{
    const XeSD& state = status.at("status");
    if (state.toString() == "running")
    {
        return false;
    }
    XE_INFOS("CoProcMgr") << "Pool " << name << " closing queue because status " << state;
    queue->close();
    return false;
}

XeUUID XeCoprocedurePool::enqueueCoprocedure(const std::string& name, const CoProcedure& proc)
{
    XeUUID id;
    id.generate();
    const std::string& poolName = mShared->poolName;
    const std::uint64_t pending = mShared->pendingCount;

    if (poolName == "AIS")
    {
        XE_DEBUGS("CoProcMgr", "Inventory") << "Coprocedure(" << name << ") enqueuing with id=" << id.str()
                                            << " in pool \"" << poolName << "\" at " << pending;
        if (pending >= DEFAULT_QUEUE_SIZE - 1)
        {
            XE_WARNS("CoProcMgr", "Inventory") << "About to run out of queue space for Coprocedure(" << name
                                               << ") enqueuing with id=" << id.str()
                                               << " Already pending:" << pending;
        }
    }
    else
    {
        XE_INFOS("CoProcMgr") << "Coprocedure(" << name << ") enqueuing with id=" << id.str() << " in pool \""
                              << poolName << "\" at " << pending;
    }

    auto pushed = std::make_shared<QueuedCoproc>(name, id, proc);
    const auto status = pendingQueue->try_push(pushed);
    if (status == boost::fibers::channel_op_status::closed)
    {
        XE_WARNS("CoProcMgr") << "Discarding coprocedure '" << name << "' because shutdown";
        return XeUUID();
    }
    if (status != boost::fibers::channel_op_status::success)
    {
        XE_ERRS("CoProcMgr") << "Enqueue into '" << name << "' failed (" << static_cast<unsigned>(status) << ")";
    }
    ++mShared->pendingCount;
    return id;
}

void XeCoprocedurePool::coprocedureInvokerCoro(SharedPtr pool, CoprocQueuePtr pendingQueue,
                                               XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t adapter)
{
    for (;;)
    {
        QueuedCoproc::ptr_t coproc;
        const std::string prevStatus = XeCoros::getStatus();
        XeCoros::setStatus("waiting for work for 10s");
        const auto status = pendingQueue->pop_wait_for(coproc, std::chrono::seconds(10));
        XeCoros::setStatus(prevStatus);

        if (status == boost::fibers::channel_op_status::closed)
        {
            return;
        }
        if (status == boost::fibers::channel_op_status::timeout)
        {
            XE_DEBUGS_ONCE("CoProcMgr") << "pool '" << pool->poolName << "' waiting.";
            continue;
        }

        ++pool->activeCount;
        --pool->pendingCount;
        XE_DEBUGS("CoProcMgr") << "Dequeued and invoking coprocedure(" << coproc->coprocName
                               << ") with id=" << coproc->coprocId.str() << " in pool \"" << pool->poolName
                               << "\" (" << pool->pendingCount << " left)";

        try
        {
            coproc->coprocFunction(adapter, coproc->coprocId);
        }
        catch (const XeCoros::Stop& e)
        {
            XE_INFOS("XeCoros") << "coprocedureInvokerCoro terminating because " << e.what();
            throw;
        }
        catch (...)
        {
            reportUnhandledException(__FILE__, __LINE__, __func__,
                                     "Coprocedure('" + coproc->coprocName + "', id=" + coproc->coprocId.str() +
                                         ") in pool '" + pool->poolName + "'");
            --pool->activeCount;
            continue;
        }

        XE_DEBUGS("CoProcMgr") << "Finished coprocedure(" << coproc->coprocName << ")"
                               << " in pool \"" << pool->poolName << "\"";
        --pool->activeCount;
    }
}
