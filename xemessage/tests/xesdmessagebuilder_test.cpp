#include "xesdmessagebuilder.h"

#include "messagetestfixture.h"
#include "sdtestutil.h"
#include "xemsgdata.h"
#include "xequaternion.h"
#include "xesdmessagereader.h"
#include "xeuuid.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xevector4.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
XeSD reals(std::vector<double> values)
{
    XeSD out = XeSD::newArray();
    for (double v : values)
    {
        out.pushBack(XeSD(v));
    }
    return out;
}

// The value stored under the variable of the first "B" instance.
XeSD added(const std::function<void(XeSDMessageBuilder&)>& add)
{
    XeSDMessageBuilder builder;
    builder.newMessage("Message");
    builder.nextBlock("B");
    add(builder);
    return builder.getMessage().get("B").get(0).get("V");
}
} // namespace

TEST(SDMessageBuilder, StoresEachTypeInItsStructuredForm)
{
    const XeUUID id("12345678-1234-1234-1234-123456789abc");
    struct Case
    {
        const char* name;
        std::function<void(XeSDMessageBuilder&)> add;
        XeSD expected;
    };
    const std::vector<Case> cases = {
        {"U32 big-endian", [](auto& b) { b.addU32("V", 0x01020304u); }, binary({1, 2, 3, 4})},
        {"U64 big-endian", [](auto& b) { b.addU64("V", 0x0102030405060708ull); },
         binary({1, 2, 3, 4, 5, 6, 7, 8})},
        {"IP port", [](auto& b) { b.addIPPort("V", 13000); }, XeSD(13000)},
        {"U16 zero-extended", [](auto& b) { b.addU16("V", 65535); }, XeSD(65535)},
        {"S8 sign-extended", [](auto& b) { b.addS8("V", -1); }, XeSD(-1)},
        {"S16 sign-extended", [](auto& b) { b.addS16("V", -2); }, XeSD(-2)},
        {"U8", [](auto& b) { b.addU8("V", 200); }, XeSD(200)},
        {"BOOL", [](auto& b) { b.addBOOL("V", true); }, XeSD(true)},
        {"F32", [](auto& b) { b.addF32("V", 0.5f); }, XeSD(0.5)},
        {"IP address in network order", [](auto& b) { b.addIPAddr("V", ip_string_to_u32("10.0.0.5")); },
         binary({10, 0, 0, 5})},
        {"string without its zero", [](auto& b) { b.addString("V", "hi"); }, XeSD("hi")},
        {"null string", [](auto& b) { b.addString("V", static_cast<const char*>(nullptr)); }, XeSD("")},
        {"binary", [](auto& b) { b.addBinaryData("V", "\x01\x00\x02", 3); }, binary({1, 0, 2})},
        {"UUID", [&](auto& b) { b.addUUID("V", id); }, XeSD(id)},
        {"vector", [](auto& b) { b.addVector3("V", XeVector3(1.f, 2.f, 3.f)); }, reals({1.0, 2.0, 3.0})},
        {"quaternion", [](auto& b) { b.addQuat("V", XeQuaternion(0.f, 0.f, 0.f, 1.f)); },
         reals({0.0, 0.0, 0.0, 1.0})},
    };
    for (const Case& c : cases)
    {
        const XeSD value = added(c.add);
        EXPECT_EQ(value.type(), c.expected.type()) << c.name;
        EXPECT_TRUE(sameSD(value, c.expected)) << c.name << ": " << value;
    }
}

TEST(SDMessageBuilder, BlocksAreArraysOfInstances)
{
    XeSDMessageBuilder builder;
    builder.newMessage("ObjectUpdate");
    EXPECT_EQ(builder.getMessageSize(), 0);
    EXPECT_FALSE(builder.isClear());
    builder.nextBlock("ObjectData");
    EXPECT_EQ(builder.getMessageSize(), 1);
    builder.addU8("ID", 1);
    builder.nextBlock("ObjectData");
    builder.addU8("ID", 2);
    const XeSD blocks = builder.getMessage().get("ObjectData");
    ASSERT_TRUE(blocks.isArray());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks.get(0).get("ID").toInteger(), 1);
    EXPECT_EQ(blocks.get(1).get("ID").toInteger(), 2);
    EXPECT_STREQ(builder.getMessageName(), "ObjectUpdate");
    EXPECT_EQ(builder.buildMessage(nullptr, 0, 0), 0u);

    builder.clearMessage();
    EXPECT_TRUE(builder.isClear());
    EXPECT_EQ(builder.getMessageSize(), 0);
}

TEST(SDMessageBuilderDeathTest, BlockOverAValueIsAProgrammingError)
{
    XeSDMessageBuilder builder;
    builder.newMessage("Message");
    builder.addString("ObjectData", "not a block");
    EXPECT_DEATH((recordToStderr(), builder.nextBlock("ObjectData")), "existing block not array");
}

TEST(SDMessageBuilder, CopiesMessageDataByType)
{
    const char* block = iname("S");
    // As the template builder records values: with their prefix width.
    XeMsgData built(iname("Strings"));
    auto instance = std::make_unique<XeMsgBlkData>(block, 1);
    instance->addData(iname("One"), "hi\0", 3, MVT_VARIABLE, 1);
    instance->addData(iname("Two"), "hi\0", 3, MVT_VARIABLE, 2);
    instance->addData(iname("Port"), "\x32\xC8", 2, MVT_IP_PORT);
    instance->addData(iname("Count"), "\x04\x03\x02\x01", 4, MVT_U32);
    instance->addData(iname("Q"), std::string(12, '\0').data(), 12, MVT_QUATERNION);
    built.addBlock(std::move(instance), 0);

    XeSDMessageBuilder builder;
    builder.newMessage("Strings");
    builder.copyFromMessageData(built);
    const XeSD values = builder.getMessage().get("S").get(0);
    EXPECT_TRUE(sameSD(values.get("One"), XeSD("hi")));
    EXPECT_TRUE(sameSD(values.get("Two"), binary({0x68, 0x69, 0x00})));
    EXPECT_EQ(values.get("Port").toInteger(), 0xC832) << "port bytes read in machine order";
    EXPECT_TRUE(sameSD(values.get("Count"), binary({1, 2, 3, 4})));
    EXPECT_TRUE(sameSD(values.get("Q"), reals({0.0, 0.0, 0.0, 1.0}))) << "w restored";
}

class SDCopyFromReaderTest : public MessageTest
{
};

TEST_F(SDCopyFromReaderTest, DecodedVariableFieldsStayBinary)
{
    mBuilder.newMessage(iname("Strings"));
    mBuilder.nextBlock(iname("S"));
    mBuilder.addString(iname("One"), "hi");
    mBuilder.addString(iname("Two"), "hi");
    std::vector<std::uint8_t> packet = build();

    XeSDMessageBuilder copy;
    copy.newMessage("Strings");
    ASSERT_TRUE(
        mReader.validateMessage(packet.data(), static_cast<std::int32_t>(packet.size()), XeHost(), false));
    ASSERT_TRUE(mReader.readMessage(packet.data(), XeHost()));
    mReader.copyToBuilder(copy);
    const XeSD values = copy.getMessage().get("S").get(0);
    EXPECT_TRUE(sameSD(values.get("One"), binary({0x68, 0x69, 0x00})));
    EXPECT_TRUE(sameSD(values.get("Two"), binary({0x68, 0x69, 0x00})));
}

TEST(SDMessageForms, ReaderReadsWhatTheBuilderWrote)
{
    const XeUUID id("12345678-1234-1234-1234-123456789abc");
    XeSDMessageBuilder builder;
    builder.newMessage("All");
    builder.nextBlock("B");
    builder.addU32("U32", 0xDEADBEEFu);
    builder.addU64("U64", 0x0102030405060708ull);
    builder.addS16("S16", -300);
    builder.addIPPort("Port", 13000);
    builder.addIPAddr("Addr", ip_string_to_u32("10.0.0.5"));
    builder.addF64("F64", 2.25);
    builder.addUUID("Id", id);
    builder.addVector3d("V3d", XeVector3d(1.0, 2.0, 3.0));
    builder.addVector4("V4", XeVector4(1.f, 2.f, 3.f, 4.f));
    builder.nextBlock("B");
    builder.addString("Text", "second");

    XeSDMessageReader reader;
    reader.setMessage("All", builder.getMessage());
    std::uint32_t u32 = 0;
    reader.getU32("B", "U32", u32);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    std::uint64_t u64 = 0;
    reader.getU64("B", "U64", u64);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    std::int16_t s16 = 0;
    reader.getS16("B", "S16", s16);
    EXPECT_EQ(s16, -300);
    std::uint16_t port = 0;
    reader.getIPPort("B", "Port", port);
    EXPECT_EQ(port, 13000);
    std::uint32_t addr = 0;
    reader.getIPAddr("B", "Addr", addr);
    EXPECT_EQ(addr, ip_string_to_u32("10.0.0.5"));
    double f64 = 0;
    reader.getF64("B", "F64", f64);
    EXPECT_EQ(f64, 2.25);
    XeUUID read_id;
    reader.getUUID("B", "Id", read_id);
    EXPECT_EQ(read_id, id);
    XeVector3d v3d;
    reader.getVector3d("B", "V3d", v3d);
    EXPECT_EQ(v3d.z, 3.0);
    XeVector4 v4;
    reader.getVector4("B", "V4", v4);
    EXPECT_EQ(v4.w, 4.f);
    std::string text;
    reader.getString("B", "Text", text, 1);
    EXPECT_EQ(text, "second");
    EXPECT_EQ(reader.getNumberOfBlocks("B"), 2);

    XeSDMessageBuilder copy;
    reader.copyToBuilder(copy);
    EXPECT_TRUE(sameSD(copy.getMessage(), builder.getMessage()));
}
