#pragma once

// The templates the builder and reader tests share, with a builder and a
// reader over them, as the message system would hold them.

#include "xemessagetestutil.h"
#include "xetemplatemessagebuilder.h"
#include "xetemplatemessagereader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

inline const char* kTestTemplates = R"(version 2.0
{ High4 High 4 NotTrusted Unencoded { B Single { V U8 } } }
{ Medium4 Medium 4 NotTrusted Unencoded { B Single { V U8 } } }
{ Low260 Low 260 NotTrusted Unencoded { B Single { V U8 } } }
{ FixedFB Fixed 0xFFFFFFFB NotTrusted Unencoded { B Single { V U8 } } }
{ Strings Low 10 NotTrusted Unencoded { S Single { One Variable 1 } { Two Variable 2 } } }
{ Ports Low 11 NotTrusted Unencoded { P Single { Port IPPORT } { Num U16 } } }
{ Counted Low 12 NotTrusted Unencoded { Items Variable { Id U32 } } }
{ Pairs Low 13 NotTrusted Unencoded { Pair Multiple 2 { N S32 } } }
{ Full Low 14 NotTrusted Unencoded { B Single { A Variable 2 } { C U8 } } }
{ AllTypes Low 20 NotTrusted Zerocoded
  { Header Single
    { U8v U8 } { U16v U16 } { U32v U32 } { U64v U64 } { S8v S8 } { S16v S16 } { S32v S32 }
    { F32v F32 } { F64v F64 } { V3 XeVector3 } { V3d XeVector3d } { V4 XeVector4 }
    { Q XeQuaternion } { Id XeUUID } { Flag BOOL } { Addr IPADDR } { Port IPPORT }
    { Raw Fixed 5 } { Text Variable 1 } { Blob Variable 2 } }
  { Pair Multiple 2 { N S32 } { Name Variable 1 } }
  { List Variable { X U16 } { Data Variable 4 } }
}
{ Zeros Low 21 NotTrusted Zerocoded { B Single { Data Variable 2 } } }
{ Plain Low 22 NotTrusted Unencoded { B Single { Data Variable 2 } } }
{ Trunc Low 30 NotTrusted Unencoded { B Single { A U32 } { B U16 } { S Variable 1 } } }
{ OnlyList Low 31 NotTrusted Unencoded { L Variable { X U8 } } }
{ NoBlocks Low 32 NotTrusted Unencoded }
{ Floats Low 33 NotTrusted Unencoded { B Single { F F32 } { Q XeQuaternion } { V3 XeVector3 } } }
{ BlackListed Low 34 NotTrusted Unencoded UDPBlackListed { B Single { V U8 } } }
{ Long Low 35 NotTrusted Unencoded { B Single { Data Variable 2 } } }
)";

class MessageTest : public testing::Test
{
protected:
    MessageTest()
        : mParsed(parseTemplates(kTestTemplates)), mMaps(mParsed), mBuilder(mMaps.byName),
          mReader(mMaps.byNumber)
    {
    }

    // Builds the current message into packet bytes (bytes 0 to 4 zero).
    std::vector<std::uint8_t> build()
    {
        std::vector<std::uint8_t> buffer(8192, 0);
        const std::uint32_t size = mBuilder.buildMessage(buffer.data(), 8192, 0);
        buffer.resize(size);
        return buffer;
    }

    ParsedTemplates mParsed;
    TemplateMaps mMaps;
    XeTemplateMessageBuilder mBuilder;
    XeTemplateMessageReader mReader;
};
