#include "genericstreamingmessage.h"

#include "templatemessages.h"
#include "xemessagereader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
const char* kStreamingTemplate = R"(version 2.0
{ GenericStreamingMessage High 31 NotTrusted Unencoded
  { MethodData Single { Method U16 } }
  { DataBlock Single { Data Variable 2 } }
}
)";

// Bytes that differ from their neighbours and include 0 and 0xFF, so that a
// shifted, cut or text-terminated copy shows.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
    }
    return bytes;
}

TEST(GenericStreamingMessage, UnpacksTheMethodAndAtMost7168DataBytes)
{
    const struct
    {
        std::uint16_t method;
        std::size_t sent;
        std::size_t kept;
    } cases[] = {
        {16757, 100, 100}, {1, 7168, 7168}, {2, 7169, 7168}, {3, 9000, 7168}, {16757, 0, 0}, {0xFFFE, 1, 1},
    };
    TemplateMessages messages(kStreamingTemplate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sent);
        const std::string data = pattern(c.sent);
        messages.newMessage("GenericStreamingMessage", "MethodData");
        messages.builder().addU16(iname("Method"), c.method);
        messages.builder().nextBlock(iname("DataBlock"));
        messages.builder().addBinaryData(iname("Data"), data.data(), static_cast<std::int32_t>(data.size()));

        GenericStreamingMessage message;
        EXPECT_EQ(message.method, GenericStreamingMessage::METHOD_UNKNOWN);
        message.data = "stale";
        ASSERT_TRUE(messages.receive([&](XeMessageReader& reader) { message.unpack(reader); }));
        EXPECT_EQ(message.method, c.method);
        EXPECT_EQ(message.data, data.substr(0, c.kept));
    }
}
} // namespace
