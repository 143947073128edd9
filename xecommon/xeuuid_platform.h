#pragma once

#include <cstdint>

// Platform pieces of the id generator (xeuuid_linux.cpp).

// 1 and the 6-byte hardware address of a network adapter (loopback and
// all-zero addresses skipped), or 0 with the buffer untouched.
int xe_uuid_node_id(unsigned char* node_id);
// System time in 100-nanosecond units since 1601-01-01 UTC.
std::uint64_t xe_uuid_system_time_1601();
std::uint32_t xe_uuid_process_id();
