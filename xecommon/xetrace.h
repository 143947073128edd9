#pragma once

// Storage of the statistics system. Every statistic the program declares (a
// count, a sampled value, an event value or a block timer) is a static handle
// that owns one slot index in the arrays of its kind. Recording a value
// updates the accumulator at that slot in the array that is current on the
// calling thread, or in the kind's default buffer when the thread has none:
// a few arithmetic operations, no lookup, no allocation, no lock.
//
//   static XeTrace::SampleStatHandle<XeUnit<F64, XeUnits::Megabytes>> sMem("mem", "memory in use");
//   XeTrace::sample(sMem, XeUnit<std::uint32_t, XeUnits::Kilobytes>(4096)); // records 4.0
//
// Four arrays (one per kind) make an AccumulatorBufferGroup, the unit that
// recordings own and that thread recorders activate, append and merge.

#include "xeinstancetracker.h"
#include "xerefcount.h"
#include "xeunit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace XeTrace
{
using F64 = double;
using S32 = std::int32_t;
using U16 = std::uint16_t;
using U64 = std::uint64_t;

// How accumulated data relates to the data it is folded into.
enum AppendKind
{
    Sequential = 0,   // the other data follows this data in time
    NonSequential = 1 // the other data covers the same span (another thread)
};

// Seconds on the process-wide monotonic clock.
F64 get_timestamp();

class BlockTimerStatHandle;

inline constexpr F64 NaN = std::numeric_limits<F64>::quiet_NaN();

class CountAccumulator
{
public:
    void add(F64 value)
    {
        mSum += value;
        ++mSampleCount;
    }
    void accumulate(const CountAccumulator& other, AppendKind kind);
    void reset(const CountAccumulator* carry);
    void sync(F64) {}

    F64 mSum = 0.0;
    S32 mSampleCount = 0;
};

// A value held from one sample until the next; means and deviations are
// weighted by how long each value was held.
class SampleAccumulator
{
public:
    void sample(F64 value) { sample(value, get_timestamp()); }
    void sample(F64 value, F64 now);
    void accumulate(const SampleAccumulator& other, AppendKind kind);
    void reset(const SampleAccumulator* carry);
    // Brings the time-weighted figures up to now.
    void sync(F64 now);

    F64 mSum = 0.0; // value times seconds
    F64 mLastValue = NaN;
    F64 mMean = NaN;
    F64 mSquaredDeviationSum = 0.0;
    F64 mLastSampleTime = 0.0;
    F64 mSampledDuration = 0.0;
    F64 mMin = NaN;
    F64 mMax = NaN;
    S32 mSampleCount = 0;
    bool mHasValue = false;

private:
    // Counts the held value for the time from the last sample to t.
    void advanceTo(F64 t);
};

class EventAccumulator
{
public:
    void record(F64 value);
    void accumulate(const EventAccumulator& other, AppendKind kind);
    void reset(const EventAccumulator* carry);
    void sync(F64) {}

    F64 mSum = 0.0;
    F64 mLastValue = NaN;
    F64 mMean = NaN;
    F64 mSquaredDeviationSum = 0.0;
    F64 mMin = NaN;
    F64 mMax = NaN;
    S32 mSampleCount = 0;
};

// The figures of one block timer; the fast timers write them directly.
class alignas(32) TimeBlockAccumulator
{
public:
    void accumulate(const TimeBlockAccumulator& other, AppendKind kind);
    void reset(const TimeBlockAccumulator* carry);
    void sync(F64) {}

    U64 mTotalTicks = 0; // children included
    U64 mSelfTicks = 0;  // children excluded
    S32 mCallCount = 0;
    const BlockTimerStatHandle* mParent = nullptr;        // parent in the timer tree
    const BlockTimerStatHandle* mLastEnclosing = nullptr; // running when this one last started
    U16 mRunningCount = 0;                                // instances on the timer stack
    bool mOutsideParent = false;
};

// One array of accumulators of a kind. Slot i belongs to the statistic with
// index i; every per-slot loop stops at the slot count.
template <typename ACCUMULATOR>
class AccumulatorBuffer : public XeRefCount
{
public:
    static constexpr std::size_t DEFAULT_ACCUMULATOR_BUFFER_SIZE = 32;

    // Holds every slot reserved so far, starting from the default buffer's values.
    AccumulatorBuffer() : AccumulatorBuffer(*getDefaultBuffer()) {}

    AccumulatorBuffer(const AccumulatorBuffer& other) : XeRefCount()
    {
        const std::size_t slots = getSlotCount();
        resize(slots);
        for (std::size_t i = 0; i < slots && i < other.mSize; ++i)
        {
            mStorage[i] = other.mStorage[i];
        }
    }

    AccumulatorBuffer& operator=(const AccumulatorBuffer&) = delete;

    ~AccumulatorBuffer() override
    {
        if (isCurrent())
        {
            clearCurrent();
        }
        delete[] mStorage;
    }

    ACCUMULATOR& operator[](std::size_t index) { return mStorage[index]; }
    const ACCUMULATOR& operator[](std::size_t index) const { return mStorage[index]; }

    void accumulate(const AccumulatorBuffer& other, AppendKind kind)
    {
        const std::size_t slots = boundedSlots(other);
        for (std::size_t i = 0; i < slots; ++i)
        {
            mStorage[i].accumulate(other.mStorage[i], kind);
        }
    }

    void reset(const AccumulatorBuffer* carry = nullptr)
    {
        const std::size_t slots = std::min(getSlotCount(), mSize);
        for (std::size_t i = 0; i < slots; ++i)
        {
            mStorage[i].reset(carry && i < carry->mSize ? &carry->mStorage[i] : nullptr);
        }
    }

    void sync(F64 time)
    {
        const std::size_t slots = std::min(getSlotCount(), mSize);
        for (std::size_t i = 0; i < slots; ++i)
        {
            mStorage[i].sync(time);
        }
    }

    void makeCurrent()
    {
        current().mStorage = mStorage;
        current().mCapacity = mSize;
    }
    static void clearCurrent() { current() = Current(); }
    bool isCurrent() const { return mStorage != nullptr && current().mStorage == mStorage; }

    // Grows to n slots (never shrinks), keeping the values held.
    void resize(std::size_t n)
    {
        if (n <= mSize)
        {
            return;
        }
        const bool wasCurrent = isCurrent();
        ACCUMULATOR* grown = new ACCUMULATOR[n];
        for (std::size_t i = 0; i < mSize; ++i)
        {
            grown[i] = mStorage[i];
        }
        delete[] mStorage;
        mStorage = grown;
        mSize = n;
        if (wasCurrent)
        {
            makeCurrent();
        }
        if (this != sDefaultBuffer && getSlotCount() < n)
        {
            getDefaultBuffer()->resize(n);
        }
    }

    std::size_t capacity() const { return mSize; }
    static std::size_t getSlotCount() { return sNextStorageSlot; }

    // Reserves the next slot for a newly declared statistic; the default
    // buffer grows by half when it is full.
    std::size_t claimSlot()
    {
        const std::size_t slot = sNextStorageSlot++;
        if (slot >= mSize)
        {
            resize(mSize + mSize / 2);
        }
        return slot;
    }

    // Receives what threads without a current buffer record. Created on
    // first use and kept for the whole run, static destruction included.
    static AccumulatorBuffer* getDefaultBuffer()
    {
        if (!sDefaultBuffer)
        {
            sDefaultBuffer = new AccumulatorBuffer(CreateEmpty{});
            sDefaultBuffer->resize(DEFAULT_ACCUMULATOR_BUFFER_SIZE);
        }
        return sDefaultBuffer;
    }

    // The accumulator a recording on this thread updates for slot index. A
    // slot beyond the current storage (a statistic declared after the buffer
    // was made) goes to the default buffer rather than past the array.
    static ACCUMULATOR& currentAccumulator(std::size_t index)
    {
        const Current& now = current();
        if (index < now.mCapacity)
        {
            return now.mStorage[index];
        }
        return (*getDefaultBuffer())[index];
    }

private:
    struct CreateEmpty
    {
    };
    explicit AccumulatorBuffer(CreateEmpty) {}

    struct Current
    {
        ACCUMULATOR* mStorage = nullptr;
        std::size_t mCapacity = 0;
    };
    static Current& current()
    {
        thread_local Current sCurrent;
        return sCurrent;
    }

    std::size_t boundedSlots(const AccumulatorBuffer& other) const
    {
        return std::min({getSlotCount(), mSize, other.mSize});
    }

    ACCUMULATOR* mStorage = nullptr;
    std::size_t mSize = 0;

    static inline std::size_t sNextStorageSlot = 0;
    static inline AccumulatorBuffer* sDefaultBuffer = nullptr;
};

// The four buffers that a recording owns.
class AccumulatorBufferGroup : public XeRefCount
{
public:
    AccumulatorBufferGroup() = default;
    AccumulatorBufferGroup(const AccumulatorBufferGroup& other);
    AccumulatorBufferGroup& operator=(const AccumulatorBufferGroup&) = delete;
    ~AccumulatorBufferGroup() override = default;

    // Other follows this group in time.
    void append(const AccumulatorBufferGroup& other);
    // Other covers the same span on another thread: counts and events only.
    void merge(const AccumulatorBufferGroup& other);
    // Starts a new span, carrying last values and timer state from carry.
    void reset(const AccumulatorBufferGroup* carry = nullptr);
    // Other starts a new span that continues this one.
    void carryInto(AccumulatorBufferGroup* other);
    // Brings sample figures up to now; only when current on this thread.
    void sync();

    void makeCurrent();
    static void clearCurrent();
    bool isCurrent() const;

    // Destroyed in reverse order: time blocks, events, samples, counts.
    AccumulatorBuffer<CountAccumulator> mCounts;
    AccumulatorBuffer<SampleAccumulator> mSamples;
    AccumulatorBuffer<EventAccumulator> mEvents;
    AccumulatorBuffer<TimeBlockAccumulator> mStackTimers;
};

// ---------------------------------------------------------------------------
// Statistic handles

class StatBase
{
public:
    StatBase(const char* name, const char* description);
    virtual ~StatBase() = default;
    StatBase(const StatBase&) = delete;
    StatBase& operator=(const StatBase&) = delete;

    // The unit the values are recorded in; empty for plain numbers.
    virtual const char* getUnitLabel() const { return ""; }

    const std::string& getName() const { return mName; }
    const std::string& getDescription() const { return mDescription; }

private:
    std::string mName;
    std::string mDescription;
};

// A statistic of one accumulator kind: registered by name and given the next
// slot of that kind.
template <typename ACCUMULATOR>
class StatType : public StatBase, public XeInstanceTracker<StatType<ACCUMULATOR>, std::string>
{
public:
    using accumulator_t = ACCUMULATOR;
    using instance_tracker_t = XeInstanceTracker<StatType<ACCUMULATOR>, std::string>;

    explicit StatType(const char* name, const char* description = nullptr)
        : StatBase(name, description),
          instance_tracker_t(name ? name : ""),
          mAccumulatorIndex(AccumulatorBuffer<ACCUMULATOR>::getDefaultBuffer()->claimSlot())
    {
    }

    std::size_t getIndex() const { return mAccumulatorIndex; }
    static std::size_t getNumIndices() { return AccumulatorBuffer<ACCUMULATOR>::getSlotCount(); }

private:
    const std::size_t mAccumulatorIndex;
};

namespace detail
{
template <typename T>
struct UnitTraits
{
    static constexpr bool is_unit = false;
    static const char* label() { return ""; }
};
template <typename STORAGE, typename UNITS>
struct UnitTraits<XeUnit<STORAGE, UNITS>>
{
    static constexpr bool is_unit = true;
    static const char* label() { return UNITS::getUnitLabel(); }
};

// The value as a double in the unit of a handle of value type T.
template <typename T, typename VALUE>
F64 to_recorded_value(const VALUE& value)
{
    if constexpr (UnitTraits<VALUE>::is_unit && UnitTraits<T>::is_unit)
    {
        return static_cast<F64>(T(value).value());
    }
    else if constexpr (UnitTraits<VALUE>::is_unit)
    {
        return static_cast<F64>(value.value());
    }
    else
    {
        return static_cast<F64>(value);
    }
}
} // namespace detail

template <typename T = F64>
class CountStatHandle : public StatType<CountAccumulator>
{
public:
    using value_t = T;
    using StatType::StatType;
    const char* getUnitLabel() const override { return detail::UnitTraits<T>::label(); }
};

template <typename T = F64>
class DCCountStatHandle : public CountStatHandle<T>
{
public:
    using CountStatHandle<T>::CountStatHandle;
};

template <typename T = F64>
class SampleStatHandle : public StatType<SampleAccumulator>
{
public:
    using value_t = T;
    using StatType::StatType;
    const char* getUnitLabel() const override { return detail::UnitTraits<T>::label(); }
};

template <typename T = F64>
class EventStatHandle : public StatType<EventAccumulator>
{
public:
    using value_t = T;
    using StatType::StatType;
    const char* getUnitLabel() const override { return detail::UnitTraits<T>::label(); }
};

template <typename T = F64>
class DCEventStatHandle : public EventStatHandle<T>
{
public:
    using EventStatHandle<T>::EventStatHandle;
};

class TimeBlockTreeNode;

// The slot of a block timer; the timers themselves (xefasttimer.h) build on
// it. The tree accessors answer for the calling thread's timer tree.
class BlockTimerStatHandle : public StatType<TimeBlockAccumulator>
{
public:
    using StatType::StatType;
    using child_list_t = std::vector<const BlockTimerStatHandle*>;

    // The accumulator that timing this block updates on the calling thread.
    TimeBlockAccumulator& getCurrentAccumulator() const
    {
        return AccumulatorBuffer<TimeBlockAccumulator>::currentAccumulator(getIndex());
    }

    // Null on a thread without a recorder.
    TimeBlockTreeNode* getTreeNode() const;
    const BlockTimerStatHandle* getParent() const;
    // Empty on a thread without a recorder.
    child_list_t& getChildren() const;
    child_list_t::iterator beginChildren() const { return getChildren().begin(); }
    child_list_t::iterator endChildren() const { return getChildren().end(); }
};

// ---------------------------------------------------------------------------
// Recording

template <typename T, typename VALUE>
void add(const CountStatHandle<T>& stat, VALUE value)
{
    AccumulatorBuffer<CountAccumulator>::currentAccumulator(stat.getIndex())
        .add(detail::to_recorded_value<T>(value));
}

template <typename T, typename VALUE>
void sample(const SampleStatHandle<T>& stat, VALUE value)
{
    AccumulatorBuffer<SampleAccumulator>::currentAccumulator(stat.getIndex())
        .sample(detail::to_recorded_value<T>(value));
}

template <typename T, typename VALUE>
void record(const EventStatHandle<T>& stat, VALUE value)
{
    AccumulatorBuffer<EventAccumulator>::currentAccumulator(stat.getIndex())
        .record(detail::to_recorded_value<T>(value));
}

} // namespace XeTrace
