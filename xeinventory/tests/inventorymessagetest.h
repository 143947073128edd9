#pragma once

// Small message templates holding the permission, sale, category, item and
// folder fields, with a builder and a reader over it: tests build a
// message, may change its bytes as a peer could, then read it back.

#include "../../xemessage/tests/xemessagetestutil.h"
#include "xetemplatemessagebuilder.h"
#include "xetemplatemessagereader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

inline const char* kInventoryTestTemplates = R"(version 2.0
{ PermTest Low 40 NotTrusted Unencoded
  { Perm Variable
    { CreatorID XeUUID } { OwnerID XeUUID } { GroupID XeUUID } { BaseMask U32 } { OwnerMask U32 }
    { GroupMask U32 } { EveryoneMask U32 } { NextOwnerMask U32 } { GroupOwned BOOL } }
  { Sale Variable { SaleType U8 } { SalePrice S32 } { Category U32 } { AggregatePerms U8 } }
}
{ InventoryTest Low 41 NotTrusted Unencoded
  { Item Variable
    { ItemID XeUUID } { FolderID XeUUID } { CreatorID XeUUID } { OwnerID XeUUID } { GroupID XeUUID }
    { BaseMask U32 } { OwnerMask U32 } { GroupMask U32 } { EveryoneMask U32 } { NextOwnerMask U32 }
    { GroupOwned BOOL } { AssetID XeUUID } { Type S8 } { InvType S8 } { Flags U32 } { SaleType U8 }
    { SalePrice S32 } { Name Variable 1 } { Description Variable 1 } { CreationDate S32 } { CRC U32 } }
  { Folder Variable { FolderID XeUUID } { ParentID XeUUID } { Type S8 } { Name Variable 1 } }
}
)";

class InventoryMessageTest : public testing::Test
{
protected:
    using Bytes = std::vector<std::uint8_t>;

    explicit InventoryMessageTest(const char* templates = kInventoryTestTemplates)
        : mParsed(parseTemplates(templates)), mMaps(mParsed), mBuilder(mMaps.byName),
          mReader(mMaps.byNumber)
    {
        for (const auto& t : mParsed.templates)
        {
            t->setHandlerFunc(&ignoreMessage, nullptr);
        }
    }

    // The built packet, bytes 0 to 4 zero.
    Bytes build()
    {
        Bytes packet(8192, 0);
        packet.resize(mBuilder.buildMessage(packet.data(), 8192, 0));
        return packet;
    }

    // Makes the packet the reader's current message.
    void receive(const Bytes& packet)
    {
        const XeHost sender(std::string("127.0.0.1:13005"));
        ASSERT_TRUE(mReader.validateMessage(packet.data(), static_cast<std::int32_t>(packet.size()), sender));
        ASSERT_TRUE(mReader.readMessage(packet.data(), sender));
    }

    ParsedTemplates mParsed;
    TemplateMaps mMaps;
    XeTemplateMessageBuilder mBuilder;
    XeTemplateMessageReader mReader;

private:
    static void ignoreMessage(XeMessageSystem*, void**) {}
};
