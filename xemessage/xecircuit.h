#pragma once

// The set of all circuits, one per remote host: creation and removal,
// look-up with a one-entry cache, the ping set ordered by next ping time,
// and the three per-frame passes of reliable delivery that the message
// system runs in this order: watchdog, resend, acknowledgements.

#include "xecircuitdata.h"
#include "xehost.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>

class XeCircuitMessageSystem;

class XeCircuit
{
public:
    using CircuitMap = std::map<XeHost, XeCircuitData*>;

    // Acknowledgement ids one "PacketAck" message carries at most.
    static constexpr std::int32_t MAX_ACKS_PER_MESSAGE = 251;

    XeCircuit(float heartbeat_interval, float heartbeat_timeout);
    ~XeCircuit();
    XeCircuit(const XeCircuit&) = delete;
    XeCircuit& operator=(const XeCircuit&) = delete;

    // Callers add a circuit only after findCircuit found none.
    XeCircuitData* addCircuitData(const XeHost& host, std::uint32_t first_in_id);
    void removeCircuitData(const XeHost& host);
    XeCircuitData* findCircuit(const XeHost& host) const;
    bool isCircuitAlive(const XeHost& host) const;

    // Pings the circuits that are due, drops those that timed out and
    // stayed dead, and rolls the statistics periods.
    void updateWatchDogTimers(XeCircuitMessageSystem* message_system);
    // Resends for every circuit with unacknowledged packets; the sums of
    // the packets and bytes still waiting.
    void resendUnackedPackets(std::int32_t& unacked_list_length, std::int32_t& unacked_list_size);
    // Sends the acknowledgements that have waited longer than the collect
    // time (clamped to 0 to 2 seconds).
    void sendAcks(float collect_time);
    void dumpResends();

    // Circuits with reliable packets awaiting acknowledgement; the message
    // system adds a circuit when it sends one while the circuit's count is
    // 0 and removes it when acknowledgements bring the count back to 0.
    CircuitMap& getUnackedCircuitMap() { return mUnackedCircuitMap; }
    const CircuitMap& getSendAckMap() const { return mSendAckMap; }
    std::size_t getPingSetSize() const { return mPingSet.size(); }

    friend std::ostream& operator<<(std::ostream& s, const XeCircuit& circuit);

private:
    friend class XeCircuitData;

    // Earliest next ping first; equal times by address, higher first.
    struct PingOrder
    {
        bool operator()(const XeCircuitData* a, const XeCircuitData* b) const
        {
            if (a->mNextPingSendTime != b->mNextPingSendTime)
            {
                return a->mNextPingSendTime < b->mNextPingSendTime;
            }
            return std::greater<const XeCircuitData*>()(a, b);
        }
    };

    // Moves a circuit's place in the ping set to a new next ping time.
    void reschedulePing(XeCircuitData* circuit, double next_ping_time);
    // Closes the running statistics period when it is over 5 seconds long.
    static void rollStatisticsPeriod(XeCircuitData& circuit);

    CircuitMap mUnackedCircuitMap;
    CircuitMap mSendAckMap;
    std::map<XeHost, std::unique_ptr<XeCircuitData>> mCircuitData;
    std::set<XeCircuitData*, PingOrder> mPingSet;
    mutable XeCircuitData* mLastCircuit = nullptr;
    float mHeartbeatInterval;
    float mHeartbeatTimeout;
};
