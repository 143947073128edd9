#pragma once

// The values of one message being built or read: per block instance, one
// value per template variable, with its bytes in wire order.

#include "xemessagetemplate.h"
#include "xenameindexedlist.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class XeMsgVarData
{
public:
    XeMsgVarData() = default;
    XeMsgVarData(const char* name, EMsgVariableType type) : mName(name), mType(type) {}

    // Stores a copy of size bytes, converted to wire order by the entry's own
    // type. A differing fixed-size type only warns. Size 0 copies nothing and
    // keeps any bytes held before.
    void addData(const void* indata, std::int32_t size, EMsgVariableType type, std::int32_t data_size = -1);

    const char* getName() const { return mName; }
    std::int32_t getSize() const { return mSize; }
    std::int32_t getDataSize() const { return mDataSize; }
    // The stored bytes, or null when none were ever stored.
    const std::uint8_t* getData() const { return mData.empty() ? nullptr : mData.data(); }
    EMsgVariableType getType() const { return mType; }

private:
    const char* mName = nullptr;
    std::int32_t mSize = -1;
    std::int32_t mDataSize = -1; // the length-prefix width of a variable-size value being built
    std::vector<std::uint8_t> mData;
    EMsgVariableType mType = MVT_U8;
};

class XeMsgBlkData
{
public:
    XeMsgBlkData(const char* name, std::int32_t blocknum) : mBlockNumber(blocknum), mName(name) {}

    // Adds data to the named variable's value, creating the value first when
    // the instance does not hold it yet.
    void addData(const char* name, const void* indata, std::int32_t size, EMsgVariableType type,
                 std::int32_t data_size = -1)
    {
        XeMsgVarData& value = mMemberVarData[name];
        if (value.getName() == nullptr)
        {
            value = XeMsgVarData(name, type);
        }
        value.addData(indata, size, type, data_size);
    }

    const char* getName() const { return mName; }

    std::int32_t mBlockNumber; // instances of this block in the message
    XeNameIndexedList<XeMsgVarData> mMemberVarData;

private:
    const char* mName;
};

class XeMsgData
{
public:
    // Instances are keyed by (block name, index): one block's instances are
    // adjacent and in index order.
    using key_t = std::pair<const char*, std::int32_t>;
    using block_map_t = std::map<key_t, std::unique_ptr<XeMsgBlkData>>;

    explicit XeMsgData(const char* name) : mName(name) {}

    // Stores an instance under (its name, index), replacing any held there.
    XeMsgBlkData* addBlock(std::unique_ptr<XeMsgBlkData> block, std::int32_t index)
    {
        std::unique_ptr<XeMsgBlkData>& slot = mMemberBlocks[key_t(block->getName(), index)];
        slot = std::move(block);
        return slot.get();
    }
    // The instance, or null.
    XeMsgBlkData* findBlock(const char* name, std::int32_t index) const
    {
        auto found = mMemberBlocks.find(key_t(name, index));
        return found == mMemberBlocks.end() ? nullptr : found->second.get();
    }
    void removeBlock(const char* name, std::int32_t index) { mMemberBlocks.erase(key_t(name, index)); }

    const char* getName() const { return mName; }

    block_map_t mMemberBlocks;

private:
    const char* mName;
};

// Walks a message's values as a builder refills itself from them: the
// instances in key order, calling next_block(block name) before each
// instance and value(variable) for each of its values. The block name of a
// run of instances is the one its first instance gives, for as many
// instances as that one counts.
template <typename NEXT_BLOCK, typename VALUE>
void for_each_message_value(const XeMsgData& data, NEXT_BLOCK next_block, VALUE value)
{
    std::int32_t remaining = 0;
    const char* blockname = nullptr;
    for (const auto& entry : data.mMemberBlocks)
    {
        const XeMsgBlkData* instance = entry.second.get();
        if (remaining == 0)
        {
            remaining = instance->mBlockNumber;
            blockname = instance->getName();
        }
        next_block(blockname);
        --remaining;
        for (const XeMsgVarData& var : instance->mMemberVarData)
        {
            value(var);
        }
    }
}
