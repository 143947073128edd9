#pragma once

// A stand-in for the message system that circuits talk to: a clock moved by
// hand, counters, and a real template builder and packet ring that send the
// circuit-control messages over loopback to a peer socket standing in for
// the simulator.

#include "udptestsocket.h"
#include "xecircuitmessagesystem.h"
#include "xemessagetestutil.h"
#include "xepacketring.h"
#include "xetemplatemessagebuilder.h"
#include "xethrottle.h"

#include <cstdint>
#include <string>
#include <vector>

inline const char* kCircuitTemplates = R"(version 2.0
{ StartPingCheck High 1 NotTrusted Unencoded { PingID Single { PingID U8 } { OldestUnacked U32 } } }
{ PacketAck Fixed 0xFFFFFFFB NotTrusted Unencoded { Packets Variable { ID U32 } } }
)";

class FakeCircuitCore : public XeCircuitMessageSystem
{
public:
    FakeCircuitCore() : mParsed(parseTemplates(kCircuitTemplates)), mMaps(mParsed), mBuilder(mMaps.byName)
    {
        // A clock far from zero, as in a long session.
        sNow = 1.0e6;
        set_circuit_message_system(this);
        set_throttle_clock(&throttleClock);
    }
    ~FakeCircuitCore() override
    {
        set_circuit_message_system(nullptr);
        set_throttle_clock(nullptr);
    }

    static void advance(double seconds) { sNow += seconds; }
    static double now() { return sNow; }

    double getMessageTimeSeconds(bool) override { return sNow; }
    std::uint64_t getMessageTimeUsecs(bool) override { return static_cast<std::uint64_t>(sNow * 1000000.0); }
    bool getVerboseLog() const override { return mVerbose; }
    void countLostPacket() override { ++mLost; }
    void countResentPacket() override { ++mResent; }
    void countFailedResend() override { ++mFailedResends; }
    XePacketRing& getPacketRing() override { return mRing; }

    void newMessageFast(const char* name) override { mBuilder.newMessage(name); }
    void nextBlockFast(const char* block) override { mBuilder.nextBlock(block); }
    void addU8Fast(const char* var, std::uint8_t value) override { mBuilder.addU8(var, value); }
    void addU32Fast(const char* var, std::uint32_t value) override { mBuilder.addU32(var, value); }
    std::int32_t sendMessage(const XeHost& host) override
    {
        std::uint8_t buffer[NET_BUFFER_SIZE] = {};
        const std::uint32_t size = mBuilder.buildMessage(buffer, NET_BUFFER_SIZE, 0);
        mSent.push_back(mBuilder.getMessageName());
        mBuilder.clearMessage();
        mRing.sendPacket(mViewer.fd(), reinterpret_cast<const char*>(buffer), static_cast<std::int32_t>(size),
                         host);
        return static_cast<std::int32_t>(size);
    }
    void cleanupConnection(const XeHost& host) override { mCleanedUp.push_back(host); }

    int viewerSocket() const { return mViewer.fd(); }

    bool mVerbose = false;
    int mLost = 0;
    int mResent = 0;
    int mFailedResends = 0;
    std::vector<std::string> mSent;
    std::vector<XeHost> mCleanedUp;

private:
    static double throttleClock(bool) { return sNow; }
    static inline double sNow = 0.0;

    ParsedTemplates mParsed;
    TemplateMaps mMaps;
    XeTemplateMessageBuilder mBuilder;
    UdpTestSocket mViewer;
    XePacketRing mRing;
};

// What the simulator stand-in received, decoded from the wire.
struct ReceivedPing
{
    std::uint8_t pingID = 0;
    std::uint32_t oldestUnacked = 0;
};

inline std::uint32_t readLE32(const std::string& bytes, size_t at)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

// "StartPingCheck": header, message number 1, ping id, oldest unacked.
inline bool decodePing(const std::string& bytes, ReceivedPing& out)
{
    if (bytes.size() != 12 || static_cast<std::uint8_t>(bytes[6]) != 1)
    {
        return false;
    }
    out.pingID = static_cast<std::uint8_t>(bytes[7]);
    out.oldestUnacked = readLE32(bytes, 8);
    return true;
}

// "PacketAck": header, message number FF FF FF FB, block count, the ids.
inline std::vector<std::uint32_t> decodeAcks(const std::string& bytes)
{
    std::vector<std::uint32_t> ids;
    if (bytes.size() < 11 || bytes.substr(6, 4) != std::string("\xFF\xFF\xFF\xFB", 4))
    {
        return ids;
    }
    const size_t count = static_cast<std::uint8_t>(bytes[10]);
    if (bytes.size() != 11 + count * 4)
    {
        return ids;
    }
    for (size_t i = 0; i < count; ++i)
    {
        ids.push_back(readLE32(bytes, 11 + i * 4));
    }
    return ids;
}
