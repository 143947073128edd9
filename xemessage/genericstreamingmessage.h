#pragma once

// "GenericStreamingMessage" carries a method number and one opaque block of
// bytes whose meaning depends on the method; its handler fills this record
// from the message being read and then dispatches on the method.

#include <cstdint>
#include <string>

class XeMessageReader;

class GenericStreamingMessage
{
public:
    // The most bytes of "Data" kept; longer data is cut to this.
    static constexpr std::int32_t MAX_DATA_SIZE = 7168;
    // The method of a record not yet filled.
    static constexpr std::uint16_t METHOD_UNKNOWN = 0xFFFF;

    // Fills the record from "MethodData" / "Method" and "DataBlock" /
    // "Data" of the message being read.
    void unpack(XeMessageReader& msg);

    std::uint16_t method = METHOD_UNKNOWN;
    std::string data; // bytes, not text
};
