#pragma once

// The reliable-delivery state of one circuit, the viewer's connection to one
// remote UDP end: 24-bit packet ids in both directions, sent reliable packets
// awaiting acknowledgement with their resend schedule, acknowledgements to
// send, recently received reliable ids (to spot duplicates), sequence gaps
// (packets presumed lost until they turn up), the ping exchange with its
// averaged ping time, the alive / blocked / trusted state, the timeout, and
// byte and packet counters.
//
// Times are the message system's message time: "now" is the cached value,
// "fresh" the clock read at that moment.

#include "xehost.h"
#include "xereliablepacket.h"
#include "xethrottle.h"
#include "xeuuid.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <vector>

class XeCircuit;
class XeCircuitMessageSystem;

class XeCircuitData
{
public:
    // Called when the circuit times out; may revive it with setAlive(true).
    using TimeoutCallback = void (*)(const XeHost& host, void* user_data);

    // Only the circuit set makes circuits; it passes itself so that queued
    // acknowledgements can register with it.
    XeCircuitData(const XeHost& host, std::uint32_t first_in_id, float heartbeat_interval,
                  float heartbeat_timeout, XeCircuit* owner = nullptr);
    // Reports ERR_CIRCUIT_GONE for every packet still awaiting
    // acknowledgement.
    ~XeCircuitData();
    XeCircuitData(const XeCircuitData&) = delete;
    XeCircuitData& operator=(const XeCircuitData&) = delete;

    // Incoming side.
    // Gap and loss bookkeeping for every validly received packet.
    void checkPacketInID(std::uint32_t id, bool received_resent);
    // Queues an acknowledgement for a received reliable packet; true.
    bool queueAck(std::uint32_t id);
    bool isDuplicateResend(std::uint32_t id) const;
    // Forgets received reliable ids the peer no longer resends.
    void clearDuplicateList(std::uint32_t oldest_unacked);
    // The core records each received reliable id here, with its time.
    void recordReceivedReliable(std::uint32_t id, std::uint64_t usecs);

    // Outgoing ids.
    std::uint32_t nextPacketOutID();
    std::uint32_t getPacketOutID() const { return mPacketsOutID; }
    void setPacketInID(std::uint32_t id);

    // Reliable delivery.
    void addReliablePacket(std::int32_t socket, const std::uint8_t* buffer, std::int32_t length,
                           const XeReliablePacketParams* params);
    void ackReliablePacket(std::uint32_t id);
    // Resends what is due and gives up what ran out; returns the packets
    // still awaiting acknowledgement.
    std::int32_t resendUnackedPackets(double now);
    void dumpResendCountAndReset();

    // Pings and timeouts.
    void onPingReply(std::uint32_t ping_id);
    float getPingDelayAveraged();
    // True while the circuit may live.
    bool checkCircuitTimeout();
    // Sends the next ping and ages presumed-lost packets; false when the
    // circuit timed out and stayed dead.
    bool updateWatchDogTimers(XeCircuitMessageSystem* message_system);
    void setTimeoutCallback(TimeoutCallback callback, void* user_data)
    {
        mTimeoutCallback = callback;
        mTimeoutUserData = user_data;
    }

    void setAlive(bool alive);
    bool isAlive() const { return mAlive; }
    bool isBlocked() const { return mBlocked; }
    void setTrusted(bool trusted) { mTrusted = trusted; }
    bool isTrusted() const { return mTrusted; }
    void setAllowTimeout(bool allow) { mAllowTimeout = allow; }
    bool getAllowTimeout() const { return mAllowTimeout; }

    void addBytesIn(std::int32_t bytes);
    void addBytesOut(std::int32_t bytes);

    const XeHost& getHost() const { return mHost; }
    const XeUUID& getRemoteID() const { return mRemoteID; }
    void setRemoteID(const XeUUID& id) { mRemoteID = id; }
    const XeUUID& getRemoteSessionID() const { return mRemoteSessionID; }
    void setRemoteSessionID(const XeUUID& id) { mRemoteSessionID = id; }
    const XeUUID& getLocalEndPointID() const { return mLocalEndPointID; }
    XeThrottleGroup& getThrottleGroup() { return mThrottles; }

    std::uint32_t getPacketsInID() const { return mPacketsInID; }
    std::uint32_t getHighestPacketID() const { return mHighestPacketID; }
    std::uint32_t getWrapID() const { return mWrapID; }
    std::int32_t getPacketsIn() const { return mPacketsIn; }
    std::int32_t getPacketsOut() const { return mPacketsOut; }
    std::int32_t getPacketsLost() const { return mPacketsLost; }
    std::int32_t getBytesIn() const { return mBytesIn; }
    std::int32_t getBytesOut() const { return mBytesOut; }
    double getLastPacketInTime() const { return mLastPacketInTime; }
    std::uint32_t getPingDelay() const { return mPingDelay; }
    std::int32_t getPingsInTransit() const { return mPingsInTransit; }
    std::uint8_t getLastPingID() const { return mLastPingID; }
    double getNextPingSendTime() const { return mNextPingSendTime; }
    std::int32_t getUnackedPacketCount() const { return mUnackedPacketCount; }
    std::int32_t getUnackedPacketBytes() const { return mUnackedPacketBytes; }
    std::int32_t getCurrentResendCount() const { return mCurrentResendCount; }
    const std::map<std::uint32_t, std::uint64_t>& getPotentialLostPackets() const
    {
        return mPotentialLostPackets;
    }
    const std::vector<std::uint32_t>& getAcks() const { return mAcks; }
    // Forgets the first count queued acknowledgements once a datagram
    // carried them.
    void removeFrontAcks(std::size_t count);
    std::size_t getFinalRetryCount() const { return mFinalRetryPackets.size(); }
    // Seconds since construction, on the message clock.
    double getAgeSeconds() const;

private:
    friend class XeCircuit;
    friend std::ostream& operator<<(std::ostream& s, const XeCircuit& circuit);

    using PacketMap = std::map<std::uint32_t, std::unique_ptr<XeReliablePacket>>;

    // Steps of checkPacketInID.
    void updateHighestPacketID(std::uint32_t id);
    void recordGap(std::uint32_t id);
    // Steps of updateWatchDogTimers.
    std::uint32_t oldestUnackedID() const;
    void ageLostPackets(XeCircuitMessageSystem* message_system);
    // Steps of resendUnackedPackets.
    void resendPacket(XeReliablePacket& packet, double now);
    void abandonFinalRetries(double now);
    // Runs the callback and forgets the packet's share of the counters.
    void completePacket(XeReliablePacket& packet, std::int32_t status);

    XeHost mHost;
    XeUUID mRemoteID;
    XeUUID mRemoteSessionID;
    XeThrottleGroup mThrottles;
    std::uint32_t mWrapID = 0;
    std::uint32_t mPacketsOutID = 0;
    std::uint32_t mPacketsInID;
    std::uint32_t mHighestPacketID;
    TimeoutCallback mTimeoutCallback = nullptr;
    void* mTimeoutUserData = nullptr;
    bool mTrusted = false;
    bool mAllowTimeout = true;
    bool mAlive = true;
    bool mBlocked = false;
    double mPingTime = 0.0;
    double mLastPingSendTime = 0.0;
    double mLastPingReceivedTime = 0.0;
    double mNextPingSendTime = 0.0;
    std::int32_t mPingsInTransit = 0;
    std::uint8_t mLastPingID = 0;
    std::uint32_t mPingDelay = 1000;
    float mPingDelayAveraged = 1000.f;
    std::map<std::uint32_t, std::uint64_t> mPotentialLostPackets;
    std::map<std::uint32_t, std::uint64_t> mRecentlyReceivedReliable;
    std::vector<std::uint32_t> mAcks;
    float mAckCreationTime = 0.f;
    PacketMap mUnackedPackets;
    PacketMap mFinalRetryPackets;
    std::int32_t mUnackedPacketCount = 0;
    std::int32_t mUnackedPacketBytes = 0;
    double mLastPacketInTime = 0.0;
    XeUUID mLocalEndPointID;
    std::int32_t mPacketsOut = 0;
    std::int32_t mPacketsIn = 0;
    std::int32_t mPacketsLost = 0;
    std::int32_t mBytesIn = 0;
    std::int32_t mBytesOut = 0;
    float mLastPeriodLength = -1.f;
    std::int32_t mBytesInLastPeriod = 0;
    std::int32_t mBytesOutLastPeriod = 0;
    std::int32_t mBytesInThisPeriod = 0;
    std::int32_t mBytesOutThisPeriod = 0;
    float mPeakBPSIn = 0.f;
    float mPeakBPSOut = 0.f;
    double mPeriodTime = 0.0;
    // Start of the circuit's life on the message clock.
    double mExistenceStart = 0.0;
    std::int32_t mCurrentResendCount = 0;
    float mHeartbeatInterval;
    float mHeartbeatTimeout;
    XeCircuit* mOwner;
};
