#pragma once

#include "xesd.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

// Tools over XeSD trees shared across the program: deep comparison, matching
// against a prototype, walking a path of keys and indices, building maps,
// filtered copies, network-order integers in Binary values and text dumps.

// Deep equality. Values of different kinds are never equal (Integer 1 is not
// Real 1.0). With `bits` negative Reals must be exactly equal (NaN equals
// nothing); with `bits` 0 to 30 two Reals are equal when their difference is
// below 1 and, scaled by 2^bits, truncates to at most 1.
bool xesd_equals(const XeSD& lhs, const XeSD& rhs, int bits = -1);

// Checks `data` against the shape of `prototype` and explains the first
// mismatch, or gives "" when it matches. Undefined in the prototype matches
// anything; an Array or Map prototype requires at least its elements or keys
// (extra ones are ignored); a scalar prototype accepts the kinds that
// convert sensibly to it. `prefix` names where the value sits and leads the
// message as "prefix: ".
std::string xesd_matches(const XeSD& prototype, const XeSD& data, const std::string& prefix = std::string());

// Filtered copies. When `filter` is a Map, only map entries whose key (or,
// failing that, "*") has a true entry in it are kept, at every depth.
// xesd_clone copies the whole tree, Binary bytes included; xesd_shallow
// copies only the top container and shares everything below it.
XeSD xesd_clone(XeSD value, XeSD filter = XeSD());
XeSD xesd_shallow(XeSD value, XeSD filter = XeSD());

// Integers in network byte order inside Binary values. A Binary too short
// for the integer, or a value of another kind, reads as 0.
std::uint32_t xesd_u32_from_binary(const XeSD& value);
std::uint64_t xesd_u64_from_binary(const XeSD& value);
// An IPv4 address, already in network order, is copied byte for byte.
std::uint32_t xesd_ipaddr_from_binary(const XeSD& value);
XeSD xesd_binary_from_u32(std::uint32_t value);
XeSD xesd_binary_from_u64(std::uint64_t value);
XeSD xesd_binary_from_ipaddr(std::uint32_t address);

// Diagnostic dumps in the XML form, indented or compact. The text lives in a
// buffer of the calling thread (100 KiB indented, 10 KiB compact) that the
// next call of the same function on that thread overwrites; longer text is
// cut to fit.
char* xesd_pretty_print_xml(const XeSD& value);
char* xesd_print_xml(const XeSD& value);
// The value in compact notation with binaries in base 16.
std::string xesd_to_notation_string(const XeSD& value);

namespace xesd
{
// Follows `path` into `root` and returns the value it reaches. The path is
// an Array of steps, a single step, or Undefined (the root itself). A String
// step is a map key and an Integer step an array index; missing entries are
// created on the way, and a value of another kind along the path is replaced
// by a map or an array. A step of any other kind is a programming error and
// ends the program.
XeSD& drill_ref(XeSD& root, const XeSD& path);
// A copy of what drill_ref reaches; the walk creates missing entries in
// `root` just the same.
XeSD drill(XeSD& root, const XeSD& path);

namespace detail
{
inline void put_pairs(XeSD&) {}

template <typename Key, typename Value, typename... Rest>
void put_pairs(XeSD& result, Key&& key, Value&& value, Rest&&... rest)
{
    static_assert(std::is_constructible_v<std::string, Key&&>, "map keys must be texts");
    result[std::string(std::forward<Key>(key))] = XeSD(std::forward<Value>(value));
    put_pairs(result, std::forward<Rest>(rest)...);
}
} // namespace detail

// A Map from keys and values given in alternation:
//   map_from_pairs("op", "get", "group", group, "key", key)
// Keys are texts; a key given twice keeps its last value.
template <typename... Args> XeSD map_from_pairs(Args&&... args)
{
    static_assert(sizeof...(Args) > 0 && sizeof...(Args) % 2 == 0,
                  "map_from_pairs takes one or more key, value pairs");
    XeSD result;
    detail::put_pairs(result, std::forward<Args>(args)...);
    return result;
}
} // namespace xesd
