#pragma once

// The object-bound observer scheme: an observable owns a dispatcher, listeners
// register with the dispatcher under a filter and user data, and the
// observable fires counted events to the listeners whose filter matches.
// Listeners remember their dispatchers so that a destroyed listener detaches
// itself everywhere. None of it is synchronised: an observable, its dispatcher
// and its listeners live on one thread.

#include "xepointer.h"
#include "xesd.h"
#include "xethreadsaferefcount.h"

#include <memory>
#include <string>
#include <vector>

namespace XeOldEvents
{
class XeEventDispatcher;
class XeEventListener;
class XeObservable;

class XeEvent : public XeThreadSafeRefCount
{
public:
    explicit XeEvent(XeObservable* source, const std::string& desc = std::string())
        : mSource(source), mDesc(desc)
    {
    }
    ~XeEvent() override = default;

    // Undefined unless a derived event carries a value.
    virtual XeSD value();
    // Whether the event wants to reach this listener; the simple dispatcher
    // does not ask.
    virtual bool accepts(XeEventListener* listener);
    virtual const std::string& description();

    XeObservable* getSource() const { return mSource; }

protected:
    // Not owned.
    XeObservable* mSource;
    std::string mDesc;
};

class XeEventListener : public XeThreadSafeRefCount
{
public:
    ~XeEventListener() override = default;

    // The result is ignored by the dispatcher.
    virtual bool onEvent(XePointer<XeEvent> event, const XeSD& userdata) = 0;
    virtual bool onAttach(XeEventDispatcher* dispatcher) = 0;
    virtual bool onDetach(XeEventDispatcher* dispatcher) = 0;
};

// A listener that keeps track of its dispatchers and leaves them all when it
// is destroyed.
class XeSimpleListener : public XeEventListener
{
public:
    ~XeSimpleListener() override;

    bool onAttach(XeEventDispatcher* dispatcher) override;
    bool onDetach(XeEventDispatcher* dispatcher) override;

    // The dispatchers it is attached to, in attachment order.
    const std::vector<XeEventDispatcher*>& getDispatchers() const { return mDispatchers; }

protected:
    void detachFromAll();

private:
    // Not owned.
    std::vector<XeEventDispatcher*> mDispatchers;
};

struct XeListenerRecord
{
    // Not owned.
    XeEventListener* listener = nullptr;
    XeSD filter;
    XeSD userdata;
};

class XeEventDispatcher : public XeThreadSafeRefCount
{
public:
    class Impl
    {
    public:
        virtual ~Impl() = default;
        virtual bool attachObservable(XeObservable* observable);
        virtual void detachObservable(XeObservable* observable);
        virtual void addListener(XeEventListener* listener, const XeSD& filter,
                                 const XeSD& userdata) = 0;
        virtual void removeListener(XeEventListener* listener) = 0;
        virtual std::vector<XeListenerRecord> listeners() const = 0;
        virtual bool fireEvent(XePointer<XeEvent> event, const XeSD& filter) = 0;
    };

    XeEventDispatcher();
    // Detaches every listener.
    ~XeEventDispatcher() override;
    XeEventDispatcher(const XeEventDispatcher&) = delete;
    XeEventDispatcher& operator=(const XeEventDispatcher&) = delete;

    void addListener(XeEventListener* listener, const XeSD& filter, const XeSD& userdata);
    void removeListener(XeEventListener* listener);
    std::vector<XeListenerRecord> listeners() const;
    bool fireEvent(XePointer<XeEvent> event, const XeSD& filter);
    bool attachObservable(XeObservable* observable);
    void detachObservable(XeObservable* observable);

private:
    std::unique_ptr<Impl> mImpl;
};

// Keeps the listener records in order of addition, each listener at most once.
class XeSimpleDispatcher : public XeEventDispatcher::Impl
{
public:
    explicit XeSimpleDispatcher(XeEventDispatcher* parent) : mParent(parent) {}
    ~XeSimpleDispatcher() override;

    // Replaces an earlier registration of the listener, which moves to the
    // end.
    void addListener(XeEventListener* listener, const XeSD& filter,
                     const XeSD& userdata) override;
    // The listener hears onDetach whether or not it was registered.
    void removeListener(XeEventListener* listener) override;
    std::vector<XeListenerRecord> listeners() const override;
    // Calls every listener whose filter, as a string, equals the given
    // filter's; an empty or Undefined filter calls every listener.
    bool fireEvent(XePointer<XeEvent> event, const XeSD& filter) override;

private:
    std::vector<XeListenerRecord>::iterator findRecord(XeEventListener* listener);

    std::vector<XeListenerRecord> mListeners;
    XeEventDispatcher* mParent;
};

class XeObservable
{
public:
    XeObservable();
    virtual ~XeObservable();
    XeObservable(const XeObservable&) = delete;
    XeObservable& operator=(const XeObservable&) = delete;

    // Leaves the current dispatcher; holds the new one when it accepts the
    // observable. False leaves the observable without a dispatcher.
    virtual bool setDispatcher(XePointer<XeEventDispatcher> dispatcher);
    virtual XeEventDispatcher* getDispatcher();

    // Without a dispatcher these do nothing.
    void addListener(XeEventListener* listener, const XeSD& filter = XeSD(),
                     const XeSD& userdata = XeSD());
    void removeListener(XeEventListener* listener);
    void fireEvent(XePointer<XeEvent> event, const XeSD& filter = XeSD());

protected:
    XePointer<XeEventDispatcher> mDispatcher;
};
} // namespace XeOldEvents
