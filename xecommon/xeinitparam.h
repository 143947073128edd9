#pragma once

// Declarative parameter blocks.
//
// A parameter block is an ordinary structure whose members are parameters:
//
//   struct Window : XeInitParam::Block<Window>
//   {
//       Mandatory<std::string> name{"name"};
//       Optional<bool> visible{"visible", true};
//       Multiple<Child> children{"child"};
//   };
//
// Each parameter keeps its value and whether it was provided. A table built
// once per block type (during its first construction) gives each parameter's
// names, count bounds and the functions that read, write, merge, describe and
// validate it; generic block operations driven by that table fill a block from
// a parser, write it back out, merge blocks and check mandatory parameters.
//
// A parameter finds its block by subtracting its offset from its own address,
// so blocks copy member-wise without any fix-up. Blocks derive singly, and a
// derived block must be declared as Block<Derived, Base>: parameters declared
// in a class that is not are caught when they register.
//
// Not synchronised: blocks, their descriptors and parsers are built and used
// on one thread at a time.

#include "xeerror.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace XeInitParam
{
class BaseBlock;
class BlockDescriptor;
class Param;
class Parser;

// A value type whose presence is all that a parser reads or writes.
struct Flag
{
};

// Whether a parameter's value holder is itself a block of sub-parameters.
enum EBlockTag
{
    NOT_BLOCK,
    IS_A_BLOCK
};

template <typename T>
struct IsBlock
{
    static constexpr EBlockTag value = std::is_base_of_v<BaseBlock, T> ? IS_A_BLOCK : NOT_BLOCK;
};

// The value a parameter starts with when its declaration gives none.
template <typename T>
const T& defaultValue()
{
    static const T value{};
    return value;
}

// ---------------------------------------------------------------------------
// Write rules
//
// Five predicates describe a parameter at writing time. Each of the 32
// combinations of their truth values is one bit of a mask (predicate k is bit
// k of the combination's number). A rule is the set of combinations it
// accepts; a writer describes what it knows the same way, leaving unknown
// predicates open, and writes when the two sets meet.

enum class WritePredicate : int
{
    Provided = 0,
    Required = 1,
    Valid = 2,
    MatchesReference = 3,
    Empty = 4
};

class WriteRule
{
public:
    // Every combination: nothing known yet, or a rule that accepts anything.
    constexpr WriteRule() : mMask(0xFFFFFFFFu) {}
    constexpr explicit WriteRule(uint32_t mask) : mMask(mask) {}

    // The combinations in which a predicate holds.
    static constexpr uint32_t predicateMask(WritePredicate predicate)
    {
        constexpr uint32_t masks[] = {0xAAAAAAAAu, 0xCCCCCCCCu, 0xF0F0F0F0u, 0xFF00FF00u,
                                      0xFFFF0000u};
        return masks[static_cast<int>(predicate)];
    }

    // Narrows to the combinations in which the predicate has the given value.
    constexpr WriteRule& set(WritePredicate predicate, bool holds)
    {
        mMask &= holds ? predicateMask(predicate) : ~predicateMask(predicate);
        return *this;
    }

    // True when some combination of this rule is also in `known`.
    constexpr bool accepts(const WriteRule& known) const { return (mMask & known.mMask) != 0; }
    // True when the rule accepts some combination in which the predicate holds.
    constexpr bool acceptsSomeWith(WritePredicate predicate) const
    {
        return (mMask & predicateMask(predicate)) != 0;
    }
    // True when the rule accepts every combination in which the predicate holds.
    constexpr bool acceptsAllWith(WritePredicate predicate) const
    {
        return (mMask & predicateMask(predicate)) == predicateMask(predicate);
    }

    constexpr uint32_t mask() const { return mMask; }
    constexpr bool operator==(const WriteRule& other) const { return mMask == other.mMask; }

private:
    uint32_t mMask;
};

// Provided and not Empty.
inline constexpr WriteRule defaultWriteRule{0x0000AAAAu};

// ---------------------------------------------------------------------------
// Parser base

class Parser
{
public:
    XE_LOG_CLASS(Parser);

    // One entry per nesting level of the source: its name (empty for an array
    // element) and whether it has not yet received a value.
    typedef std::vector<std::pair<std::string, bool>> NameStack;
    // The names still to be consumed.
    typedef std::pair<NameStack::iterator, NameStack::iterator> NameRange;
    typedef std::vector<std::string> PossibleValues;

    typedef bool (*ReadFunc)(Parser& parser, void* destination);
    typedef bool (*WriteFunc)(Parser& parser, const void* value, NameStack& names);
    typedef std::function<void(const NameStack& names, int32_t minCount, int32_t maxCount,
                               const PossibleValues* possibleValues)>
        InspectFunc;

    typedef std::map<std::type_index, ReadFunc> ReaderMap;
    typedef std::map<std::type_index, WriteFunc> WriterMap;
    typedef std::map<std::type_index, InspectFunc> InspectorMap;

    // The maps belong to the concrete parser class and outlive its parsers.
    Parser(ReaderMap& readers, WriterMap& writers, InspectorMap& inspectors);
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    virtual std::string currentElement() const = 0;
    virtual std::string currentFile() const = 0;
    // Nothing when silent; else a warning record with the message.
    virtual void parserWarning(const std::string& message);
    // Nothing when silent; else an error-level report with the message. A
    // parser's complaint is about its input, so it never ends the program:
    // it is logged as a warning and the caller carries on.
    virtual void parserError(const std::string& message);

    void setSilent(bool silent) { mParseSilently = silent; }
    bool isSilent() const { return mParseSilently; }

    // False when the type has no reader, else the reader's result.
    template <typename T>
    bool readValue(T& destination)
    {
        auto found = mReaders->find(std::type_index(typeid(T)));
        return found != mReaders->end() && found->second(*this, &destination);
    }

    template <typename T>
    bool writeValue(const T& value, NameStack& names)
    {
        auto found = mWriters->find(std::type_index(typeid(T)));
        return found != mWriters->end() && found->second(*this, &value, names);
    }

    // False when the type has no inspector. A registered but empty function
    // object throws std::bad_function_call.
    template <typename T>
    bool inspectValue(const NameStack& names, int32_t minCount, int32_t maxCount,
                      const PossibleValues* possibleValues)
    {
        auto found = mInspectors->find(std::type_index(typeid(T)));
        if (found == mInspectors->end())
        {
            return false;
        }
        found->second(names, minCount, maxCount, possibleValues);
        return true;
    }

protected:
    // An existing entry for the type is kept.
    template <typename T>
    void registerParserFuncs(ReadFunc reader, WriteFunc writer)
    {
        mReaders->emplace(std::type_index(typeid(T)), reader);
        mWriters->emplace(std::type_index(typeid(T)), writer);
    }
    template <typename T>
    void registerInspectFunc(InspectFunc inspector)
    {
        mInspectors->emplace(std::type_index(typeid(T)), std::move(inspector));
    }

    bool readersEmpty() const { return mReaders->empty(); }

    bool mParseSilently = false;

private:
    ReaderMap* mReaders;
    WriterMap* mWriters;
    InspectorMap* mInspectors;
};

// ---------------------------------------------------------------------------
// Parameter header

// Every parameter begins with three bytes: 23 bits of offset from the start
// of its enclosing block and the provided bit.
class Param
{
public:
    bool isProvided() const { return (mHeader[2] & 0x80) != 0; }
    void setProvided(bool provided)
    {
        mHeader[2] = static_cast<uint8_t>(provided ? (mHeader[2] | 0x80) : (mHeader[2] & 0x7F));
    }
    size_t getOffset() const
    {
        return static_cast<size_t>(mHeader[0]) | (static_cast<size_t>(mHeader[1]) << 8) |
               (static_cast<size_t>(mHeader[2] & 0x7F) << 16);
    }
    BaseBlock& enclosingBlock() const;

    static constexpr size_t MaxOffset = (size_t(1) << 23) - 1;

protected:
    // Records the offset from the block under construction; the provided bit
    // starts clear.
    explicit Param(const BaseBlock* enclosingBlock);
    // A copy lies at the same offset in a copy of the block.
    Param(const Param&) = default;
    // Assignment keeps this parameter's own offset.
    Param& operator=(const Param& other)
    {
        setProvided(other.isProvided());
        return *this;
    }
    ~Param() = default;

private:
    uint8_t mHeader[3];
};

// ---------------------------------------------------------------------------
// Descriptors

class ParamDescriptor
{
public:
    // Extra data a parser may attach; deleted with the descriptor.
    struct UserData
    {
        virtual ~UserData() = default;
    };

    typedef bool (*MergeFunc)(Param& destination, const Param& source, bool overwrite);
    typedef bool (*ReadFunc)(Param& param, Parser& parser, Parser::NameRange names, bool newName);
    typedef bool (*WriteFunc)(const Param& param, Parser& parser, Parser::NameStack& names,
                              WriteRule rule, const Param* reference);
    typedef void (*InspectFunc)(const Param& param, Parser& parser, Parser::NameStack& names,
                                int32_t minCount, int32_t maxCount);
    typedef bool (*ValidationFunc)(const Param* param);

    ParamDescriptor(size_t offset, MergeFunc merge, ReadFunc read, WriteFunc write,
                    InspectFunc inspect, ValidationFunc validation, int32_t minCount,
                    int32_t maxCount)
        : mParamOffset(offset), mMergeFunc(merge), mReadFunc(read), mWriteFunc(write),
          mInspectFunc(inspect), mValidationFunc(validation), mMinCount(minCount),
          mMaxCount(maxCount)
    {
    }

    size_t mParamOffset;
    MergeFunc mMergeFunc;
    ReadFunc mReadFunc;
    WriteFunc mWriteFunc;
    InspectFunc mInspectFunc;
    ValidationFunc mValidationFunc;
    int32_t mMinCount;
    int32_t mMaxCount; // -1: no limit
    std::unique_ptr<UserData> mUserData;
};

typedef std::shared_ptr<ParamDescriptor> ParamDescriptorPtr;

// The per-type table of a block type, filled during the first construction of
// a block of that type and closed by the second.
class BlockDescriptor
{
public:
    enum State
    {
        Uninitialised = 0,
        Initialising = 1,
        Initialised = 2
    };

    typedef std::unordered_map<std::string, ParamDescriptorPtr> ParamMap;
    typedef std::vector<ParamDescriptorPtr> ParamList;
    typedef std::vector<std::pair<size_t, ParamDescriptor::ValidationFunc>> ValidationList;

    BlockDescriptor();
    BlockDescriptor(const BlockDescriptor&) = delete;
    BlockDescriptor& operator=(const BlockDescriptor&) = delete;

    // Registers a parameter; an empty name makes it an unnamed one. A
    // parameter lying outside the block type being described is fatal.
    void addParam(const ParamDescriptorPtr& param, const char* name);
    // Copies the tables of the base type; names already present are kept.
    void inheritParams(const BlockDescriptor& base);

    // Registers a parameter being constructed, while this type is described.
    void describeParam(const Param& param, ParamDescriptor::MergeFunc merge,
                       ParamDescriptor::ReadFunc read, ParamDescriptor::WriteFunc write,
                       ParamDescriptor::InspectFunc inspect,
                       ParamDescriptor::ValidationFunc validation, int32_t minCount,
                       int32_t maxCount, const char* name);

    ParamMap mNamedParams;
    ParamList mUnnamedParams;
    ValidationList mValidationList;
    ParamList mAllParams;
    size_t mMaxParamOffset = 0;
    State mInitializationState = Uninitialised;
    BaseBlock* mCurrentBlockPtr = nullptr;
};

// ---------------------------------------------------------------------------
// Block base

class BaseBlock
{
public:
    XE_LOG_CLASS(BaseBlock);

    BaseBlock() = default;
    BaseBlock(const BaseBlock&) = default;
    BaseBlock& operator=(const BaseBlock&) = default;
    virtual ~BaseBlock() = default;

    // A parameter of this block was set; when by the user the block needs
    // validating again and counts as provided.
    virtual void onParamSet(const Param& param, bool setByUser);
    virtual BlockDescriptor& blockDescriptor() { return staticBlockDescriptor(); }
    virtual const BlockDescriptor& blockDescriptor() const { return staticBlockDescriptor(); }
    // The empty table of the root type.
    static BlockDescriptor& staticBlockDescriptor();

    size_t paramOffset(const Param& param) const;
    Param* paramAt(size_t offset);
    const Param* paramAt(size_t offset) const;

    // Another name for a registered parameter; an empty name makes it an
    // unnamed one as well. Acts only while the type is being described.
    void addSynonym(Param& param, const std::string& synonym);

    // Offers the parser's current value to the block along the remaining
    // names. The third argument is not used: the block takes its new-name
    // state from the range.
    bool readBlock(Parser& parser, Parser::NameRange names, bool ignored = false);
    // readBlock over the whole stack; a failure warns unless silent.
    bool acceptValue(Parser::NameStack& names, Parser& parser, bool silent);
    bool writeBlock(Parser& parser, Parser::NameStack& names, WriteRule rule = defaultWriteRule,
                    const BaseBlock* reference = nullptr) const;
    bool describeBlock(Parser& parser, Parser::NameStack names, int32_t minCount = 0,
                       int32_t maxCount = 0x7fffffff) const;
    // Merges every parameter of the descriptor from the other block; true
    // when something changed. Without overwrite a provided value is kept.
    bool mergeFrom(const BlockDescriptor& descriptor, const BaseBlock& other, bool overwrite);
    // Runs the validation list once; the result holds until a user set.
    bool validateBlock(bool emitWarnings = true) const;

    // Whether any parameter was set by the user.
    bool isProvided() const { return mProvided; }

protected:
    // Called by every block constructor before its parameters are built.
    void initDescriptor(BlockDescriptor& own, BlockDescriptor& base, size_t blockSize);

    mutable bool mValidated = false;
    bool mProvided = false;
};

inline BaseBlock& Param::enclosingBlock() const
{
    // The offset was taken from this block's address when it was built.
    const char* self = reinterpret_cast<const char*>(this);
    return *const_cast<BaseBlock*>(reinterpret_cast<const BaseBlock*>(self - getOffset()));
}

// ---------------------------------------------------------------------------
// Value holders

// Holds a plain value.
template <typename T, EBlockTag = IsBlock<T>::value>
class ParamValue
{
public:
    typedef T value_t;

    ParamValue() : mValue() {}
    ParamValue(const T& value) : mValue(value) {}

    void setValue(const T& value) { mValue = value; }
    const T& getValue() const { return mValue; }
    T& getValue() { return mValue; }

protected:
    T mValue;
};

// Holds a block value: the holder is the block.
template <typename T>
class ParamValue<T, IS_A_BLOCK> : public T
{
public:
    typedef T value_t;

    ParamValue() : T() {}
    ParamValue(const T& value) : T(value) {}

    void setValue(const T& value) { *static_cast<T*>(this) = value; }
    const T& getValue() const { return *this; }
    T& getValue() { return *this; }
};

// Holds a value and the name it came as (empty unless it came as a name).
template <typename T>
class TypeValues : public ParamValue<T>
{
public:
    TypeValues() = default;
    TypeValues(const T& value) : ParamValue<T>(value) {}

    const std::string& getValueName() const { return mValueName; }
    void setValueName(const std::string& name) { mValueName = name; }
    void clearValueName() { mValueName.clear(); }

private:
    std::string mValueName;
};

// Validation function of mandatory parameters.
bool validateProvided(const Param* param);

namespace Detail
{
// Writing starts by marking the enclosing entry as new, so that a value
// written under it opens a fresh node.
inline void markLastEntryNew(Parser::NameStack& names)
{
    if (!names.empty())
    {
        names.back().second = true;
    }
}

template <typename HOLDER>
void clearValueName(HOLDER& holder)
{
    if constexpr (requires { holder.clearValueName(); })
    {
        holder.clearValueName();
    }
}

template <typename T>
void notifySet(T& param)
{
    param.setProvided(true);
    param.enclosingBlock().onParamSet(param, true);
}
} // namespace Detail

// ---------------------------------------------------------------------------
// Parameters

template <typename T, typename NAME_VALUE_LOOKUP = TypeValues<T>, bool HAS_MULTIPLE_VALUES = false,
          EBlockTag VALUE_IS_BLOCK = IsBlock<NAME_VALUE_LOOKUP>::value>
class TypedParam;

// One plain value.
template <typename T, typename NAME_VALUE_LOOKUP>
class TypedParam<T, NAME_VALUE_LOOKUP, false, NOT_BLOCK> : public Param, public NAME_VALUE_LOOKUP
{
public:
    typedef TypedParam<T, NAME_VALUE_LOOKUP, false, NOT_BLOCK> self_t;
    typedef NAME_VALUE_LOOKUP holder_t;
    typedef T value_t;

    TypedParam(BlockDescriptor& descriptor, const char* name, const T& value,
               ParamDescriptor::ValidationFunc validation, int32_t minCount, int32_t maxCount)
        : Param(descriptor.mCurrentBlockPtr), holder_t(value)
    {
        descriptor.describeParam(*this, &mergeWith, &readParam, &writeParam, &inspectParam,
                                 validation, minCount, maxCount, name);
    }

    bool isProvided() const { return Param::isProvided(); }
    const T& get() const { return holder_t::getValue(); }
    const T& operator()() const { return holder_t::getValue(); }
    operator const T&() const { return holder_t::getValue(); }

    void set(const T& value, bool flagAsProvided = true)
    {
        holder_t::setValue(value);
        Detail::clearValueName(static_cast<holder_t&>(*this));
        setProvided(flagAsProvided);
        enclosingBlock().onParamSet(*this, flagAsProvided);
    }

    static bool readParam(Param& param, Parser& parser, Parser::NameRange names, bool)
    {
        self_t& self = static_cast<self_t&>(param);
        if (names.first != names.second)
        {
            return false;
        }
        if (!parser.readValue(self.holder_t::getValue()))
        {
            return false;
        }
        Detail::clearValueName(static_cast<holder_t&>(self));
        Detail::notifySet(self);
        return true;
    }

    static bool writeParam(const Param& param, Parser& parser, Parser::NameStack& names,
                           WriteRule rule, const Param* reference)
    {
        const self_t& self = static_cast<const self_t&>(param);
        WriteRule known;
        known.set(WritePredicate::Provided, self.isProvided());
        known.set(WritePredicate::Empty, false);
        if constexpr (std::equality_comparable<T>)
        {
            if (reference)
            {
                known.set(WritePredicate::MatchesReference,
                          static_cast<const self_t*>(reference)->get() == self.get());
            }
        }
        if (!rule.accepts(known))
        {
            return false;
        }
        Detail::markLastEntryNew(names);
        return parser.writeValue(self.get(), names);
    }

    static void inspectParam(const Param&, Parser& parser, Parser::NameStack& names,
                             int32_t minCount, int32_t maxCount)
    {
        parser.inspectValue<T>(names, minCount, maxCount, nullptr);
    }

    static bool mergeWith(Param& destination, const Param& source, bool overwrite)
    {
        self_t& dst = static_cast<self_t&>(destination);
        const self_t& src = static_cast<const self_t&>(source);
        if (!src.isProvided() || (!overwrite && dst.isProvided()))
        {
            return false;
        }
        static_cast<holder_t&>(dst) = static_cast<const holder_t&>(src);
        Detail::notifySet(dst);
        return true;
    }
};

// One block value: the parameter is also the block.
template <typename T, typename NAME_VALUE_LOOKUP>
class TypedParam<T, NAME_VALUE_LOOKUP, false, IS_A_BLOCK> : public Param, public NAME_VALUE_LOOKUP
{
public:
    typedef TypedParam<T, NAME_VALUE_LOOKUP, false, IS_A_BLOCK> self_t;
    typedef NAME_VALUE_LOOKUP holder_t;
    typedef T value_t;

    TypedParam(BlockDescriptor& descriptor, const char* name, const T& value,
               ParamDescriptor::ValidationFunc validation, int32_t minCount, int32_t maxCount)
        : Param(descriptor.mCurrentBlockPtr), holder_t(value)
    {
        descriptor.describeParam(*this, &mergeWith, &readParam, &writeParam, &inspectParam,
                                 validation, minCount, maxCount, name);
    }

    bool isProvided() const { return Param::isProvided(); }
    const T& get() const { return holder_t::getValue(); }
    const T& operator()() const { return holder_t::getValue(); }
    operator const T&() const { return holder_t::getValue(); }

    void set(const T& value, bool flagAsProvided = true)
    {
        holder_t::setValue(value);
        setProvided(flagAsProvided);
        enclosingBlock().onParamSet(*this, flagAsProvided);
    }

    static bool readParam(Param& param, Parser& parser, Parser::NameRange names, bool newName)
    {
        self_t& self = static_cast<self_t&>(param);
        if (!static_cast<holder_t&>(self).readBlock(parser, names, newName))
        {
            return false;
        }
        Detail::notifySet(self);
        return true;
    }

    static bool writeParam(const Param& param, Parser& parser, Parser::NameStack& names,
                           WriteRule rule, const Param* reference)
    {
        const self_t& self = static_cast<const self_t&>(param);
        const holder_t& value = self;
        WriteRule known;
        known.set(WritePredicate::Valid, value.validateBlock(false));
        known.set(WritePredicate::Provided, self.isProvided());
        if (!rule.accepts(known))
        {
            return false;
        }
        Detail::markLastEntryNew(names);
        const holder_t* referenceValue =
            reference ? static_cast<const holder_t*>(static_cast<const self_t*>(reference))
                      : nullptr;
        return value.writeBlock(parser, names, rule, referenceValue);
    }

    static void inspectParam(const Param& param, Parser& parser, Parser::NameStack& names,
                             int32_t minCount, int32_t maxCount)
    {
        const holder_t& value = static_cast<const self_t&>(param);
        value.describeBlock(parser, names, minCount, maxCount);
    }

    static bool mergeWith(Param& destination, const Param& source, bool overwrite)
    {
        self_t& dst = static_cast<self_t&>(destination);
        const self_t& src = static_cast<const self_t&>(source);
        if (!src.isProvided())
        {
            return false;
        }
        holder_t& dstValue = dst;
        if (!dstValue.mergeFrom(dstValue.blockDescriptor(), static_cast<const holder_t&>(src),
                                overwrite))
        {
            return false;
        }
        Detail::notifySet(dst);
        return true;
    }
};

// Shared by the two multi-valued kinds: the list and its bounds.
template <typename HOLDER>
class MultipleValues
{
public:
    typedef std::vector<HOLDER> container_t;

    size_t numValues() const { return mValues.size(); }
    bool empty() const { return mValues.empty(); }
    typename container_t::const_iterator begin() const { return mValues.begin(); }
    typename container_t::const_iterator end() const { return mValues.end(); }
    typename container_t::iterator begin() { return mValues.begin(); }
    typename container_t::iterator end() { return mValues.end(); }
    const HOLDER& operator[](size_t index) const { return mValues[index]; }
    HOLDER& operator[](size_t index) { return mValues[index]; }

    size_t minCount() const { return mMinCount; }
    size_t maxCount() const { return mMaxCount; }

protected:
    MultipleValues(int32_t minCount, int32_t maxCount)
        : mMinCount(minCount < 0 ? 0 : static_cast<size_t>(minCount)),
          mMaxCount(maxCount < 0 ? SIZE_MAX : static_cast<size_t>(maxCount))
    {
    }

    bool countInBounds(size_t count) const { return count >= mMinCount && count <= mMaxCount; }

    // Replaces the list by one element per value.
    template <typename T>
    void assignValues(const std::vector<T>& values)
    {
        mValues.clear();
        for (const T& value : values)
        {
            mValues.emplace_back(value);
        }
    }

    // Writes each element under an array entry of its own; a list that wrote
    // nothing is written as a flag where the rule takes an empty one.
    template <typename WRITE_ELEMENT>
    bool writeElements(Parser& parser, Parser::NameStack& names, const WriteRule& rule,
                       WRITE_ELEMENT writeElement) const
    {
        bool written = false;
        for (const HOLDER& element : mValues)
        {
            names.emplace_back(std::string(), true);
            written |= writeElement(element);
            names.pop_back();
        }
        if (!written && rule.acceptsSomeWith(WritePredicate::Empty))
        {
            written = parser.writeValue(Flag(), names);
        }
        return written;
    }

    // Without overwrite the source's elements come first.
    bool mergeValues(const MultipleValues& source, bool overwrite)
    {
        if (source.mValues.empty())
        {
            return false;
        }
        if (overwrite)
        {
            mValues.insert(mValues.end(), source.mValues.begin(), source.mValues.end());
        }
        else
        {
            container_t merged = source.mValues;
            merged.insert(merged.end(), mValues.begin(), mValues.end());
            mValues.swap(merged);
        }
        return true;
    }

    container_t mValues;
    size_t mMinCount;
    size_t mMaxCount; // SIZE_MAX: no limit
};

// A list of plain values.
template <typename T, typename NAME_VALUE_LOOKUP>
class TypedParam<T, NAME_VALUE_LOOKUP, true, NOT_BLOCK> : public Param,
                                                        public MultipleValues<NAME_VALUE_LOOKUP>
{
public:
    typedef TypedParam<T, NAME_VALUE_LOOKUP, true, NOT_BLOCK> self_t;
    typedef NAME_VALUE_LOOKUP holder_t;
    typedef MultipleValues<NAME_VALUE_LOOKUP> values_t;
    typedef std::vector<T> value_t;

    TypedParam(BlockDescriptor& descriptor, const char* name, const value_t& value,
               ParamDescriptor::ValidationFunc validation, int32_t minCount, int32_t maxCount)
        : Param(descriptor.mCurrentBlockPtr), values_t(minCount, maxCount)
    {
        this->assignValues(value);
        descriptor.describeParam(*this, &mergeWith, &readParam, &writeParam, &inspectParam,
                                 validation, minCount, maxCount, name);
    }

    bool isProvided() const { return Param::isProvided(); }
    value_t get() const
    {
        value_t out;
        for (const holder_t& element : this->mValues)
        {
            out.push_back(element.getValue());
        }
        return out;
    }

    void set(const value_t& value, bool flagAsProvided = true)
    {
        this->assignValues(value);
        setProvided(flagAsProvided);
        enclosingBlock().onParamSet(*this, flagAsProvided);
    }

    void add(const T& element)
    {
        this->mValues.emplace_back(element);
        Detail::notifySet(*this);
    }

    // The list holds an acceptable number of values.
    static bool validateCount(const Param* param)
    {
        const self_t* self = static_cast<const self_t*>(param);
        return self->countInBounds(self->mValues.size());
    }

    // Takes a value given directly or as one array element; every value
    // read becomes a new element.
    static bool readParam(Param& param, Parser& parser, Parser::NameRange names, bool)
    {
        self_t& self = static_cast<self_t&>(param);
        const auto remaining = names.second - names.first;
        if (remaining > 1 || (remaining == 1 && !names.first->first.empty()))
        {
            return false;
        }
        T value{};
        if (!parser.readValue(value))
        {
            return false;
        }
        self.mValues.emplace_back(value);
        Detail::notifySet(self);
        return true;
    }

    static bool writeParam(const Param& param, Parser& parser, Parser::NameStack& names,
                           WriteRule rule, const Param*)
    {
        const self_t& self = static_cast<const self_t&>(param);
        WriteRule known;
        known.set(WritePredicate::Provided, self.isProvided());
        known.set(WritePredicate::Required, self.mMinCount > 0);
        known.set(WritePredicate::Valid, self.countInBounds(self.mValues.size()));
        known.set(WritePredicate::Empty, self.mValues.empty());
        if (!rule.accepts(known))
        {
            return false;
        }
        Detail::markLastEntryNew(names);
        return self.writeElements(parser, names, rule, [&](const holder_t& element) {
            return parser.writeValue(element.getValue(), names);
        });
    }

    static void inspectParam(const Param&, Parser& parser, Parser::NameStack& names,
                             int32_t minCount, int32_t maxCount)
    {
        parser.inspectValue<T>(names, minCount, maxCount, nullptr);
    }

    static bool mergeWith(Param& destination, const Param& source, bool overwrite)
    {
        self_t& dst = static_cast<self_t&>(destination);
        if (!dst.mergeValues(static_cast<const self_t&>(source), overwrite))
        {
            return false;
        }
        Detail::notifySet(dst);
        return true;
    }
};

// A list of blocks, one element per array entry of the source.
template <typename T, typename NAME_VALUE_LOOKUP>
class TypedParam<T, NAME_VALUE_LOOKUP, true, IS_A_BLOCK> : public Param,
                                                         public MultipleValues<NAME_VALUE_LOOKUP>
{
public:
    typedef TypedParam<T, NAME_VALUE_LOOKUP, true, IS_A_BLOCK> self_t;
    typedef NAME_VALUE_LOOKUP holder_t;
    typedef MultipleValues<NAME_VALUE_LOOKUP> values_t;
    typedef std::vector<T> value_t;

    TypedParam(BlockDescriptor& descriptor, const char* name, const value_t& value,
               ParamDescriptor::ValidationFunc validation, int32_t minCount, int32_t maxCount)
        : Param(descriptor.mCurrentBlockPtr), values_t(minCount, maxCount)
    {
        this->assignValues(value);
        descriptor.describeParam(*this, &mergeWith, &readParam, &writeParam, &inspectParam,
                                 validation, minCount, maxCount, name);
    }

    bool isProvided() const { return Param::isProvided(); }

    void set(const value_t& value, bool flagAsProvided = true)
    {
        this->assignValues(value);
        setProvided(flagAsProvided);
        enclosingBlock().onParamSet(*this, flagAsProvided);
    }

    // Appends a default element and returns it for filling.
    holder_t& add()
    {
        this->mValues.emplace_back();
        Detail::notifySet(*this);
        return this->mValues.back();
    }
    holder_t& add(const T& element)
    {
        this->mValues.emplace_back(element);
        Detail::notifySet(*this);
        return this->mValues.back();
    }

    size_t numValidElements() const
    {
        size_t count = 0;
        for (const holder_t& element : this->mValues)
        {
            count += element.validateBlock(false) ? 1 : 0;
        }
        return count;
    }

    // The number of elements that validate is within the bounds.
    static bool validateCount(const Param* param)
    {
        const self_t* self = static_cast<const self_t*>(param);
        return self->countInBounds(self->numValidElements());
    }

    static bool readParam(Param& param, Parser& parser, Parser::NameRange names, bool newName)
    {
        self_t& self = static_cast<self_t&>(param);
        // An array element entry is consumed here; a new one starts a new
        // element, a used one goes on filling the last.
        Parser::NameStack::iterator arrayEntry = names.first;
        const bool consumesArrayEntry = names.first != names.second && names.first->first.empty();
        bool newArrayValue = false;
        if (consumesArrayEntry)
        {
            newArrayValue = arrayEntry->second;
            ++names.first;
        }
        bool appended = false;
        if (newName || newArrayValue || self.mValues.empty())
        {
            self.mValues.emplace_back();
            appended = true;
        }
        if (!self.mValues.back().readBlock(parser, names, newName))
        {
            if (appended)
            {
                self.mValues.pop_back();
            }
            return false;
        }
        Detail::notifySet(self);
        if (consumesArrayEntry)
        {
            arrayEntry->second = false;
        }
        return true;
    }

    static bool writeParam(const Param& param, Parser& parser, Parser::NameStack& names,
                           WriteRule rule, const Param*)
    {
        const self_t& self = static_cast<const self_t&>(param);
        WriteRule known;
        known.set(WritePredicate::Required, self.mMinCount > 0);
        known.set(WritePredicate::Valid, self.countInBounds(self.numValidElements()));
        known.set(WritePredicate::Provided, self.isProvided());
        known.set(WritePredicate::Empty, self.mValues.empty());
        if (!rule.accepts(known))
        {
            return false;
        }
        Detail::markLastEntryNew(names);
        return self.writeElements(parser, names, rule, [&](const holder_t& element) {
            return element.writeBlock(parser, names, rule, nullptr);
        });
    }

    static void inspectParam(const Param&, Parser& parser, Parser::NameStack& names,
                             int32_t minCount, int32_t maxCount)
    {
        parser.inspectValue<T>(names, minCount, maxCount, nullptr);
        holder_t element;
        element.describeBlock(parser, names, minCount, maxCount);
    }

    static bool mergeWith(Param& destination, const Param& source, bool overwrite)
    {
        self_t& dst = static_cast<self_t&>(destination);
        if (!dst.mergeValues(static_cast<const self_t&>(source), overwrite))
        {
            return false;
        }
        Detail::notifySet(dst);
        return true;
    }
};

// ---------------------------------------------------------------------------
// Count bounds of Multiple

template <int32_t MIN, int32_t MAX>
struct Between
{
    static constexpr int32_t minCount = MIN;
    static constexpr int32_t maxCount = MAX; // -1: no limit
};
using AnyAmount = Between<0, -1>;
template <int32_t N>
using AtLeast = Between<N, -1>;
template <int32_t N>
using AtMost = Between<0, N>;
template <int32_t N>
using Exactly = Between<N, N>;

// ---------------------------------------------------------------------------
// Blocks

template <typename DERIVED_BLOCK, typename BASE_BLOCK = BaseBlock>
class Block : public BASE_BLOCK
{
    typedef Block<DERIVED_BLOCK, BASE_BLOCK> self_t;

public:
    typedef BASE_BLOCK base_block_t;

    Block()
    {
        this->initDescriptor(staticBlockDescriptor(), BASE_BLOCK::staticBlockDescriptor(),
                             sizeof(DERIVED_BLOCK));
    }
    Block(const Block&) = default;
    Block& operator=(const Block&) = default;

    BlockDescriptor& blockDescriptor() override { return staticBlockDescriptor(); }
    const BlockDescriptor& blockDescriptor() const override { return staticBlockDescriptor(); }
    static BlockDescriptor& staticBlockDescriptor()
    {
        static BlockDescriptor descriptor;
        return descriptor;
    }

    // Takes the other block's values only where this one has none.
    bool fillGapsFrom(const self_t& other)
    {
        return this->mergeFrom(staticBlockDescriptor(), other, false);
    }
    // Takes every value the other block provides.
    bool overlayFrom(const self_t& other)
    {
        return this->mergeFrom(staticBlockDescriptor(), other, true);
    }

    template <typename T, typename NAME_VALUE_LOOKUP = TypeValues<T>>
    class Optional : public TypedParam<T, NAME_VALUE_LOOKUP, false>
    {
        typedef TypedParam<T, NAME_VALUE_LOOKUP, false> super_t;

    public:
        explicit Optional(const char* name = "", const T& value = defaultValue<T>())
            : super_t(self_t::staticBlockDescriptor(), name, value, nullptr, 0, 1)
        {
        }
        Optional& operator=(const T& value)
        {
            this->set(value);
            return *this;
        }
        using super_t::operator();
        // Sets the value as provided and returns the block, for chaining.
        DERIVED_BLOCK& operator()(const T& value)
        {
            this->set(value, true);
            return static_cast<DERIVED_BLOCK&>(this->enclosingBlock());
        }
    };

    template <typename T, typename NAME_VALUE_LOOKUP = TypeValues<T>>
    class Mandatory : public TypedParam<T, NAME_VALUE_LOOKUP, false>
    {
        typedef TypedParam<T, NAME_VALUE_LOOKUP, false> super_t;

    public:
        explicit Mandatory(const char* name = "", const T& value = defaultValue<T>())
            : super_t(self_t::staticBlockDescriptor(), name, value, &validateProvided, 1, 1)
        {
        }
        Mandatory& operator=(const T& value)
        {
            this->set(value);
            return *this;
        }
        using super_t::operator();
        DERIVED_BLOCK& operator()(const T& value)
        {
            this->set(value, true);
            return static_cast<DERIVED_BLOCK&>(this->enclosingBlock());
        }
    };

    template <typename T, typename RANGE = AnyAmount, typename NAME_VALUE_LOOKUP = TypeValues<T>>
    class Multiple : public TypedParam<T, NAME_VALUE_LOOKUP, true>
    {
        typedef TypedParam<T, NAME_VALUE_LOOKUP, true> super_t;

    public:
        typedef typename super_t::value_t container_t;

        explicit Multiple(const char* name = "", const container_t& value = container_t())
            : super_t(self_t::staticBlockDescriptor(), name, value, &super_t::validateCount,
                      RANGE::minCount, RANGE::maxCount)
        {
        }
        Multiple& operator=(const container_t& value)
        {
            this->set(value);
            return *this;
        }
        DERIVED_BLOCK& operator()(const container_t& value)
        {
            this->set(value, true);
            return static_cast<DERIVED_BLOCK&>(this->enclosingBlock());
        }
        bool isValid() const { return super_t::validateCount(this); }
    };

    // Accepts a name the block tolerates but does not use; the value is
    // dropped.
    class Ignored : public Param
    {
    public:
        explicit Ignored(const char* name) : Param(self_t::staticBlockDescriptor().mCurrentBlockPtr)
        {
            self_t::staticBlockDescriptor().describeParam(*this, nullptr, &readParam, nullptr,
                                                          nullptr, nullptr, 0, 0x7fffffff, name);
        }

        static bool readParam(Param&, Parser&, Parser::NameRange names, bool)
        {
            return names.first == names.second;
        }
    };
};

// A block of alternatives of which one at most is chosen: setting one
// un-provides the one chosen before.
template <typename DERIVED_BLOCK, typename BASE_BLOCK = BaseBlock>
class ChoiceBlock : public BASE_BLOCK
{
    typedef ChoiceBlock<DERIVED_BLOCK, BASE_BLOCK> self_t;

public:
    ChoiceBlock()
    {
        this->initDescriptor(staticBlockDescriptor(), BASE_BLOCK::staticBlockDescriptor(),
                             sizeof(DERIVED_BLOCK));
    }
    ChoiceBlock(const ChoiceBlock&) = default;
    ChoiceBlock& operator=(const ChoiceBlock&) = default;

    BlockDescriptor& blockDescriptor() override { return staticBlockDescriptor(); }
    const BlockDescriptor& blockDescriptor() const override { return staticBlockDescriptor(); }
    static BlockDescriptor& staticBlockDescriptor()
    {
        static BlockDescriptor descriptor;
        return descriptor;
    }

    void onParamSet(const Param& param, bool setByUser) override
    {
        const size_t offset = this->paramOffset(param);
        if (offset != mCurChoice)
        {
            if (mCurChoice != 0)
            {
                Param* previous = this->paramAt(mCurChoice);
                previous->setProvided(false);
                BASE_BLOCK::onParamSet(*previous, false);
            }
            mCurChoice = offset;
        }
        BASE_BLOCK::onParamSet(param, setByUser);
    }

    // A different choice in the source wins only when the source validates
    // and this block is not a provided, valid choice of its own (or when
    // overwriting).
    bool mergeFrom(const BlockDescriptor& descriptor, const BaseBlock& other, bool overwrite)
    {
        const self_t& source = static_cast<const self_t&>(other);
        if (source.mCurChoice != mCurChoice)
        {
            const bool keepOwn = this->isProvided() && this->validateBlock(false);
            if (!source.validateBlock(false) || (!overwrite && keepOwn))
            {
                return false;
            }
        }
        return BaseBlock::mergeFrom(descriptor, other, overwrite);
    }

    bool fillGapsFrom(const self_t& other)
    {
        return mergeFrom(staticBlockDescriptor(), other, false);
    }
    bool overlayFrom(const self_t& other)
    {
        return mergeFrom(staticBlockDescriptor(), other, true);
    }

    // Offset of the chosen alternative; 0: none.
    size_t currentChoice() const { return mCurChoice; }

    template <typename T, typename NAME_VALUE_LOOKUP = TypeValues<T>>
    class Alternative : public TypedParam<T, NAME_VALUE_LOOKUP, false>
    {
        typedef TypedParam<T, NAME_VALUE_LOOKUP, false> super_t;

    public:
        explicit Alternative(const char* name = "", const T& value = defaultValue<T>())
            : super_t(self_t::staticBlockDescriptor(), name, value, nullptr, 0, 1),
              mOriginalValue(value)
        {
            BlockDescriptor& descriptor = self_t::staticBlockDescriptor();
            if (descriptor.mInitializationState == BlockDescriptor::Initialising)
            {
                self_t* block = static_cast<self_t*>(descriptor.mCurrentBlockPtr);
                if (block->mCurChoice == 0)
                {
                    block->mCurChoice = this->getOffset();
                }
            }
        }
        Alternative(const Alternative&) = default;
        Alternative& operator=(const Alternative&) = default;
        Alternative& operator=(const T& value)
        {
            this->set(value);
            return *this;
        }
        DERIVED_BLOCK& operator()(const T& value)
        {
            this->set(value, true);
            return static_cast<DERIVED_BLOCK&>(this->enclosingBlock());
        }
        bool isChosen() const
        {
            return static_cast<const self_t&>(this->enclosingBlock()).mCurChoice ==
                   this->getOffset();
        }
        // The value while chosen, else the declared default.
        const T& operator()() const { return isChosen() ? this->get() : mOriginalValue; }

    private:
        T mOriginalValue;
    };

private:
    size_t mCurChoice = 0;
};

// A value type that is at the same time a block of sub-parameters (a
// rectangle given whole or by its edges, say). Declare it by specialising
// ParamValue<T> to derive from CustomParamValue<T> and to provide
//   T getValueFromBlock() const;              // the value from the fields
//   void updateBlockFromValue(bool provided); // the fields from the value
template <typename T>
class CustomParamValue : public Block<ParamValue<T>>
{
    typedef Block<ParamValue<T>> block_t;

public:
    typedef T value_t;

    enum EValueAge
    {
        VALUE_NEEDS_UPDATE = 0, // a field was set after the whole value
        VALUE_AUTHORITATIVE = 1 // the whole value was set last
    };

    CustomParamValue(const T& value = T()) : mValue(value), mValueAge(VALUE_AUTHORITATIVE) {}

    const T& getValue() const
    {
        if (mValueAge == VALUE_NEEDS_UPDATE)
        {
            mValue = derived().getValueFromBlock();
            mValueAge = VALUE_AUTHORITATIVE;
        }
        return mValue;
    }

    // Setting the whole value counts as a user set of the block.
    void setValue(const T& value)
    {
        mValue = value;
        mValueAge = VALUE_AUTHORITATIVE;
        derived().updateBlockFromValue(false);
        this->mValidated = false;
        this->mProvided = true;
    }

    EValueAge valueAge() const { return mValueAge; }

    void onParamSet(const Param& param, bool setByUser) override
    {
        if (setByUser)
        {
            mValueAge = VALUE_NEEDS_UPDATE;
        }
        block_t::onParamSet(param, setByUser);
    }

    // The whole value when the parser reads this type, else a field by name.
    bool readBlock(Parser& parser, Parser::NameRange names, bool newName)
    {
        if (names.first == names.second)
        {
            T value{};
            if (parser.readValue(value))
            {
                setValue(value);
                return true;
            }
        }
        return BaseBlock::readBlock(parser, names, newName);
    }

    // The whole value when the parser writes this type, else the fields.
    bool writeBlock(Parser& parser, Parser::NameStack& names, WriteRule rule,
                    const BaseBlock* reference) const
    {
        if (parser.writeValue(getValue(), names))
        {
            return true;
        }
        return BaseBlock::writeBlock(parser, names, rule, reference);
    }

    // A source whose whole value is authoritative gives that value; one
    // whose fields were set merges field by field.
    bool mergeFrom(const BlockDescriptor& descriptor, const BaseBlock& other, bool overwrite)
    {
        const CustomParamValue& source = static_cast<const CustomParamValue&>(other);
        if (source.mValueAge == VALUE_AUTHORITATIVE)
        {
            if (!overwrite && this->isProvided())
            {
                return false;
            }
            setValue(source.getValue());
            return true;
        }
        return BaseBlock::mergeFrom(descriptor, other, overwrite);
    }

protected:
    // The stored whole value, without rebuilding it from the fields.
    const T& storedValue() const { return mValue; }

private:
    const ParamValue<T>& derived() const { return static_cast<const ParamValue<T>&>(*this); }
    ParamValue<T>& derived() { return static_cast<ParamValue<T>&>(*this); }

    mutable T mValue;
    mutable EValueAge mValueAge;
};

} // namespace XeInitParam
