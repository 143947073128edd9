#include "xesd.h"

#include "xebase64.h"
#include "xedate.h"
#include "xestringutil.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <utility>

namespace
{
// The process-wide diagnostic counters. Values on different threads touch
// them at the same time. A relaxed load and store costs what a plain
// increment costs (no locked instruction on the hot copy path) but is not a
// data race; a racing update may be lost, which diagnostics can bear.
std::atomic<std::int32_t> sOutstandingSDCount{0};
std::atomic<std::int32_t> sAllocationSDCount{0};
std::atomic<std::int32_t> sOutstandingImplCount{0};
std::atomic<std::int32_t> sAllocationImplCount{0};

inline void bump(std::atomic<std::int32_t>& counter, std::int32_t delta)
{
    // Wraps instead of overflowing, like the 32-bit counter it is.
    const auto value = static_cast<std::uint32_t>(counter.load(std::memory_order_relaxed));
    counter.store(static_cast<std::int32_t>(value + static_cast<std::uint32_t>(delta)),
                  std::memory_order_relaxed);
}

inline void countNewHandle()
{
    bump(sOutstandingSDCount, 1);
    bump(sAllocationSDCount, 1);
}

// Real to Integer: truncated toward zero; NaN gives 0 and anything outside
// the 32-bit range gives the lowest value, as the x86 conversion does.
XeSD::Integer realToInteger(XeSD::Real v)
{
    if (std::isnan(v))
    {
        return 0;
    }
    const double t = std::trunc(v);
    if (t < static_cast<double>(std::numeric_limits<XeSD::Integer>::min()) ||
        t > static_cast<double>(std::numeric_limits<XeSD::Integer>::max()))
    {
        return std::numeric_limits<XeSD::Integer>::min();
    }
    return static_cast<XeSD::Integer>(t);
}

// The whole string must be one number as a stream extracts it: leading white
// space is skipped, but anything after the number (a space included) makes
// the result 0.
XeSD::Real parseReal(const XeSD::String& s)
{
    std::istringstream in(s);
    double value = 0.0;
    if (!(in >> value))
    {
        return 0.0;
    }
    if (in.peek() != std::istringstream::traits_type::eof())
    {
        return 0.0;
    }
    return value;
}

// Read-only objects shared by every look-up that misses. They are created
// once and never freed, so static destructors elsewhere may still use them.
const XeSD::String& emptyString()
{
    static const XeSD::String* s = new XeSD::String();
    return *s;
}

const XeSD::Binary& emptyBinary()
{
    static const XeSD::Binary* b = new XeSD::Binary();
    return *b;
}

const XeSD::Map& emptyMap()
{
    static const XeSD::Map* m = new XeSD::Map();
    return *m;
}

const XeSD::Array& emptyArray()
{
    static const XeSD::Array* a = new XeSD::Array();
    return *a;
}

const XeSD& undefinedValue()
{
    static const XeSD* v = new XeSD();
    return *v;
}

class ImplMap;
class ImplArray;
} // namespace

// The counted object behind a handle. The base class also plays the
// Undefined kind: one static instance stands behind every null handle, so
// every operation of a null handle dispatches to it. Every virtual operation
// here is the Undefined behaviour and the default of the other kinds.
//
// Operations that may replace the object are given the handle's pointer
// (`var`) and store the replacement there.
class XeSD::Impl
{
public:
    // A use count with every bit set marks an object that is never counted
    // and never deleted.
    static constexpr std::uint32_t STATIC_USAGE_COUNT = 0xFFFFFFFFu;

    Impl() : mUseCount(0)
    {
        bump(sOutstandingImplCount, 1);
        bump(sAllocationImplCount, 1);
    }
    virtual ~Impl()
    {
        bump(sOutstandingImplCount, -1);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Every kind of value is a small block of the trees' own memory.
    static void* operator new(std::size_t bytes) { return xesd_memory::allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) { xesd_memory::deallocate(block, bytes); }

    // The object a null handle stands for.
    static Impl& undef();
    static Impl& safe(Impl* impl) { return impl ? *impl : undef(); }
    static const Impl& safe(const Impl* impl) { return impl ? *impl : undef(); }
    static const Impl& of(const XeSD& sd) { return safe(sd.mImpl); }
    static Impl*& pointerOf(XeSD& sd) { return sd.mImpl; }

    static void share(Impl* impl)
    {
        if (impl && impl->mUseCount != STATIC_USAGE_COUNT)
        {
            ++impl->mUseCount;
        }
    }
    static void release(Impl* impl)
    {
        if (impl && impl->mUseCount != STATIC_USAGE_COUNT && --impl->mUseCount == 0)
        {
            destroy(impl);
        }
    }
    // Points the handle at `impl`, taking the new object before releasing
    // the old one so that replacing an object by itself is harmless.
    static void reset(Impl*& var, Impl* impl)
    {
        share(impl);
        Impl* old = var;
        var = impl;
        release(old);
    }

    // True when a change may overwrite this object instead of replacing it.
    bool isPrivate() const { return mUseCount < 2 || mUseCount == STATIC_USAGE_COUNT; }
    bool isShared() const { return mUseCount > 1 && mUseCount != STATIC_USAGE_COUNT; }

    virtual ImplMap& makeMap(Impl*& var);
    virtual ImplArray& makeArray(Impl*& var);

    virtual Type type() const { return TypeUndefined; }

    virtual void assign(Impl*& var, Binary&& v);
    virtual void assign(Impl*& var, XeURI&& v);
    virtual void assign(Impl*& var, XeDate&& v);
    virtual void assign(Impl*& var, XeUUID&& v);
    virtual void assign(Impl*& var, String&& v);
    virtual void assign(Impl*& var, const Binary& v);
    virtual void assign(Impl*& var, const XeURI& v);
    virtual void assign(Impl*& var, const XeDate& v);
    virtual void assign(Impl*& var, const XeUUID& v);
    virtual void assign(Impl*& var, const String& v);
    virtual void assign(Impl*& var, const char* v);
    virtual void assign(Impl*& var, Real v);
    virtual void assign(Impl*& var, Integer v);
    virtual void assign(Impl*& var, Boolean v);

    virtual Boolean toBoolean() const { return false; }
    virtual Integer toInteger() const { return 0; }
    virtual Real toReal() const { return 0.0; }
    virtual String toString() const { return String(); }
    virtual XeUUID toUUID() const;
    virtual XeDate toDate() const;
    virtual XeURI toURI() const;
    virtual const Binary& toBinary() const { return emptyBinary(); }
    virtual const String& stringRef() const { return emptyString(); }

    // The body of the XML-RPC value element, without the <value> wrapper.
    virtual String toXMLRPCValue() const { return "<nil/>"; }

    virtual bool hasKey(std::string_view) const { return false; }
    virtual XeSD get(std::size_t) const { return XeSD(); }
    virtual XeSD get(std::string_view) const { return XeSD(); }
    virtual XeSD keys() const { return newArray(); }
    virtual void erase(std::size_t) {}
    virtual void erase(std::string_view) {}
    virtual const XeSD& at(std::size_t) const { return undefinedValue(); }
    virtual const XeSD& at(std::string_view) const { return undefinedValue(); }
    virtual std::size_t size() const { return 0; }

    virtual map_const_iterator beginMap() const { return emptyMap().end(); }
    virtual map_const_iterator endMap() const { return emptyMap().end(); }
    virtual array_const_iterator beginArray() const { return emptyArray().end(); }
    virtual array_const_iterator endArray() const { return emptyArray().end(); }

    virtual void dumpStats() const;
    virtual void calcStats(TypeCounts& counts, TypeCounts& shared) const;

protected:
    struct NotCounted
    {
    };
    // The static Undefined object: count 0 and outside the counters.
    explicit Impl(NotCounted) : mUseCount(0) {}

private:
    static void destroy(Impl* impl);

    std::uint32_t mUseCount;
};

namespace
{
using Impl = XeSD::Impl;

// Releasing the root of a tree releases its elements, which releases theirs:
// a naive delete recurses once per level and a deep enough tree (say, from a
// hostile message) would exhaust the stack. Past a modest depth the objects
// are queued and deleted by the outermost release instead.
constexpr int kMaxDestroyDepth = 64;
thread_local int tDestroyDepth = 0;

// Objects waiting for the outermost release to delete them. Trivially
// destructible on purpose: trees held in other thread-local objects may be
// released during thread exit, after any object with a destructor is gone.
// The buffer is freed as soon as the outermost release has drained it.
struct DeferredDestroys
{
    Impl** items;
    std::size_t size;
    std::size_t capacity;
};
thread_local DeferredDestroys tDeferred{nullptr, 0, 0};

void deferDestroy(Impl* impl)
{
    if (tDeferred.size == tDeferred.capacity)
    {
        const std::size_t capacity = tDeferred.capacity ? tDeferred.capacity * 2 : 256;
        void* grown = std::realloc(tDeferred.items, capacity * sizeof(Impl*));
        if (!grown)
        {
            throw std::bad_alloc();
        }
        tDeferred.items = static_cast<Impl**>(grown);
        tDeferred.capacity = capacity;
    }
    tDeferred.items[tDeferred.size++] = impl;
}
} // namespace

void XeSD::Impl::destroy(Impl* impl)
{
    if (tDestroyDepth >= kMaxDestroyDepth)
    {
        deferDestroy(impl);
        return;
    }
    ++tDestroyDepth;
    delete impl;
    if (tDestroyDepth == 1 && tDeferred.items)
    {
        while (tDeferred.size > 0)
        {
            delete tDeferred.items[--tDeferred.size];
        }
        std::free(tDeferred.items);
        tDeferred = DeferredDestroys{nullptr, 0, 0};
    }
    --tDestroyDepth;
}

XeSD::Impl& XeSD::Impl::undef()
{
    // Never freed: handles may be used from static destructors.
    static Impl* u = new Impl(NotCounted{});
    return *u;
}

namespace
{
// One stored value of a scalar or typed kind, and the in-place rule for
// assignments of that kind: an unshared object is overwritten, a shared one
// is replaced so that its other holders keep their value.
template <XeSD::Type T, typename Data, typename DataRef>
class ImplBase : public XeSD::Impl
{
public:
    template <typename U>
    explicit ImplBase(U&& v) : mValue(std::forward<U>(v))
    {
    }

    XeSD::Type type() const override { return T; }

    using Impl::assign;
    void assign(Impl*& var, DataRef v) override
    {
        if (isPrivate())
        {
            mValue = v;
        }
        else
        {
            Impl::assign(var, v);
        }
    }

    const Data& value() const { return mValue; }

protected:
    Data mValue;
};

// The kinds whose values are worth moving in.
template <XeSD::Type T, typename Data>
class ImplMovable : public ImplBase<T, Data, const Data&>
{
    using Base = ImplBase<T, Data, const Data&>;

public:
    using Base::Base;

    using Base::assign;
    void assign(Impl*& var, Data&& v) override
    {
        if (this->isPrivate())
        {
            this->mValue = std::move(v);
        }
        else
        {
            Impl::assign(var, std::move(v));
        }
    }
};

class ImplBoolean final : public ImplBase<XeSD::TypeBoolean, XeSD::Boolean, XeSD::Boolean>
{
public:
    using ImplBase::ImplBase;
    XeSD::Boolean toBoolean() const override { return mValue; }
    XeSD::Integer toInteger() const override { return mValue ? 1 : 0; }
    XeSD::Real toReal() const override { return mValue ? 1.0 : 0.0; }
    XeSD::String toString() const override { return mValue ? "true" : ""; }
    XeSD::String toXMLRPCValue() const override
    {
        return mValue ? "<boolean>1</boolean>" : "<boolean>0</boolean>";
    }
};

class ImplInteger final : public ImplBase<XeSD::TypeInteger, XeSD::Integer, XeSD::Integer>
{
public:
    using ImplBase::ImplBase;
    XeSD::Boolean toBoolean() const override { return mValue != 0; }
    XeSD::Integer toInteger() const override { return mValue; }
    XeSD::Real toReal() const override { return mValue; }
    XeSD::String toString() const override { return std::to_string(mValue); }
    XeSD::String toXMLRPCValue() const override
    {
        return "<int>" + std::to_string(mValue) + "</int>";
    }
};

class ImplReal final : public ImplBase<XeSD::TypeReal, XeSD::Real, XeSD::Real>
{
public:
    using ImplBase::ImplBase;
    XeSD::Boolean toBoolean() const override { return !std::isnan(mValue) && mValue != 0.0; }
    XeSD::Integer toInteger() const override { return realToInteger(mValue); }
    XeSD::Real toReal() const override { return mValue; }
    XeSD::String toString() const override
    {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%lg", mValue);
        return buf;
    }
    XeSD::String toXMLRPCValue() const override
    {
        // Fixed notation of a large double runs to over 300 digits.
        const int needed = std::snprintf(nullptr, 0, "%f", mValue);
        std::string text(needed > 0 ? static_cast<std::size_t>(needed) : 0, '\0');
        std::snprintf(text.data(), text.size() + 1, "%f", mValue);
        return "<double>" + text + "</double>";
    }
};

class ImplString final : public ImplMovable<XeSD::TypeString, XeSD::String>
{
public:
    using ImplMovable::ImplMovable;

    using ImplMovable::assign;
    void assign(Impl*& var, const char* v) override
    {
        if (isPrivate())
        {
            mValue = v;
        }
        else
        {
            Impl::assign(var, v);
        }
    }

    XeSD::Boolean toBoolean() const override { return !mValue.empty(); }
    XeSD::Integer toInteger() const override { return realToInteger(toReal()); }
    XeSD::Real toReal() const override { return parseReal(mValue); }
    XeSD::String toString() const override { return mValue; }
    XeUUID toUUID() const override { return XeUUID(mValue); }
    XeDate toDate() const override { return XeDate(mValue); }
    XeURI toURI() const override { return XeURI(mValue); }
    const XeSD::String& stringRef() const override { return mValue; }
    std::size_t size() const override { return mValue.size(); }
    XeSD::String toXMLRPCValue() const override
    {
        return "<string>" + xml_escape(mValue) + "</string>";
    }
};

class ImplUUID final : public ImplMovable<XeSD::TypeUUID, XeUUID>
{
public:
    using ImplMovable::ImplMovable;
    XeSD::String toString() const override { return mValue.str(); }
    XeUUID toUUID() const override { return mValue; }
    XeSD::String toXMLRPCValue() const override { return "<string>" + mValue.str() + "</string>"; }
};

class ImplDate final : public ImplMovable<XeSD::TypeDate, XeDate>
{
public:
    using ImplMovable::ImplMovable;
    XeSD::Integer toInteger() const override
    {
        return realToInteger(mValue.secondsSinceEpoch());
    }
    XeSD::Real toReal() const override { return mValue.secondsSinceEpoch(); }
    XeSD::String toString() const override { return mValue.asString(); }
    XeDate toDate() const override { return mValue; }
    XeSD::String toXMLRPCValue() const override
    {
        return "<dateTime.iso8601>" + mValue.toHTTPDateString("%FT%T") + "</dateTime.iso8601>";
    }
};

class ImplURI final : public ImplMovable<XeSD::TypeURI, XeURI>
{
public:
    using ImplMovable::ImplMovable;
    XeSD::String toString() const override { return mValue.asString(); }
    XeURI toURI() const override { return mValue; }
    XeSD::String toXMLRPCValue() const override
    {
        return "<string>" + xml_escape(mValue.asString()) + "</string>";
    }
};

class ImplBinary final : public ImplMovable<XeSD::TypeBinary, XeSD::Binary>
{
public:
    using ImplMovable::ImplMovable;
    const XeSD::Binary& toBinary() const override { return mValue; }
    XeSD::String toXMLRPCValue() const override
    {
        return "<base64>" + XeBase64::encode(mValue.data(), mValue.size()) + "</base64>";
    }
};

class ImplMap final : public XeSD::Impl
{
public:
    ImplMap() = default;
    // A shallow copy: the elements share their objects with the source.
    explicit ImplMap(const XeSD::Map& data) : mData(data) {}

    ImplMap& makeMap(Impl*& var) override
    {
        if (isShared())
        {
            auto* copy = new ImplMap(mData);
            reset(var, copy);
            return *copy;
        }
        return *this;
    }

    XeSD::Type type() const override { return XeSD::TypeMap; }
    XeSD::Boolean toBoolean() const override { return !mData.empty(); }

    bool hasKey(std::string_view key) const override { return mData.find(key) != mData.end(); }

    XeSD get(std::string_view key) const override
    {
        auto it = mData.find(key);
        return it != mData.end() ? it->second : XeSD();
    }

    const XeSD& at(std::string_view key) const override
    {
        auto it = mData.find(key);
        return it != mData.end() ? it->second : undefinedValue();
    }

    XeSD keys() const override
    {
        XeSD result = XeSD::newArray();
        for (const auto& entry : mData)
        {
            result.pushBack(XeSD(entry.first));
        }
        return result;
    }

    void erase(std::string_view key) override
    {
        auto it = mData.find(key);
        if (it != mData.end())
        {
            mData.erase(it);
        }
    }

    // Where the key belongs. The readers of the serialized forms add keys
    // in order, so the end is tried first with a single comparison.
    XeSD::Map::iterator lowerBound(std::string_view key)
    {
        if (mData.empty() || mData.key_comp()(mData.rbegin()->first, key))
        {
            return mData.end();
        }
        return mData.lower_bound(key);
    }

    XeSD& ref(std::string_view key)
    {
        auto it = lowerBound(key);
        if (it == mData.end() || it->first != key)
        {
            it = mData.emplace_hint(it, std::piecewise_construct,
                                    std::forward_as_tuple(key), std::forward_as_tuple());
        }
        return it->second;
    }

    void insert(std::string_view key, const XeSD& value)
    {
        auto it = lowerBound(key);
        if (it == mData.end() || it->first != key)
        {
            mData.emplace_hint(it, std::piecewise_construct,
                               std::forward_as_tuple(key), std::forward_as_tuple(value));
        }
    }

    std::size_t size() const override { return mData.size(); }

    XeSD::String toXMLRPCValue() const override
    {
        XeSD::String out = "<struct>";
        for (const auto& entry : mData)
        {
            out += "<member><name>";
            out += xml_escape(entry.first);
            out += "</name>";
            out += entry.second.toXMLRPCValue();
            out += "</member>";
        }
        out += "</struct>";
        return out;
    }

    XeSD::map_const_iterator beginMap() const override { return mData.begin(); }
    XeSD::map_const_iterator endMap() const override { return mData.end(); }
    XeSD::map_iterator beginMap() { return mData.begin(); }
    XeSD::map_iterator endMap() { return mData.end(); }

    void dumpStats() const override;
    void calcStats(XeSD::TypeCounts& counts, XeSD::TypeCounts& shared) const override
    {
        for (const auto& entry : mData)
        {
            Impl::of(entry.second).calcStats(counts, shared);
        }
        Impl::calcStats(counts, shared);
    }

private:
    XeSD::Map mData;
};

// Indices are kept within the signed 32-bit range the serialised forms use.
constexpr std::size_t kMaxArrayIndex = 2147483647u;

class ImplArray final : public XeSD::Impl
{
public:
    ImplArray() = default;
    // A shallow copy: the elements share their objects with the source.
    explicit ImplArray(const XeSD::Array& data) : mData(data) {}

    ImplArray& makeArray(Impl*& var) override
    {
        if (isShared())
        {
            auto* copy = new ImplArray(mData);
            reset(var, copy);
            return *copy;
        }
        return *this;
    }

    XeSD::Type type() const override { return XeSD::TypeArray; }
    XeSD::Boolean toBoolean() const override { return !mData.empty(); }

    XeSD get(std::size_t index) const override
    {
        return index < mData.size() ? mData[index] : XeSD();
    }

    const XeSD& at(std::size_t index) const override
    {
        return index <= kMaxArrayIndex && index < mData.size() ? mData[index] : undefinedValue();
    }

    void erase(std::size_t index) override
    {
        if (index < mData.size())
        {
            mData.erase(mData.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }

    XeSD& ref(std::size_t index)
    {
        if (index > kMaxArrayIndex)
        {
            index = 0;
        }
        if (index >= mData.size())
        {
            mData.resize(index + 1);
        }
        return mData[index];
    }

    // `value` is held by the caller as a private copy, so growing the vector
    // cannot leave it dangling even when it came from this array.
    void set(std::size_t index, XeSD value)
    {
        if (index >= mData.size())
        {
            mData.resize(index + 1);
        }
        mData[index] = std::move(value);
    }

    void insert(std::size_t index, XeSD value)
    {
        if (index >= mData.size())
        {
            mData.resize(index + 1);
        }
        mData.insert(mData.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    }

    XeSD& pushBack(XeSD value)
    {
        mData.push_back(std::move(value));
        return mData.back();
    }

    std::size_t size() const override { return mData.size(); }

    XeSD::String toXMLRPCValue() const override
    {
        XeSD::String out = "<array><data>";
        for (const auto& element : mData)
        {
            out += element.toXMLRPCValue();
        }
        out += "</data></array>";
        return out;
    }

    XeSD::array_const_iterator beginArray() const override { return mData.begin(); }
    XeSD::array_const_iterator endArray() const override { return mData.end(); }
    XeSD::array_iterator beginArray() { return mData.begin(); }
    XeSD::array_iterator endArray() { return mData.end(); }

    void calcStats(XeSD::TypeCounts& counts, XeSD::TypeCounts& shared) const override
    {
        for (const auto& element : mData)
        {
            Impl::of(element).calcStats(counts, shared);
        }
        Impl::calcStats(counts, shared);
    }

private:
    XeSD::Array mData;
};
} // namespace

// The base behaviour of the modifying operations: the value is replaced by a
// new object of the wanted kind. The new object is made before the old one is
// released, so a value taken from the old tree survives the replacement.
ImplMap& XeSD::Impl::makeMap(Impl*& var)
{
    auto* map = new ImplMap();
    reset(var, map);
    return *map;
}

ImplArray& XeSD::Impl::makeArray(Impl*& var)
{
    auto* array = new ImplArray();
    reset(var, array);
    return *array;
}

void XeSD::Impl::assign(Impl*& var, Binary&& v) { reset(var, new ImplBinary(std::move(v))); }
void XeSD::Impl::assign(Impl*& var, XeURI&& v) { reset(var, new ImplURI(v)); }
void XeSD::Impl::assign(Impl*& var, XeDate&& v) { reset(var, new ImplDate(v)); }
void XeSD::Impl::assign(Impl*& var, XeUUID&& v) { reset(var, new ImplUUID(v)); }
void XeSD::Impl::assign(Impl*& var, String&& v) { reset(var, new ImplString(std::move(v))); }
void XeSD::Impl::assign(Impl*& var, const Binary& v) { reset(var, new ImplBinary(v)); }
void XeSD::Impl::assign(Impl*& var, const XeURI& v) { reset(var, new ImplURI(v)); }
void XeSD::Impl::assign(Impl*& var, const XeDate& v) { reset(var, new ImplDate(v)); }
void XeSD::Impl::assign(Impl*& var, const XeUUID& v) { reset(var, new ImplUUID(v)); }
void XeSD::Impl::assign(Impl*& var, const String& v) { reset(var, new ImplString(v)); }
void XeSD::Impl::assign(Impl*& var, const char* v) { reset(var, new ImplString(v)); }
void XeSD::Impl::assign(Impl*& var, Real v) { reset(var, new ImplReal(v)); }
void XeSD::Impl::assign(Impl*& var, Integer v) { reset(var, new ImplInteger(v)); }
void XeSD::Impl::assign(Impl*& var, Boolean v) { reset(var, new ImplBoolean(v)); }

XeUUID XeSD::Impl::toUUID() const { return XeUUID(); }
XeDate XeSD::Impl::toDate() const { return XeDate(); }
XeURI XeSD::Impl::toURI() const { return XeURI(); }

void XeSD::Impl::calcStats(TypeCounts& counts, TypeCounts& shared) const
{
    const int t = type();
    if (t >= 0 && t < TypeCount)
    {
        ++counts[t];
        if (isShared())
        {
            ++shared[t];
        }
    }
}

void XeSD::Impl::dumpStats() const
{
    TypeCounts counts{};
    TypeCounts shared{};
    calcStats(counts, shared);
    for (int t = 0; t < TypeCount; ++t)
    {
        std::cout << typeString(t) << " type " << counts[t] << " objects, " << shared[t]
                  << " shared\n";
    }
    std::cout.flush();
}

void ImplMap::dumpStats() const
{
    std::cout << "Map size: " << mData.size() << "\n"
              << "XeSD Net Objects: " << XeSD::outstandingCount() << "\n"
              << "XeSD allocations: " << XeSD::allocationCount() << "\n"
              << "XeSD::Impl Net Objects: " << XeSD::implOutstandingCount() << "\n"
              << "XeSD::Impl allocations: " << XeSD::implAllocationCount() << "\n";
    Impl::dumpStats();
}

// ---------------------------------------------------------------------------
// The handle.

XeSD::XeSD() : mImpl(nullptr)
{
    countNewHandle();
}

XeSD::~XeSD()
{
    bump(sOutstandingSDCount, -1);
    Impl::release(mImpl);
}

XeSD::XeSD(const XeSD& other) : mImpl(nullptr)
{
    countNewHandle();
    Impl::reset(mImpl, other.mImpl);
}

XeSD::XeSD(XeSD&& other) noexcept : mImpl(other.mImpl)
{
    countNewHandle();
    other.mImpl = nullptr;
}

XeSD& XeSD::operator=(const XeSD& other)
{
    Impl::reset(mImpl, other.mImpl);
    return *this;
}

XeSD& XeSD::operator=(XeSD&& other) noexcept
{
    // Take the pointer before releasing the old object: `other` may live
    // inside the tree being released (v = std::move(v[0])).
    Impl* taken = other.mImpl;
    other.mImpl = nullptr;
    Impl* old = mImpl;
    mImpl = taken;
    Impl::release(old);
    return *this;
}

XeSD::XeSD(Boolean v) : XeSD() { assign(v); }
XeSD::XeSD(Integer v) : XeSD() { assign(v); }
XeSD::XeSD(Real v) : XeSD() { assign(v); }
XeSD::XeSD(const String& v) : XeSD() { assign(v); }
XeSD::XeSD(String&& v) : XeSD() { assign(std::move(v)); }
XeSD::XeSD(const char* v) : XeSD() { assign(v); }
XeSD::XeSD(const XeUUID& v) : XeSD() { assign(v); }
XeSD::XeSD(XeUUID&& v) : XeSD() { assign(std::move(v)); }
XeSD::XeSD(const XeDate& v) : XeSD() { assign(v); }
XeSD::XeSD(XeDate&& v) : XeSD() { assign(std::move(v)); }
XeSD::XeSD(const XeURI& v) : XeSD() { assign(v); }
XeSD::XeSD(const Binary& v) : XeSD() { assign(v); }
XeSD::XeSD(Binary&& v) : XeSD() { assign(std::move(v)); }

void XeSD::assign(Boolean v) { Impl::safe(mImpl).assign(mImpl, v); }
void XeSD::assign(Integer v) { Impl::safe(mImpl).assign(mImpl, v); }
void XeSD::assign(Real v) { Impl::safe(mImpl).assign(mImpl, v); }
void XeSD::assign(const String& v) { Impl::safe(mImpl).assign(mImpl, v); }
void XeSD::assign(String&& v) { Impl::safe(mImpl).assign(mImpl, std::move(v)); }
void XeSD::assign(const char* v) { Impl::safe(mImpl).assign(mImpl, v ? v : ""); }
void XeSD::assign(const XeUUID& v) { Impl::safe(mImpl).assign(mImpl, v); }
void XeSD::assign(XeUUID&& v) { Impl::safe(mImpl).assign(mImpl, std::move(v)); }
void XeSD::assign(const XeDate& v) { Impl::safe(mImpl).assign(mImpl, v); }
void XeSD::assign(XeDate&& v) { Impl::safe(mImpl).assign(mImpl, std::move(v)); }
void XeSD::assign(const XeURI& v) { Impl::safe(mImpl).assign(mImpl, v); }
void XeSD::assign(XeURI&& v) { Impl::safe(mImpl).assign(mImpl, std::move(v)); }
void XeSD::assign(const Binary& v) { Impl::safe(mImpl).assign(mImpl, v); }
void XeSD::assign(Binary&& v) { Impl::safe(mImpl).assign(mImpl, std::move(v)); }

void XeSD::clear()
{
    Impl::reset(mImpl, nullptr);
}

XeSD::Type XeSD::type() const
{
    return Impl::safe(mImpl).type();
}

std::string XeSD::typeString(int type)
{
    static const char* const names[TypeCount] = {
        "Undefined", "Boolean", "Integer", "Real", "String", "UUID",
        "Date",      "URI",     "Binary",  "Map",  "Array",
    };
    if (type >= 0 && type < TypeCount)
    {
        return names[type];
    }
    return "** invalid type value " + std::to_string(type);
}

std::size_t XeSD::size() const { return Impl::safe(mImpl).size(); }

XeSD::Boolean XeSD::toBoolean() const { return Impl::safe(mImpl).toBoolean(); }
XeSD::Integer XeSD::toInteger() const { return Impl::safe(mImpl).toInteger(); }
XeSD::Real XeSD::toReal() const { return Impl::safe(mImpl).toReal(); }
XeSD::String XeSD::toString() const { return Impl::safe(mImpl).toString(); }
XeUUID XeSD::toUUID() const { return Impl::safe(mImpl).toUUID(); }
XeDate XeSD::toDate() const { return Impl::safe(mImpl).toDate(); }
XeURI XeSD::toURI() const { return Impl::safe(mImpl).toURI(); }
const XeSD::Binary& XeSD::toBinary() const { return Impl::safe(mImpl).toBinary(); }
const XeSD::String& XeSD::stringRef() const { return Impl::safe(mImpl).stringRef(); }

XeSD::String XeSD::toXMLRPCValue() const
{
    return "<value>" + Impl::safe(mImpl).toXMLRPCValue() + "</value>";
}

// Map operations.

XeSD& XeSD::operator[](std::string_view key)
{
    return Impl::safe(mImpl).makeMap(mImpl).ref(key);
}

const XeSD& XeSD::at(std::string_view key) const { return Impl::safe(mImpl).at(key); }
XeSD XeSD::get(std::string_view key) const { return Impl::safe(mImpl).get(key); }

XeSD& XeSD::insert(std::string_view key, const XeSD& value)
{
    // A private map stays where it is, so the value, wherever it lives, is
    // still there when the new entry copies it. The map itself as the value
    // takes the general path, which inserts it into a copy of itself.
    if (mImpl && mImpl->isPrivate() && value.mImpl != mImpl && mImpl->type() == TypeMap)
    {
        static_cast<ImplMap*>(mImpl)->insert(key, value);
        return *this;
    }
    // `value` may live in the map that makeMap is about to copy or replace.
    XeSD held(value);
    Impl::safe(mImpl).makeMap(mImpl).insert(key, held);
    return *this;
}

void XeSD::erase(std::string_view key)
{
    Impl::safe(mImpl).makeMap(mImpl).erase(key);
}

bool XeSD::hasKey(std::string_view key) const { return Impl::safe(mImpl).hasKey(key); }
XeSD XeSD::keys() const { return Impl::safe(mImpl).keys(); }

XeSD::map_iterator XeSD::mapBegin() { return Impl::safe(mImpl).makeMap(mImpl).beginMap(); }
XeSD::map_iterator XeSD::mapEnd() { return Impl::safe(mImpl).makeMap(mImpl).endMap(); }
XeSD::map_const_iterator XeSD::mapBegin() const { return Impl::safe(mImpl).beginMap(); }
XeSD::map_const_iterator XeSD::mapEnd() const { return Impl::safe(mImpl).endMap(); }

XeSD XeSD::newMap()
{
    XeSD v;
    Impl::safe(v.mImpl).makeMap(v.mImpl);
    return v;
}

// Array operations.

XeSD& XeSD::operator[](std::size_t index)
{
    return Impl::safe(mImpl).makeArray(mImpl).ref(index);
}

const XeSD& XeSD::at(std::size_t index) const { return Impl::safe(mImpl).at(index); }

XeSD XeSD::get(Integer index) const
{
    if (index < 0)
    {
        return XeSD();
    }
    return Impl::safe(mImpl).get(static_cast<std::size_t>(index));
}

void XeSD::set(Integer index, const XeSD& value)
{
    XeSD held(value);
    ImplArray& array = Impl::safe(mImpl).makeArray(mImpl);
    if (index >= 0)
    {
        array.set(static_cast<std::size_t>(index), std::move(held));
    }
}

XeSD& XeSD::insert(Integer index, const XeSD& value)
{
    XeSD held(value);
    ImplArray& array = Impl::safe(mImpl).makeArray(mImpl);
    if (index >= 0)
    {
        array.insert(static_cast<std::size_t>(index), std::move(held));
    }
    return *this;
}

void XeSD::erase(Integer index)
{
    ImplArray& array = Impl::safe(mImpl).makeArray(mImpl);
    if (index >= 0)
    {
        array.erase(static_cast<std::size_t>(index));
    }
}

XeSD& XeSD::pushBack(const XeSD& value)
{
    XeSD held(value);
    return Impl::safe(mImpl).makeArray(mImpl).pushBack(std::move(held));
}

XeSD::array_iterator XeSD::arrayBegin() { return Impl::safe(mImpl).makeArray(mImpl).beginArray(); }
XeSD::array_iterator XeSD::arrayEnd() { return Impl::safe(mImpl).makeArray(mImpl).endArray(); }
XeSD::array_const_iterator XeSD::arrayBegin() const { return Impl::safe(mImpl).beginArray(); }
XeSD::array_const_iterator XeSD::arrayEnd() const { return Impl::safe(mImpl).endArray(); }

XeSD XeSD::newArray()
{
    XeSD v;
    Impl::safe(v.mImpl).makeArray(v.mImpl);
    return v;
}

// Diagnostics.

void XeSD::calcStats(TypeCounts& counts, TypeCounts& shared) const
{
    Impl::safe(mImpl).calcStats(counts, shared);
}

void XeSD::dumpStats() const { Impl::safe(mImpl).dumpStats(); }

std::int32_t XeSD::outstandingCount() { return sOutstandingSDCount.load(std::memory_order_relaxed); }
std::int32_t XeSD::allocationCount() { return sAllocationSDCount.load(std::memory_order_relaxed); }
std::int32_t XeSD::implOutstandingCount() { return sOutstandingImplCount.load(std::memory_order_relaxed); }
std::int32_t XeSD::implAllocationCount() { return sAllocationImplCount.load(std::memory_order_relaxed); }
