#include "xecircuitdata.h"

#include "xecircuit.h"
#include "xecircuitmessagesystem.h"
#include "xeerror.h"
#include "xeextstat.h"
#include "xemessagestringtable.h"
#include "xepacketring.h"
#include "xerand.h"

#include <algorithm>
#include <sstream>

namespace
{
constexpr std::uint32_t PACKET_ID_MASK = 0xFFFFFF;
// Gaps shorter than this are recorded as presumed-lost packets.
constexpr std::uint32_t MAX_RECORDED_GAP = 16;
// Packets a ping reply may leave outstanding and still clear "blocked".
constexpr std::int32_t MAX_PINGS_WHEN_UNBLOCKING = 2;
constexpr std::int32_t MAX_PINGS_BEFORE_BLOCKED = 3;
constexpr float MIN_PING_MS = 100.f;
constexpr float MAX_PING_MS = 2000.f;
// Backlog of unacknowledged bytes beyond which the throttle no longer
// protects it: due packets go straight to their last try.
constexpr std::int32_t MAX_UNACKED_BYTES = 512000;
constexpr std::int32_t WARN_UNACKED_BYTES = 256000;
constexpr std::uint8_t RESENT_FLAG = 0x20;

bool verboseLog()
{
    const XeCircuitMessageSystem* system = get_circuit_message_system();
    return system != nullptr && system->getVerboseLog();
}

// An elapsed time in microseconds that never wraps below zero.
std::uint64_t usecsSince(std::uint64_t then, std::uint64_t now)
{
    return now > then ? now - then : 0;
}
} // namespace

XeCircuitData::XeCircuitData(const XeHost& host, std::uint32_t first_in_id, float heartbeat_interval,
                             float heartbeat_timeout, XeCircuit* owner)
    : mHost(host), mPacketsInID(first_in_id), mHighestPacketID(first_in_id),
      mHeartbeatInterval(heartbeat_interval), mHeartbeatTimeout(heartbeat_timeout), mOwner(owner)
{
    mLocalEndPointID.generate();
    const double now = getMessageTimeSeconds(true);
    mPingTime = now;
    // Spread the circuits' pings so they do not all fall in one frame.
    mLastPingSendTime = now + heartbeat_interval * rand_unit_float();
    mLastPingReceivedTime = now;
    mNextPingSendTime = mLastPingSendTime + heartbeat_interval * 0.95 +
                        (heartbeat_interval > 0.f ? rand_float(0.1f * heartbeat_interval) : 0.f);
    mPeriodTime = now;
    mExistenceStart = now;
}

XeCircuitData::~XeCircuitData()
{
    XeCircuitMessageSystem* system = get_circuit_message_system();
    if (system)
    {
        system->cleanupConnection(mHost);
    }
    std::ostringstream ids;
    const bool verbose = verboseLog();
    for (PacketMap* map : {&mUnackedPackets, &mFinalRetryPackets})
    {
        PacketMap packets;
        packets.swap(*map);
        for (auto& [id, packet] : packets)
        {
            if (system)
            {
                system->countFailedResend();
            }
            if (verbose)
            {
                ids << id << " ";
            }
            completePacket(*packet, ERR_CIRCUIT_GONE);
        }
    }
    if (verbose && !ids.str().empty())
    {
        XE_INFOS() << "MSG: -> " << mHost << "\tABORTING RELIABLE:\t" << ids.str();
    }
}

double XeCircuitData::getAgeSeconds() const
{
    return getMessageTimeSeconds(true) - mExistenceStart;
}

// ---------------------------------------------------------------------------
// Incoming side

void XeCircuitData::updateHighestPacketID(std::uint32_t id)
{
    const float distance = static_cast<float>(mHighestPacketID) - static_cast<float>(id);
    if (distance > 8388608.f)
    {
        // The counter wrapped.
        mHighestPacketID = id;
    }
    else if (distance >= -8388608.f)
    {
        mHighestPacketID = std::max(mHighestPacketID, id);
    }
}

void XeCircuitData::checkPacketInID(std::uint32_t id, bool received_resent)
{
    updateHighestPacketID(id);
    mLastPacketInTime = getMessageTimeSeconds();
    const bool first = mPacketsIn == 0;
    ++mPacketsIn;

    if (first)
    {
        mPacketsInID = (id + 1) & PACKET_ID_MASK;
        mRecentlyReceivedReliable.clear();
        mWrapID = mPacketsInID;
        return;
    }
    if (id == mPacketsInID)
    {
        mPacketsInID = (id + 1) & PACKET_ID_MASK;
        return;
    }
    if (id < mWrapID)
    {
        return;
    }
    auto lost = mPotentialLostPackets.find(id);
    if (lost != mPotentialLostPackets.end())
    {
        if (verboseLog())
        {
            XE_INFOS() << "MSG: <- " << mHost << "\tRECOVERING LOST:\t" << id;
        }
        mPotentialLostPackets.erase(lost);
        return;
    }
    if (received_resent)
    {
        return;
    }
    recordGap(id);
}

void XeCircuitData::recordGap(std::uint32_t id)
{
    const std::uint32_t expected = mPacketsInID;
    if (expected < id && id - expected < MAX_RECORDED_GAP)
    {
        const std::uint64_t usecs = getMessageTimeUsecs();
        const bool verbose = verboseLog();
        for (std::uint32_t gap = expected; gap < id; ++gap)
        {
            if (verbose)
            {
                XE_INFOS() << "MSG: <- " << mHost << "\tPACKET GAP:\t" << gap;
            }
            mPotentialLostPackets[gap] = usecs;
        }
    }
    else
    {
        XE_INFOS() << "packet_out_of_order - got packet " << id << " expecting " << expected << " from "
                   << mHost;
        if (verboseLog())
        {
            XE_INFOS() << "MSG: <- " << mHost << "\tPACKET GAP:\t" << id << " expected " << expected;
        }
    }
    mPacketsInID = (id + 1) & PACKET_ID_MASK;
}

bool XeCircuitData::queueAck(std::uint32_t id)
{
    if (mAcks.empty() && mOwner)
    {
        mOwner->mSendAckMap[mHost] = this;
    }
    mAcks.push_back(id);
    if (mAckCreationTime == 0.f)
    {
        mAckCreationTime = static_cast<float>(getAgeSeconds());
    }
    return true;
}

void XeCircuitData::removeFrontAcks(std::size_t count)
{
    mAcks.erase(mAcks.begin(), mAcks.begin() + static_cast<std::ptrdiff_t>(std::min(count, mAcks.size())));
}

bool XeCircuitData::isDuplicateResend(std::uint32_t id) const
{
    return mRecentlyReceivedReliable.count(id) != 0;
}

void XeCircuitData::recordReceivedReliable(std::uint32_t id, std::uint64_t usecs)
{
    mRecentlyReceivedReliable[id] = usecs;
}

void XeCircuitData::clearDuplicateList(std::uint32_t oldest_unacked)
{
    if (oldest_unacked < mHighestPacketID)
    {
        mRecentlyReceivedReliable.erase(mRecentlyReceivedReliable.begin(),
                                        mRecentlyReceivedReliable.lower_bound(oldest_unacked));
    }
    // Ids above the highest seen were received before the counter wrapped.
    const std::uint64_t now = getMessageTimeUsecs();
    auto it = mRecentlyReceivedReliable.upper_bound(mHighestPacketID);
    while (it != mRecentlyReceivedReliable.end())
    {
        if (it->first - mHighestPacketID < 100)
        {
            XE_WARNS() << "Probably incorrectly timing out non-wrapped packets!";
        }
        if (static_cast<double>(usecsSince(it->second, now)) * 0.000001 > 60.0)
        {
            XE_INFOS() << "Clearing " << it->first << " from recent list";
            it = mRecentlyReceivedReliable.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------
// Outgoing ids and state

std::uint32_t XeCircuitData::nextPacketOutID()
{
    ++mPacketsOut;
    const std::uint32_t old_id = mPacketsOutID;
    mPacketsOutID = (mPacketsOutID + 1) & PACKET_ID_MASK;
    if (mPacketsOutID < old_id)
    {
        mWrapID = 0;
    }
    return mPacketsOutID;
}

void XeCircuitData::setPacketInID(std::uint32_t id)
{
    id &= PACKET_ID_MASK;
    mPacketsInID = id;
    mWrapID = id;
    mRecentlyReceivedReliable.clear();
}

void XeCircuitData::setAlive(bool alive)
{
    if (alive != mAlive)
    {
        mPacketsOutID = 0;
        mPacketsInID = 0;
        mAlive = alive;
    }
    if (alive)
    {
        mLastPingReceivedTime = getMessageTimeSeconds();
        mPingsInTransit = 0;
        mBlocked = false;
    }
}

void XeCircuitData::addBytesIn(std::int32_t bytes)
{
    mBytesIn += bytes;
    mBytesInThisPeriod += bytes;
}

void XeCircuitData::addBytesOut(std::int32_t bytes)
{
    mBytesOut += bytes;
    mBytesOutThisPeriod += bytes;
}

// ---------------------------------------------------------------------------
// Pings and timeouts

float XeCircuitData::getPingDelayAveraged()
{
    double waiting_ms = 0.0;
    if (mPingsInTransit != 0)
    {
        // Whole heartbeats for the older outstanding pings, plus the time
        // the newest has been waiting.
        waiting_ms = (mPingsInTransit * mHeartbeatInterval - 1.0) * 1000.0 +
                     (getMessageTimeSeconds() - mPingTime) * 1000.0;
    }
    return static_cast<float>(std::min(std::max(static_cast<double>(mPingDelayAveraged), waiting_ms),
                                       static_cast<double>(MAX_PING_MS)));
}

void XeCircuitData::onPingReply(std::uint32_t ping_id)
{
    double now = getMessageTimeSeconds();
    const double dt = now - mPingTime;
    if (dt == 0.0)
    {
        now = getMessageTimeSeconds(true);
    }
    mLastPingReceivedTime = now;

    std::int32_t outstanding =
        static_cast<std::int32_t>(mLastPingID) - static_cast<std::int32_t>(ping_id & 0xFF);
    if (outstanding < 0)
    {
        outstanding += 256;
    }
    // A clock that stepped back gives no negative delay.
    const double delay_ms =
        std::max(0.0, outstanding * static_cast<double>(mHeartbeatInterval) * 1000.0 + dt * 1000.0);
    mPingDelay = static_cast<std::uint32_t>(std::min(delay_ms, 4294967295.0));

    const float averaged = getPingDelayAveraged();
    const float larger = std::max(static_cast<float>(mPingDelay), averaged);
    mPingDelayAveraged = 0.2f * static_cast<float>(mPingDelay) + 0.8f * larger;
    mPingDelayAveraged = std::clamp(mPingDelayAveraged, MIN_PING_MS, MAX_PING_MS);

    mPingsInTransit = outstanding;
    if (mBlocked && outstanding <= MAX_PINGS_WHEN_UNBLOCKING)
    {
        mBlocked = false;
    }
}

bool XeCircuitData::checkCircuitTimeout()
{
    const double dt = getMessageTimeSeconds() - mLastPingReceivedTime;
    if (dt <= mHeartbeatTimeout)
    {
        return true;
    }
    XE_WARNS() << "XeCircuitData::checkCircuitTimeout for " << mHost << " last ping " << dt << "s"
               << " seconds ago.";
    if (mAlive)
    {
        mPacketsOutID = 0;
        mPacketsInID = 0;
        mAlive = false;
    }
    if (mTimeoutCallback)
    {
        XE_WARNS() << "XeCircuitData::checkCircuitTimeout for " << mHost << " calling callback.";
        mTimeoutCallback(mHost, mTimeoutUserData);
    }
    if (mAlive)
    {
        return true;
    }
    XE_WARNS() << "XeCircuitData::checkCircuitTimeout for " << mHost << " still dead, dropping.";
    return false;
}

std::uint32_t XeCircuitData::oldestUnackedID() const
{
    // Ids above the last one sent were sent before the counter wrapped, so
    // they are older than any below it.
    auto first_of = [this](const PacketMap& map, bool& above, bool& any)
    {
        auto it = map.upper_bound(mPacketsOutID);
        above = it != map.end();
        any = !map.empty();
        return above ? it->first : (any ? map.begin()->first : 0u);
    };
    bool unacked_above = false;
    bool unacked_any = false;
    bool final_above = false;
    bool final_any = false;
    const std::uint32_t unacked = first_of(mUnackedPackets, unacked_above, unacked_any);
    const std::uint32_t final_retry = first_of(mFinalRetryPackets, final_above, final_any);

    if (unacked_above != final_above)
    {
        return unacked_above ? unacked : final_retry;
    }
    if (unacked_any && final_any)
    {
        return std::min(unacked, final_retry);
    }
    if (unacked_any)
    {
        return unacked;
    }
    if (final_any)
    {
        return final_retry;
    }
    return mPacketsOutID;
}

void XeCircuitData::ageLostPackets(XeCircuitMessageSystem* message_system)
{
    const double timeout_secs = std::min(5.0, getPingDelayAveraged() * 0.016);
    const std::uint64_t timeout = static_cast<std::uint64_t>(timeout_secs * 1000000.0);
    const std::uint64_t now = getMessageTimeUsecs();
    const bool verbose = verboseLog();
    for (auto it = mPotentialLostPackets.begin(); it != mPotentialLostPackets.end();)
    {
        if (usecsSince(it->second, now) > timeout)
        {
            ++mPacketsLost;
            if (message_system)
            {
                message_system->countLostPacket();
            }
            if (verbose)
            {
                XE_INFOS() << "MSG: <- " << mHost << "\tLOST PACKET:\t" << it->first;
            }
            it = mPotentialLostPackets.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

bool XeCircuitData::updateWatchDogTimers(XeCircuitMessageSystem* message_system)
{
    const double now = getMessageTimeSeconds();
    mLastPingSendTime = now;
    if (!checkCircuitTimeout())
    {
        return false;
    }
    const std::uint32_t oldest = oldestUnackedID();

    mPingTime = now;
    ++mPingsInTransit;
    if (!mBlocked && mPingsInTransit > MAX_PINGS_BEFORE_BLOCKED)
    {
        mBlocked = true;
    }
    ++mLastPingID;
    if (message_system)
    {
        const char* const start_ping_check = xe_intern_message_name("StartPingCheck");
        const char* const ping_id = xe_intern_message_name("PingID");
        const char* const oldest_unacked = xe_intern_message_name("OldestUnacked");
        message_system->newMessageFast(start_ping_check);
        message_system->nextBlockFast(ping_id);
        message_system->addU8Fast(ping_id, mLastPingID);
        message_system->addU32Fast(oldest_unacked, oldest);
        message_system->sendMessage(mHost);
    }
    ageLostPackets(message_system);
    return true;
}

// ---------------------------------------------------------------------------
// Reliable delivery

void XeCircuitData::addReliablePacket(std::int32_t socket, const std::uint8_t* buffer, std::int32_t length,
                                      const XeReliablePacketParams* params)
{
    auto packet = std::make_unique<XeReliablePacket>(socket, buffer, length, params);
    ++mUnackedPacketCount;
    mUnackedPacketBytes += packet->mBufferLength;
    const std::uint32_t id = packet->mPacketID;
    if (params && params->retries != 0)
    {
        mUnackedPackets[id] = std::move(packet);
    }
    else
    {
        mFinalRetryPackets[id] = std::move(packet);
    }
}

void XeCircuitData::completePacket(XeReliablePacket& packet, std::int32_t status)
{
    --mUnackedPacketCount;
    mUnackedPacketBytes -= packet.mBufferLength;
    if (packet.mCallback)
    {
        packet.mCallback(packet.mCallbackData, status);
    }
}

void XeCircuitData::ackReliablePacket(std::uint32_t id)
{
    std::unique_ptr<XeReliablePacket> packet;
    for (PacketMap* map : {&mUnackedPackets, &mFinalRetryPackets})
    {
        auto it = map->find(id);
        if (it != map->end())
        {
            packet = std::move(it->second);
            map->erase(it);
            break;
        }
    }
    if (!packet)
    {
        return;
    }
    if (verboseLog())
    {
        XE_INFOS() << "MSG: <- " << mHost << "\tRELIABLE ACKED:\t" << id;
    }
    completePacket(*packet, packet->mTimeout < 0.f ? ERR_TRANSFER_TIMEOUT : ERR_NONE);
}

void XeCircuitData::resendPacket(XeReliablePacket& packet, double now)
{
    XeCircuitMessageSystem* system = get_circuit_message_system();
    --packet.mRetries;
    ++mCurrentResendCount;
    if (system)
    {
        system->countResentPacket();
    }
    if (verboseLog())
    {
        XE_INFOS() << "MSG: -> " << mHost << "\tRESENDING RELIABLE:\t" << packet.mPacketID;
    }
    if (packet.mBuffer)
    {
        packet.mBuffer[0] |= RESENT_FLAG;
        if (system)
        {
            system->getPacketRing().sendPacket(packet.mSocket,
                                               reinterpret_cast<const char*>(packet.mBuffer.get()),
                                               packet.mBufferLength, packet.mHost);
        }
    }
    mThrottles.charge(XeThrottleGroup::RESEND, static_cast<float>(packet.mBufferLength) * 8.f);
    const double interval = packet.mPingBasedRetry ? std::max(1.0, getPingDelayAveraged() * 0.005)
                                                   : static_cast<double>(packet.mTimeout);
    packet.mExpirationTime = now + interval;
}

std::int32_t XeCircuitData::resendUnackedPackets(double now)
{
    bool throttled = false;
    for (auto it = mUnackedPackets.begin(); it != mUnackedPackets.end();)
    {
        XeReliablePacket& packet = *it->second;
        if (!throttled && mThrottles.isOverBudget(XeThrottleGroup::RESEND, 0.f))
        {
            throttled = true;
        }
        const bool due = now > packet.mExpirationTime;
        if (throttled)
        {
            if (mUnackedPacketBytes <= MAX_UNACKED_BYTES)
            {
                if (mUnackedPacketBytes > WARN_UNACKED_BYTES && mPacketsOut % 1024 == 0)
                {
                    XE_WARNS() << mHost << " has " << mUnackedPacketBytes
                               << " bytes of reliable messages waiting";
                }
                break;
            }
            // Too much is waiting to honour the throttle: due packets get
            // only their last try.
            if (due)
            {
                packet.mRetries = 0;
            }
        }
        else if (due)
        {
            resendPacket(packet, now);
        }
        if (due && packet.mRetries == 0)
        {
            mFinalRetryPackets[it->first] = std::move(it->second);
            it = mUnackedPackets.erase(it);
        }
        else
        {
            ++it;
        }
    }
    abandonFinalRetries(now);
    return mUnackedPacketCount;
}

void XeCircuitData::abandonFinalRetries(double now)
{
    XeCircuitMessageSystem* system = get_circuit_message_system();
    for (auto it = mFinalRetryPackets.begin(); it != mFinalRetryPackets.end();)
    {
        if (now > it->second->mExpirationTime)
        {
            std::unique_ptr<XeReliablePacket> packet = std::move(it->second);
            it = mFinalRetryPackets.erase(it);
            if (system)
            {
                system->countFailedResend();
            }
            if (verboseLog())
            {
                XE_INFOS() << "MSG: -> " << mHost << "\tABORTING RELIABLE:\t" << packet->mPacketID;
            }
            completePacket(*packet, ERR_TRANSFER_TIMEOUT);
        }
        else
        {
            ++it;
        }
    }
}

void XeCircuitData::dumpResendCountAndReset()
{
    if (mCurrentResendCount)
    {
        XE_INFOS() << "Circuit: " << mHost << " resent " << mCurrentResendCount << " packets";
        mCurrentResendCount = 0;
    }
}
