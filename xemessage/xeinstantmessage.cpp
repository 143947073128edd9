#include "xeinstantmessage.h"

#include "xeerror.h"
#include "xemessagebuilder.h"
#include "xemessagestringtable.h"
#include "xevector3.h"

#include <algorithm>

namespace
{
const char* n(const char* name)
{
    return xe_intern_message_name(name);
}

constexpr std::uint8_t CLASSIFIED_FLAG_PG = 0x02;
constexpr std::uint8_t CLASSIFIED_FLAG_MATURE = 0x08;
constexpr std::uint8_t CLASSIFIED_FLAG_AUTO_RENEW = 0x20;
constexpr std::uint8_t CLASSIFIED_QUERY_INC_PG = 0x04;
constexpr std::uint8_t CLASSIFIED_QUERY_INC_MATURE = 0x08;
constexpr std::uint8_t CLASSIFIED_QUERY_INC_ADULT = 0x40;
} // namespace

void pack_instant_message(XeMessageBuilder& msg, const XeUUID& from_id, bool from_group,
                          const XeUUID& session_id, const XeUUID& to_id, const std::string& name,
                          const std::string& message, std::uint8_t offline, std::uint8_t dialog,
                          const XeUUID& id, std::uint32_t parent_estate_id, const XeUUID& region_id,
                          const XeVector3& position, std::uint32_t timestamp,
                          const std::uint8_t* binary_bucket, std::int32_t binary_bucket_size)
{
    XE_DEBUGS() << "pack_instant_message()";
    msg.newMessage(n("ImprovedInstantMessage"));
    pack_instant_message_block(msg, from_id, from_group, session_id, to_id, name, message, offline, dialog,
                               id, parent_estate_id, region_id, position, timestamp, binary_bucket,
                               binary_bucket_size);
}

void pack_instant_message_block(XeMessageBuilder& msg, const XeUUID& from_id, bool from_group,
                                const XeUUID& session_id, const XeUUID& to_id, const std::string& name,
                                const std::string& message, std::uint8_t offline, std::uint8_t dialog,
                                const XeUUID& id, std::uint32_t parent_estate_id, const XeUUID& region_id,
                                const XeVector3& position, std::uint32_t timestamp,
                                const std::uint8_t* binary_bucket, std::int32_t binary_bucket_size)
{
    msg.nextBlock(n("AgentData"));
    msg.addUUID(n("AgentID"), from_id);
    msg.addUUID(n("SessionID"), session_id);
    msg.nextBlock(n("MessageBlock"));
    msg.addBOOL(n("FromGroup"), from_group);
    msg.addUUID(n("ToAgentID"), to_id);
    msg.addU32(n("ParentEstateID"), parent_estate_id);
    msg.addUUID(n("RegionID"), region_id);
    msg.addVector3(n("Position"), position);
    msg.addU8(n("Offline"), offline);
    msg.addU8(n("Dialog"), dialog);
    msg.addUUID(n("ID"), id);
    msg.addU32(n("Timestamp"), timestamp);
    msg.addString(n("FromAgentName"), name);

    std::int32_t bytes_left = MTUBYTES_IM_BUDGET;
    std::string text;
    if (!message.empty())
    {
        // The text ends at its first zero character, as a C string would.
        text = message.substr(0, message.find('\0'));
        if (static_cast<std::int32_t>(text.size()) < MTUBYTES_IM_BUDGET)
        {
            bytes_left -= static_cast<std::int32_t>(text.size());
        }
        else
        {
            XE_WARNS() << "pack_instant_message_block: message truncated: " << message;
            text.resize(MTUBYTES_IM_BUDGET - 1);
            bytes_left = 1;
        }
    }
    msg.addString(n("Message"), text);

    if (binary_bucket != nullptr && binary_bucket_size > 0)
    {
        msg.addBinaryData(n("BinaryBucket"), binary_bucket, std::min(bytes_left, binary_bucket_size));
    }
    else
    {
        const std::uint8_t none = 0;
        msg.addBinaryData(n("BinaryBucket"), &none, 1);
    }
}

bool is_classified_auto_renew(std::uint8_t flags)
{
    return (flags & CLASSIFIED_FLAG_AUTO_RENEW) != 0;
}

bool is_classified_mature(std::uint8_t flags)
{
    return (flags & (CLASSIFIED_FLAG_PG | CLASSIFIED_FLAG_MATURE)) != 0;
}

std::uint8_t pack_classified_query_flags(bool auto_renew, bool inc_pg, bool inc_mature, bool inc_adult)
{
    std::uint8_t flags = 0;
    if (auto_renew)
    {
        flags |= CLASSIFIED_FLAG_AUTO_RENEW;
    }
    if (inc_pg)
    {
        flags |= CLASSIFIED_QUERY_INC_PG;
    }
    if (inc_mature)
    {
        flags |= CLASSIFIED_QUERY_INC_MATURE;
    }
    if (inc_pg && !inc_mature)
    {
        flags |= CLASSIFIED_FLAG_PG;
    }
    if (inc_adult)
    {
        flags |= CLASSIFIED_QUERY_INC_ADULT;
    }
    return flags;
}
