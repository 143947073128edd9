#include "xemsgdata.h"

#include "xelogcapture.h"
#include "xemessagetestutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

TEST(MsgVarData, AddDataCopiesAndWarnsOnceOnATypeMismatch)
{
    const char* name = iname("Value");
    XeMsgBlkData block(iname("Block"), 1);
    const std::uint32_t word = 0x01020304;
    ScopedLogCapture capture;
    block.addData(name, &word, 4, MVT_U32);
    const XeMsgVarData* value = block.mMemberVarData.find(name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getSize(), 4);
    EXPECT_EQ(value->getType(), MVT_U32);
    EXPECT_EQ(std::memcmp(value->getData(), "\x04\x03\x02\x01", 4), 0);

    // Raw bytes pass for any type; another number type only warns, once per text.
    block.addData(name, "abcd", 4, MVT_FIXED);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Type mismatch"), 0u);
    block.addData(name, &word, 4, MVT_S32);
    block.addData(name, &word, 4, MVT_S32);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                            "Type mismatch in XeMsgVarData::addData for Value mType = 5 type = 9 "),
              1u);

    // Size 0 records the size and keeps what was held.
    block.addData(name, nullptr, 0, MVT_U32);
    EXPECT_EQ(value->getSize(), 0);
    XeMsgVarData fresh(name, MVT_VARIABLE);
    fresh.addData(nullptr, 0, MVT_VARIABLE, 1);
    EXPECT_EQ(fresh.getSize(), 0);
    EXPECT_EQ(fresh.getData(), nullptr);
    EXPECT_EQ(fresh.getDataSize(), 1);
}

TEST(MsgData, InstancesAreKeyedByBlockAndIndexInIndexOrder)
{
    XeMsgData data(iname("Msg"));
    const char* a = iname("A");
    const char* b = iname("B");
    for (int i : {2, 0, 1})
    {
        data.addBlock(std::make_unique<XeMsgBlkData>(a, 3), i);
    }
    data.addBlock(std::make_unique<XeMsgBlkData>(b, 1), 0);
    XeMsgBlkData* replaced = data.addBlock(std::make_unique<XeMsgBlkData>(a, 3), 1);
    EXPECT_EQ(data.findBlock(a, 1), replaced);
    EXPECT_EQ(data.findBlock(b, 1), nullptr);
    std::vector<std::pair<const char*, int>> keys;
    for (const auto& entry : data.mMemberBlocks)
    {
        keys.emplace_back(entry.first.first, entry.first.second);
    }
    ASSERT_EQ(keys.size(), 4u);
    // One block's instances are adjacent and in index order.
    const char* first = keys[0].first;
    const std::vector<std::pair<const char*, int>> expected =
        first == a ? std::vector<std::pair<const char*, int>>{{a, 0}, {a, 1}, {a, 2}, {b, 0}}
                   : std::vector<std::pair<const char*, int>>{{b, 0}, {a, 0}, {a, 1}, {a, 2}};
    EXPECT_EQ(keys, expected);
}
