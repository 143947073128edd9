#pragma once

// A table of named operations on XeSD requests. A request names its operation
// under the dispatcher's key ("op" for every event API), or the caller names
// it. Every failure is logged and raised with one uniform message:
//
//   <Class>(<description>)[<key>=<operation>]: <reason>
//
// where the bracketed part is the operation running on this coroutine, if any.

#include "xeexception.h"
#include "xesd.h"

#include <boost/fiber/fss.hpp>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace Xe
{
// Wraps a callable taking const XeSD& into one that always returns XeSD: the
// callable's result, or an undefined XeSD when it returns nothing.
template <typename CALLABLE>
std::function<XeSD(const XeSD&)> make_always_return(CALLABLE callable)
{
    using result_t = std::invoke_result_t<CALLABLE&, const XeSD&>;
    if constexpr (std::is_void_v<result_t>)
    {
        return [callable = std::move(callable)](const XeSD& request) mutable {
            callable(request);
            return XeSD();
        };
    }
    else
    {
        return [callable = std::move(callable)](const XeSD& request) mutable {
            return XeSD(callable(request));
        };
    }
}
} // namespace Xe

class XeEventDispatcher
{
public:
    using Callable = std::function<XeSD(const XeSD&)>;

    class DispatchError : public XeException
    {
    public:
        explicit DispatchError(const std::string& what) : XeException(what) {}
    };

    // No operation of the requested name.
    class DispatchMissing : public DispatchError
    {
    public:
        explicit DispatchMissing(const std::string& what) : DispatchError(what) {}
    };

    class DispatchEntry
    {
    public:
        DispatchEntry(XeEventDispatcher* parent, const std::string& desc) : mParent(parent), mDesc(desc) {}
        virtual ~DispatchEntry() = default;

        // Runs the operation on the request. desc leads any failure message;
        // fromKey tells whether the name came from the request's key.
        virtual XeSD call(const std::string& desc, const XeSD& event, bool fromKey,
                          const std::string& argskey) const = 0;
        // Entry-specific description, as a map.
        virtual XeSD addMetadata() const = 0;

        const std::string& getDesc() const { return mDesc; }

    protected:
        XeEventDispatcher* mParent;
        std::string mDesc;
    };

    // An operation on a whole XeSD request, with the prototype the request
    // must match (undefined accepts anything).
    class XeSDDispatchEntry : public DispatchEntry
    {
    public:
        XeSDDispatchEntry(XeEventDispatcher* parent, const std::string& desc, Callable func,
                          const XeSD& required)
            : DispatchEntry(parent, desc), mFunc(std::move(func)), mRequired(required)
        {
        }

        XeSD call(const std::string& desc, const XeSD& event, bool fromKey,
                  const std::string& argskey) const override;
        XeSD addMetadata() const override;

    private:
        Callable mFunc;
        XeSD mRequired;
    };

    using DispatchMap = std::map<std::string, std::unique_ptr<DispatchEntry>>;

    // Sets the running coroutine's transient state for its lifetime, unless
    // one is set already: the outermost operation is the one reported.
    class SetState
    {
    public:
        template <typename... ARGS>
        SetState(const XeEventDispatcher* self, ARGS&&... args) : mSelf(self)
        {
            set(concat(std::forward<ARGS>(args)...));
        }
        ~SetState();
        SetState(const SetState&) = delete;
        SetState& operator=(const SetState&) = delete;

    private:
        void set(const std::string& state);

        const XeEventDispatcher* mSelf;
        bool mSet = false;
    };

    XeEventDispatcher(const std::string& desc, const std::string& key);
    virtual ~XeEventDispatcher();

    XeEventDispatcher(const XeEventDispatcher&) = delete;
    XeEventDispatcher& operator=(const XeEventDispatcher&) = delete;

    // Registers an operation; a name already registered keeps its first
    // entry.
    void addEntry(const std::string& name, const std::string& desc, Callable func,
                  const XeSD& required = XeSD());

    // Registers a member function of the derived class taking const XeSD&
    // and returning XeSD, something convertible to it, or nothing.
    template <typename CLASS, typename RESULT>
    void addMethod(const std::string& name, const std::string& desc, RESULT (CLASS::*method)(const XeSD&),
                   const XeSD& required = XeSD())
    {
        CLASS* self = static_cast<CLASS*>(this);
        addEntry(name, desc,
                 Xe::make_always_return([self, method](const XeSD& event) { return (self->*method)(event); }),
                 required);
    }
    template <typename CLASS, typename RESULT>
    void addMethod(const std::string& name, const std::string& desc,
                   RESULT (CLASS::*method)(const XeSD&) const, const XeSD& required = XeSD())
    {
        const CLASS* self = static_cast<const CLASS*>(this);
        addEntry(name, desc,
                 Xe::make_always_return([self, method](const XeSD& event) { return (self->*method)(event); }),
                 required);
    }

    // Runs the operation name on the request. key only shapes messages: it
    // is empty when the caller named the operation.
    XeSD invoke(const std::string& key, const std::string& name, const XeSD& event) const;
    // The operation the request names under the key.
    XeSD operator()(const XeSD& event) const;
    // The named operation.
    XeSD operator()(const std::string& name, const XeSD& event) const;
    // Like operator()(event), but a missing operation gives false; true when
    // the operation ran.
    bool tryCall(const XeSD& event) const;

    // {"name", "desc", "required"} of a registered operation, else undefined.
    XeSD getMetadata(const std::string& name) const;

    DispatchMap::const_iterator begin() const { return mDispatch.begin(); }
    DispatchMap::const_iterator end() const { return mDispatch.end(); }
    const std::string& getDesc() const { return mDesc; }
    const std::string& getDispatchKey() const { return mKey; }
    const std::string& getArgsKey() const { return mArgskey; }

    // The transient state of the running coroutine, empty when none.
    std::string getState() const;

    // Logs the message (this dispatcher's prefix, ": ", then the parts) as a
    // warning and raises EXCEPTION with it.
    template <typename EXCEPTION, typename... ARGS>
    [[noreturn]] void callFail(ARGS&&... args) const
    {
        std::ostringstream prefix;
        prefix << *this;
        sCallFail<EXCEPTION>(prefix.str(), ": ", std::forward<ARGS>(args)...);
    }

    template <typename EXCEPTION, typename... ARGS>
    [[noreturn]] static void sCallFail(ARGS&&... args)
    {
        const std::string message = concat(std::forward<ARGS>(args)...);
        logFailure(message);
        XE_THROW(EXCEPTION(message));
    }

    // Class name, "(" description ")", then the transient state.
    friend std::ostream& operator<<(std::ostream& out, const XeEventDispatcher& self);

protected:
    template <typename... ARGS>
    static std::string concat(ARGS&&... args)
    {
        std::ostringstream out;
        (out << ... << std::forward<ARGS>(args));
        return out.str();
    }

private:
    static void logFailure(const std::string& message);

    std::string mDesc;
    std::string mKey;
    std::string mArgskey;
    DispatchMap mDispatch;
    // Per coroutine, so that coroutines running operations at once each
    // report their own.
    mutable boost::fibers::fiber_specific_ptr<std::string> mState;
};
