#include "xeoldevents.h"

#include <algorithm>

namespace XeOldEvents
{
// ---- XeEvent

XeSD XeEvent::value()
{
    return XeSD();
}

bool XeEvent::accepts(XeEventListener*)
{
    return true;
}

const std::string& XeEvent::description()
{
    return mDesc;
}

// ---- XeSimpleListener

XeSimpleListener::~XeSimpleListener()
{
    detachFromAll();
}

void XeSimpleListener::detachFromAll()
{
    while (!mDispatchers.empty())
    {
        XeEventDispatcher* dispatcher = mDispatchers.front();
        // Normally comes back through onDetach and leaves the list.
        dispatcher->removeListener(this);
        if (!mDispatchers.empty() && mDispatchers.front() == dispatcher)
        {
            mDispatchers.erase(mDispatchers.begin());
        }
    }
}

bool XeSimpleListener::onAttach(XeEventDispatcher* dispatcher)
{
    if (std::find(mDispatchers.begin(), mDispatchers.end(), dispatcher) == mDispatchers.end())
    {
        mDispatchers.push_back(dispatcher);
    }
    return true;
}

bool XeSimpleListener::onDetach(XeEventDispatcher* dispatcher)
{
    std::erase(mDispatchers, dispatcher);
    return true;
}

// ---- XeEventDispatcher

bool XeEventDispatcher::Impl::attachObservable(XeObservable*)
{
    return true;
}

void XeEventDispatcher::Impl::detachObservable(XeObservable*) {}

XeEventDispatcher::XeEventDispatcher() : mImpl(std::make_unique<XeSimpleDispatcher>(this)) {}

XeEventDispatcher::~XeEventDispatcher() = default;

void XeEventDispatcher::addListener(XeEventListener* listener, const XeSD& filter,
                                    const XeSD& userdata)
{
    mImpl->addListener(listener, filter, userdata);
}

void XeEventDispatcher::removeListener(XeEventListener* listener)
{
    mImpl->removeListener(listener);
}

std::vector<XeListenerRecord> XeEventDispatcher::listeners() const
{
    return mImpl->listeners();
}

bool XeEventDispatcher::fireEvent(XePointer<XeEvent> event, const XeSD& filter)
{
    return mImpl->fireEvent(std::move(event), filter);
}

bool XeEventDispatcher::attachObservable(XeObservable* observable)
{
    return mImpl->attachObservable(observable);
}

void XeEventDispatcher::detachObservable(XeObservable* observable)
{
    mImpl->detachObservable(observable);
}

// ---- XeSimpleDispatcher

XeSimpleDispatcher::~XeSimpleDispatcher()
{
    while (!mListeners.empty())
    {
        removeListener(mListeners.front().listener);
    }
}

std::vector<XeListenerRecord>::iterator XeSimpleDispatcher::findRecord(XeEventListener* listener)
{
    return std::find_if(mListeners.begin(), mListeners.end(),
                        [listener](const XeListenerRecord& r) { return r.listener == listener; });
}

void XeSimpleDispatcher::addListener(XeEventListener* listener, const XeSD& filter,
                                     const XeSD& userdata)
{
    if (!listener)
    {
        return;
    }
    removeListener(listener);
    mListeners.push_back(XeListenerRecord{listener, filter, userdata});
    listener->onAttach(mParent);
}

void XeSimpleDispatcher::removeListener(XeEventListener* listener)
{
    if (!listener)
    {
        return;
    }
    auto it = findRecord(listener);
    if (it != mListeners.end())
    {
        mListeners.erase(it);
    }
    listener->onDetach(mParent);
}

std::vector<XeListenerRecord> XeSimpleDispatcher::listeners() const
{
    return mListeners;
}

bool XeSimpleDispatcher::fireEvent(XePointer<XeEvent> event, const XeSD& filter)
{
    const std::string filter_string = filter.toString();
    // Listeners may add or remove listeners (themselves included), or be
    // destroyed, while they are called. Walk a snapshot of who was
    // registered, and call each one only while it is still registered, with
    // its current filter and user data; listeners added meanwhile wait for
    // the next event.
    std::vector<XeEventListener*> snapshot;
    snapshot.reserve(mListeners.size());
    for (const XeListenerRecord& record : mListeners)
    {
        snapshot.push_back(record.listener);
    }
    for (XeEventListener* listener : snapshot)
    {
        auto it = findRecord(listener);
        if (it == mListeners.end())
        {
            continue;
        }
        if (filter_string.empty() || it->filter.toString() == filter_string)
        {
            // The record may go away during the call.
            XeSD userdata = it->userdata;
            listener->onEvent(event, userdata);
        }
    }
    return true;
}

// ---- XeObservable

XeObservable::XeObservable() : mDispatcher(new XeEventDispatcher()) {}

XeObservable::~XeObservable()
{
    if (mDispatcher.notNull())
    {
        mDispatcher->detachObservable(this);
        mDispatcher = nullptr;
    }
}

bool XeObservable::setDispatcher(XePointer<XeEventDispatcher> dispatcher)
{
    if (mDispatcher.notNull())
    {
        mDispatcher->detachObservable(this);
        mDispatcher = nullptr;
    }
    if (dispatcher.notNull() && dispatcher->attachObservable(this))
    {
        mDispatcher = dispatcher;
        return true;
    }
    return false;
}

XeEventDispatcher* XeObservable::getDispatcher()
{
    return mDispatcher.get();
}

void XeObservable::addListener(XeEventListener* listener, const XeSD& filter,
                               const XeSD& userdata)
{
    if (mDispatcher.notNull())
    {
        mDispatcher->addListener(listener, filter, userdata);
    }
}

void XeObservable::removeListener(XeEventListener* listener)
{
    if (mDispatcher.notNull())
    {
        mDispatcher->removeListener(listener);
    }
}

void XeObservable::fireEvent(XePointer<XeEvent> event, const XeSD& filter)
{
    // A listener may destroy this observable, and with it the last reference
    // to the dispatcher, while it is being called: keep the dispatcher alive
    // until its walk is over.
    XePointer<XeEventDispatcher> dispatcher = mDispatcher;
    if (dispatcher.notNull())
    {
        dispatcher->fireEvent(std::move(event), filter);
    }
}
} // namespace XeOldEvents
