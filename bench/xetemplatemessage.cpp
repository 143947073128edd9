// Template messages: building then reading a message of 20 repeated blocks of
// mixed fields (messages per second), and zero-coding a packet (bytes per
// second) beside a memcpy of the same bytes, the floor any packet copy pays.
#include "xemessagestringtable.h"
#include "xemessagetemplate.h"
#include "xetemplatemessagebuilder.h"
#include "xetemplatemessagereader.h"
#include "xetemplateparser.h"
#include "xetemplatetokenizer.h"
#include "xeuuid.h"
#include "xevector3.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char* kTemplates = R"(version 2.0
{ Mixed Low 1 NotTrusted Zerocoded
  { Header Single { Agent XeUUID } { Session XeUUID } }
  { Item Variable
    { Id XeUUID } { Flags U32 } { Position XeVector3 } { Scale F32 } { Kind U8 } { Name Variable 1 } }
}
)";

struct Messages
{
    std::vector<std::unique_ptr<XeMessageTemplate>> owned;
    message_template_name_map_t byName;
    message_template_number_map_t byNumber;

    Messages()
    {
        XeTemplateTokenizer tokens(kTemplates);
        XeTemplateParser parser(tokens);
        for (auto it = parser.getMessagesBegin(); it != parser.getMessagesEnd(); ++it)
        {
            owned.emplace_back(*it);
            byName[(*it)->getName()] = *it;
            byNumber[(*it)->getMessageNumber()] = *it;
        }
    }
};

const char* n(const char* name)
{
    return xe_intern_message_name(name);
}

// Interned once, as the message system's pre-hashed names are.
struct Names
{
    const char* mixed = n("Mixed");
    const char* header = n("Header");
    const char* agent = n("Agent");
    const char* session = n("Session");
    const char* item = n("Item");
    const char* id = n("Id");
    const char* flags = n("Flags");
    const char* position = n("Position");
    const char* scale = n("Scale");
    const char* kind = n("Kind");
    const char* name = n("Name");
};

const Names& names()
{
    static const Names sNames;
    return sNames;
}

std::uint32_t sChecksum = 0;

void readItems(XeMessageSystem*, void** user_data)
{
    auto* reader = static_cast<XeTemplateMessageReader*>(*user_data);
    const Names& k = names();
    const std::int32_t count = reader->getNumberOfBlocks(k.item);
    for (std::int32_t i = 0; i < count; ++i)
    {
        XeUUID id;
        std::uint32_t flags = 0;
        XeVector3 position;
        float scale = 0.f;
        std::uint8_t kind = 0;
        std::string name;
        reader->getUUID(k.item, k.id, id, i);
        reader->getU32(k.item, k.flags, flags, i);
        reader->getVector3(k.item, k.position, position, i);
        reader->getF32(k.item, k.scale, scale, i);
        reader->getU8(k.item, k.kind, kind, i);
        reader->getString(k.item, k.name, name, i);
        sChecksum += flags + kind + static_cast<std::uint32_t>(name.size());
    }
}

void BM_BuildThenReadMessage(benchmark::State& state)
{
    const Names& k = names();
    Messages messages;
    XeTemplateMessageBuilder builder(messages.byName);
    XeTemplateMessageReader reader(messages.byNumber);
    messages.owned[0]->setHandlerFunc(&readItems, &reader);
    XeUUID id;
    id.generate();
    std::vector<std::uint8_t> buffer(8192);
    const XeHost sender(0x0100007F, 13000);
    for (auto _ : state)
    {
        builder.newMessage(k.mixed);
        builder.nextBlock(k.header);
        builder.addUUID(k.agent, id);
        builder.addUUID(k.session, id);
        for (int i = 0; i < 20; ++i)
        {
            builder.nextBlock(k.item);
            builder.addUUID(k.id, id);
            builder.addU32(k.flags, static_cast<std::uint32_t>(i));
            builder.addVector3(k.position, XeVector3(1.f, 2.f, static_cast<float>(i)));
            builder.addF32(k.scale, 0.5f);
            builder.addU8(k.kind, 3);
            builder.addString(k.name, "object name");
        }
        const std::uint32_t size = builder.buildMessage(buffer.data(), 8192, 0);
        reader.validateMessage(buffer.data(), static_cast<std::int32_t>(size), sender);
        reader.readMessage(buffer.data(), sender);
    }
    benchmark::DoNotOptimize(sChecksum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildThenReadMessage);

// A packet like an object update: numbers with many zero bytes between.
std::vector<std::uint8_t> zeroHeavyPacket()
{
    std::vector<std::uint8_t> packet(1200, 0);
    for (std::size_t i = 6; i < packet.size(); i += 7)
    {
        packet[i] = static_cast<std::uint8_t>(i);
    }
    return packet;
}

void BM_ZeroCodeEncode(benchmark::State& state)
{
    const Names& k = names();
    Messages messages;
    XeTemplateMessageBuilder builder(messages.byName);
    builder.newMessage(k.mixed);
    std::vector<std::uint8_t> packet = zeroHeavyPacket();
    for (auto _ : state)
    {
        std::uint8_t* data = packet.data();
        std::int32_t size = static_cast<std::int32_t>(packet.size());
        builder.zeroCodeCompress(&data, &size);
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet.size()));
}
BENCHMARK(BM_ZeroCodeEncode);

void BM_MemcpyPacket(benchmark::State& state)
{
    const std::vector<std::uint8_t> packet = zeroHeavyPacket();
    std::vector<std::uint8_t> copy(packet.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), packet.data(), packet.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet.size()));
}
BENCHMARK(BM_MemcpyPacket);
} // namespace
