#include "xeevents.h"

#include "xeerror.h"
#include "xeexception.h"
#include "xemainthread.h"
#include "xesdserialize.h"
#include "xesdutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <sstream>
#include <typeinfo>

void XeStopWhenHandled::logContinueError()
{
    log_unhandled_exception_(XeError::LEVEL_WARN, __FILE__, __LINE__, "XeStopWhenHandled::operator()",
                             "XeEventPump");
}

// ---------------------------------------------------------------------------
// XeEventPump

XeEventPump::XeEventPump(const std::string& name, bool tweak)
    : mRegistry(XeEventPumps::getInstance()->getHandle()),
      mName(mRegistry->registerNew(*this, name, tweak)),
      mSignal(std::make_shared<XeStandardSignal>())
{
}

XeEventPump::~XeEventPump()
{
    // Once the registry is gone it has reset this pump and forgotten it.
    if (XeEventPumps* registry = mRegistry.get())
    {
        registry->unregister(*this);
    }
}

std::string XeEventPump::inventName(const std::string& prefix)
{
    // Atomic, so that names invented on two threads at once still differ.
    static std::atomic<std::int32_t> sNextNumber{0};
    return prefix + std::to_string(sNextNumber.fetch_add(1));
}

std::string XeEventPump::className() const
{
    return "class " + XeError::Log::demangle(typeid(*this).name());
}

XeBoundListener XeEventPump::getListener(const std::string& name)
{
    std::unique_lock lock(mConnLock);
    auto found = mConnections.find(name);
    return found == mConnections.end() ? XeBoundListener() : found->second;
}

void XeEventPump::stopListening(const std::string& name)
{
    std::unique_lock lock(mConnLock);
    auto found = mConnections.find(name);
    if (found != mConnections.end())
    {
        found->second.disconnect();
        mConnections.erase(found);
    }
}

void XeEventPump::clear()
{
    std::unique_lock lock(mConnLock);
    // A delivery in progress keeps the old signal through its own copy.
    mSignal.store(std::make_shared<XeStandardSignal>());
    mConnections.clear();
}

void XeEventPump::reset()
{
    std::unique_lock lock(mConnLock);
    for (auto& [name, connection] : mConnections)
    {
        connection.disconnect();
    }
    mConnections.clear();
    mSignal.store(nullptr);
}

XeBoundListener XeEventPump::listen_impl(const std::string& name, const XeEventListener& listener,
                                         const NameList& after, const NameList& before)
{
    std::unique_lock lock(mConnLock);
    std::shared_ptr<XeStandardSignal> signal = mSignal.load();
    if (!signal)
    {
        XE_WARNS("XeEventPump") << "Can't connect listener";
        return {};
    }

    float placement = 1.0f;
    if (!name.empty())
    {
        auto found = mConnections.find(name);
        if (found != mConnections.end() && found->second.connected())
        {
            XE_THROW(DupListenerName("Attempt to register duplicate listener name '" + name + "' on " +
                                     className() + " '" + mName + "'"));
        }
        placement = placeListener(name, after, before);
    }

    XeBoundListener connection = signal->connect(placement, listener);
    if (!name.empty())
    {
        mConnections[name] = connection;
    }
    return connection;
}

namespace
{
std::string joinNames(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
    {
        if (!out.empty())
        {
            out += ", ";
        }
        out += name;
    }
    return out;
}
} // namespace

float XeEventPump::placeListener(const std::string& name, const NameList& after, const NameList& before)
{
    const std::string self = "New listener '" + name + "' on " + className() + " '" + mName + "'";

    // An existing entry keeps its placement until the new one is worked out.
    mDeps.add(name, -1.0f, after, before);
    const XeDependencies<std::string, float>::sorted_range* sorted = nullptr;
    try
    {
        sorted = &mDeps.sort();
    }
    catch (const XeDependenciesBase::Cycle& e)
    {
        mDeps.remove(name);
        XE_THROW(Cycle(self + " would cause cycle: " + e.what()));
    }

    // Placements of the listeners already there must rise along the new
    // order; otherwise connecting this one would reorder them.
    float previous = 0.0f;
    float myprevious = 0.0f;
    std::size_t mine = sorted->size();
    for (std::size_t i = 0; i < sorted->size(); ++i)
    {
        const auto& entry = (*sorted)[i];
        if (entry.first == name)
        {
            mine = i;
            myprevious = previous;
            continue;
        }
        if (previous > entry.second)
        {
            std::vector<std::pair<float, std::string>> others;
            std::vector<std::string> now;
            for (const auto& other : *sorted)
            {
                now.push_back(other.first);
                if (other.first != name)
                {
                    others.emplace_back(other.second, other.first);
                }
            }
            std::sort(others.begin(), others.end());
            std::vector<std::string> was;
            for (const auto& other : others)
            {
                was.push_back(other.second);
            }
            const std::string text = self + " would move previous listener '" + entry.first +
                                     "'\nwas: " + joinNames(was) + "\nnow: " + joinNames(now);
            mDeps.remove(name);
            XE_THROW(OrderChange(text));
        }
        previous = entry.second;
    }

    float& placement = (*sorted)[mine].second;
    if (mine + 1 < sorted->size())
    {
        placement = (myprevious + (*sorted)[mine + 1].second) * 0.5f;
    }
    else
    {
        placement = std::ceil(myprevious) + 1.0f;
    }
    return placement;
}

// ---------------------------------------------------------------------------
// XeEventStream, XeEventMailDrop, XeEventFilter

bool XeEventStream::post(const XeSD& event)
{
    if (!enabled())
    {
        return false;
    }
    // Our own reference: a listener may clear, reset or destroy this pump
    // while the delivery runs. Nothing of the pump is touched afterwards.
    std::shared_ptr<XeStandardSignal> signal = getSignal();
    if (!signal)
    {
        return false;
    }
    return (*signal)(event);
}

XeEventMailDrop::~XeEventMailDrop()
{
    *mAlive = false;
}

bool XeEventMailDrop::post(const XeSD& event)
{
    // A listener may destroy this mail drop during the delivery; the queue
    // is only touched when it still exists.
    std::shared_ptr<bool> alive = mAlive;
    if (XeEventStream::post(event))
    {
        return true;
    }
    if (*alive)
    {
        mEventHistory.push_back(event);
    }
    return false;
}

XeBoundListener XeEventMailDrop::listen_impl(const std::string& name, const XeEventListener& listener,
                                             const NameList& after, const NameList& before)
{
    for (auto it = mEventHistory.begin(); it != mEventHistory.end();)
    {
        bool handled = false;
        try
        {
            handled = listener(*it);
        }
        catch (const boost::signals2::expired_slot&)
        {
            // The listener is dead already: it can take nothing.
            break;
        }
        it = handled ? mEventHistory.erase(it) : std::next(it);
    }
    return XeEventStream::listen_impl(name, listener, after, before);
}

XeEventFilter::XeEventFilter(XeEventPump& source, const std::string& name, bool tweak)
    : XeEventStream(name, tweak),
      mSource(source.listen(getName(), [this](const XeSD& event) { return post(event); }))
{
}

// ---------------------------------------------------------------------------
// XeEventPumps

XeEventPumps::XeEventPumps()
{
    mFactories["XeEventStream"] = [](const std::string& name, bool tweak, const std::string&) -> XeEventPump* {
        return new XeEventStream(name, tweak);
    };
    mFactories["XeEventMailDrop"] = [](const std::string& name, bool tweak, const std::string&) -> XeEventPump* {
        return new XeEventMailDrop(name, tweak);
    };
}

XeEventPumps::~XeEventPumps()
{
    // Each deleted pump unregisters itself.
    while (!mOwnedPumps.empty())
    {
        XeEventPump* pump = *mOwnedPumps.begin();
        mOwnedPumps.erase(mOwnedPumps.begin());
        delete pump;
    }
    // Pumps that belong to others outlive the registry: leave them inert.
    for (auto& [name, pump] : mPumpMap)
    {
        pump->reset();
    }
    // The handle base goes next, and surviving pumps then see no registry.
}

void XeEventPumps::checkThread()
{
#ifndef NDEBUG
    if (!is_main_thread())
    {
        XE_ERRS("XeEventPumps") << "XeEventPumps used outside the main thread";
    }
#endif
}

XeEventPump& XeEventPumps::obtain(const std::string& name)
{
    checkThread();
    auto found = mPumpMap.find(name);
    if (found != mPumpMap.end())
    {
        return *found->second;
    }
    return make(name, false, "");
}

XeEventPump& XeEventPumps::make(const std::string& name, bool tweak, const std::string& type)
{
    checkThread();
    auto factory = mFactories.find(type.empty() ? std::string("XeEventStream") : type);
    if (factory == mFactories.end())
    {
        XE_THROW(BadType(type));
    }
    XeEventPump* pump = factory->second(name, tweak, type);
    mOwnedPumps.insert(pump);
    return *pump;
}

bool XeEventPumps::post(const std::string& name, const XeSD& event)
{
    checkThread();
    auto found = mPumpMap.find(name);
    return found != mPumpMap.end() && found->second->post(event);
}

std::string XeEventPumps::registerNew(XeEventPump& pump, const std::string& name, bool tweak)
{
    checkThread();
    auto found = mPumpMap.find(name);
    if (found == mPumpMap.end())
    {
        mPumpMap.emplace(name, &pump);
        return name;
    }
    if (!tweak)
    {
        XE_THROW(XeEventPump::DupPumpName("Duplicate XeEventPump name '" + name + "'"));
    }

    // Suffixes in use sort right after the name itself.
    std::set<std::int32_t> suffixes;
    for (++found; found != mPumpMap.end(); ++found)
    {
        const std::string& key = found->first;
        if (key.compare(0, name.size(), name) != 0)
        {
            break;
        }
        const char next = key[name.size()];
        if (next > '9')
        {
            break;
        }
        if (next < '0')
        {
            continue;
        }
        std::int32_t suffix = 0;
        const char* begin = key.data() + name.size();
        const char* end = key.data() + key.size();
        auto [ptr, ec] = std::from_chars(begin, end, suffix);
        if (ec == std::errc() && ptr == end)
        {
            suffixes.insert(suffix);
        }
    }
    std::int32_t free = 1;
    while (suffixes.count(free))
    {
        ++free;
    }
    return registerNew(pump, name + std::to_string(free), tweak);
}

void XeEventPumps::unregister(const XeEventPump& pump)
{
    checkThread();
    auto found = mPumpMap.find(pump.getName());
    if (found != mPumpMap.end() && found->second == &pump)
    {
        mPumpMap.erase(found);
    }
    mOwnedPumps.erase(const_cast<XeEventPump*>(&pump));
}

void XeEventPumps::reset(bool log)
{
    checkThread();
    if (log)
    {
        XE_INFOS("XeEventPumps") << "Resetting " << mPumpMap.size() << " pumps";
    }
    for (auto& [name, pump] : mPumpMap)
    {
        if (log)
        {
            XE_INFOS("XeEventPumps") << "Resetting pump " << name;
        }
        pump->reset();
    }
}

// ---------------------------------------------------------------------------
// Requests and replies

void XeReqID::stamp(XeSD& response) const
{
    if (response.isDefined() && !response.isMap())
    {
        XE_INFOS("XeReqID") << "stamp(" << mReqID << ") leaving non-map response unmodified: " << response;
        return;
    }
    XeSD& reqid = response["reqid"];
    if (reqid.isUndefined() || xesd_equals(reqid, mReqID))
    {
        reqid = mReqID;
        return;
    }
    XE_INFOS("XeReqID") << "stamp(" << mReqID << ") preserving existing [\"reqid\"] value " << reqid
                        << " in response: " << response;
}

bool sendReply(const XeSD& reply, const XeSD& request, const std::string& replyKey)
{
    if (!request.hasKey(replyKey))
    {
        return false;
    }
    XeSD response(reply);
    XeReqID(request).stamp(response);
    return XeEventPumps::getInstance()->obtain(request.at(replyKey).toString()).post(response);
}
