#pragma once

// The one UDP socket of the message system: opening it on a free port,
// single-datagram receive and send, and the hosts of the last exchange.
//
// The sender of the last datagram received is module state, read through
// lastSenderHost(); everything here runs on the main thread.

#include "xehost.h"

#include <cstddef>
#include <cstdint>

// Largest datagram received or sent.
constexpr std::int32_t NET_BUFFER_SIZE = 8192;

// First and last port tried when the wanted port is taken.
constexpr std::uint32_t PORT_DISCOVERY_RANGE_MIN = 13000;
constexpr std::uint32_t PORT_DISCOVERY_RANGE_MAX = PORT_DISCOVERY_RANGE_MIN + 50;

// start_net results besides 0 (success).
constexpr std::int32_t NET_INIT_FAILED = 1;
constexpr std::int32_t NET_SOCKET_FAILED = 2;
constexpr std::int32_t NET_NO_FREE_PORT = 3;
constexpr std::int32_t NET_BIND_FAILED = 4;

// Opens a non-blocking IPv4 UDP socket bound to any address and the wanted
// port (0 lets the system choose); when that port is taken, the first free
// port from 13000 to 13050. On success (0) fills the socket and the port
// actually bound; otherwise returns one of the codes above.
std::int32_t start_net(std::int32_t& socket_out, std::int32_t& port);

// Shuts the socket down and closes it, when it is not negative.
void stop_net(std::int32_t socket);

// Receives one datagram of at most NET_BUFFER_SIZE bytes into the buffer.
// Returns its length; 0 when nothing is waiting or an earlier send reached a
// closed port; -1 on another error.
std::int32_t receive_packet(std::int32_t socket, char* receive_buffer);

// Sends one datagram to the address (network order) and port (host order).
// True when sent, or when an earlier send reached a closed port; false on
// another error, or when the socket stays unable to take it for a few
// milliseconds.
bool send_packet(std::int32_t socket, const char* send_buffer, std::int32_t size, std::uint32_t recipient,
                 std::uint32_t port);

// The address (network order) that later start_net calls on this thread
// bind to; any address until set. A loopback-only stand-in sets 127.0.0.1.
void set_thread_net_bind_address(std::uint32_t address);

// The host the last datagram came from.
XeHost lastSenderHost();
// The interface the last datagram arrived on (address only; port 0).
XeHost receivingInterfaceHost();
