#pragma once

// Packing of "ImprovedInstantMessage", which carries instant messages,
// offers, invitations and the other dialogs between residents, and the flags
// byte of classified advertisements.

#include "xeuuid.h"

#include <cstdint>
#include <string>

class XeMessageBuilder;
class XeVector3;

// The text and the binary bucket share this many bytes.
constexpr std::int32_t MTUBYTES_IM_BUDGET = 1200;

// Starts a new "ImprovedInstantMessage" in the builder and adds its blocks.
void pack_instant_message(XeMessageBuilder& msg, const XeUUID& from_id, bool from_group,
                          const XeUUID& session_id, const XeUUID& to_id, const std::string& name,
                          const std::string& message, std::uint8_t offline, std::uint8_t dialog,
                          const XeUUID& id, std::uint32_t parent_estate_id, const XeUUID& region_id,
                          const XeVector3& position, std::uint32_t timestamp,
                          const std::uint8_t* binary_bucket, std::int32_t binary_bucket_size);

// Adds the "AgentData" and "MessageBlock" blocks to the message being built.
// The text keeps at most 1199 characters; the bucket gets what the text
// leaves of the 1200 bytes (a single zero byte when there is no bucket).
void pack_instant_message_block(XeMessageBuilder& msg, const XeUUID& from_id, bool from_group,
                                const XeUUID& session_id, const XeUUID& to_id, const std::string& name,
                                const std::string& message, std::uint8_t offline, std::uint8_t dialog,
                                const XeUUID& id, std::uint32_t parent_estate_id, const XeUUID& region_id,
                                const XeVector3& position, std::uint32_t timestamp,
                                const std::uint8_t* binary_bucket, std::int32_t binary_bucket_size);

// Flags byte of a classified advertisement and of a classified search.
bool is_classified_auto_renew(std::uint8_t flags);
bool is_classified_mature(std::uint8_t flags);
std::uint8_t pack_classified_query_flags(bool auto_renew, bool inc_pg, bool inc_mature, bool inc_adult);
