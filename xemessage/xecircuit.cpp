#include "xecircuit.h"

#include "xecircuitmessagesystem.h"
#include "xeerror.h"
#include "xemessagestringtable.h"
#include "xerand.h"

#include <algorithm>
#include <ostream>
#include <sstream>

XeCircuit::XeCircuit(float heartbeat_interval, float heartbeat_timeout)
    : mHeartbeatInterval(heartbeat_interval), mHeartbeatTimeout(heartbeat_timeout)
{
}

XeCircuit::~XeCircuit()
{
    // The circuits report their pending packets as they go; the other
    // containers only point at them.
    mUnackedCircuitMap.clear();
    mSendAckMap.clear();
    mPingSet.clear();
    mLastCircuit = nullptr;
    mCircuitData.clear();
}

XeCircuitData* XeCircuit::addCircuitData(const XeHost& host, std::uint32_t first_in_id)
{
    XE_INFOS() << "XeCircuit::addCircuitData for " << host;
    auto circuit =
        std::make_unique<XeCircuitData>(host, first_in_id, mHeartbeatInterval, mHeartbeatTimeout, this);
    XeCircuitData* added = circuit.get();
    mCircuitData[host] = std::move(circuit);
    mPingSet.insert(added);
    mLastCircuit = added;
    return added;
}

void XeCircuit::removeCircuitData(const XeHost& host)
{
    // The host may belong to the circuit about to go.
    const XeHost gone = host;
    XE_INFOS() << "XeCircuit::removeCircuitData for " << gone;
    mLastCircuit = nullptr;
    auto it = mCircuitData.find(gone);
    if (it != mCircuitData.end())
    {
        std::unique_ptr<XeCircuitData> circuit = std::move(it->second);
        mCircuitData.erase(it);
        if (mPingSet.erase(circuit.get()) == 0)
        {
            XE_WARNS() << "Couldn't find entry for next ping in ping set!";
        }
        mUnackedCircuitMap.erase(gone);
        mSendAckMap.erase(gone);
        circuit.reset();
    }
    mLastCircuit = nullptr;
}

XeCircuitData* XeCircuit::findCircuit(const XeHost& host) const
{
    if (mLastCircuit && mLastCircuit->getHost() == host)
    {
        return mLastCircuit;
    }
    auto it = mCircuitData.find(host);
    if (it == mCircuitData.end())
    {
        return nullptr;
    }
    mLastCircuit = it->second.get();
    return mLastCircuit;
}

bool XeCircuit::isCircuitAlive(const XeHost& host) const
{
    const XeCircuitData* circuit = findCircuit(host);
    return circuit != nullptr && circuit->isAlive();
}

void XeCircuit::reschedulePing(XeCircuitData* circuit, double next_ping_time)
{
    mPingSet.erase(circuit);
    circuit->mNextPingSendTime = next_ping_time;
    mPingSet.insert(circuit);
}

void XeCircuit::rollStatisticsPeriod(XeCircuitData& c)
{
    const double now = getMessageTimeSeconds();
    const double length = now - c.mPeriodTime;
    if (length <= 5.0)
    {
        return;
    }
    c.mPeakBPSIn = std::max(c.mPeakBPSIn, static_cast<float>(c.mBytesInThisPeriod * 8.0 / length));
    c.mPeakBPSOut = std::max(c.mPeakBPSOut, static_cast<float>(c.mBytesOutThisPeriod * 8.0 / length));
    c.mBytesInLastPeriod = c.mBytesInThisPeriod;
    c.mBytesOutLastPeriod = c.mBytesOutThisPeriod;
    c.mBytesInThisPeriod = 0;
    c.mBytesOutThisPeriod = 0;
    c.mLastPeriodLength = static_cast<float>(length);
    c.mPeriodTime = now;
}

void XeCircuit::updateWatchDogTimers(XeCircuitMessageSystem* message_system)
{
    const double now = getMessageTimeSeconds();
    const std::size_t passes = mPingSet.size();
    for (std::size_t i = 0; i < passes && !mPingSet.empty(); ++i)
    {
        XeCircuitData* circuit = *mPingSet.begin();
        if (!circuit->isAlive())
        {
            // Only the message system revives or removes a circuit it took
            // down; until then it is looked at again a heartbeat later.
            reschedulePing(circuit, now + mHeartbeatInterval);
            continue;
        }
        if (now < circuit->mNextPingSendTime)
        {
            break;
        }
        if (!circuit->updateWatchDogTimers(message_system))
        {
            removeCircuitData(circuit->getHost());
            continue;
        }
        reschedulePing(circuit, now + mHeartbeatInterval * 0.95 +
                                    (mHeartbeatInterval > 0.f ? rand_float(0.1f * mHeartbeatInterval) : 0.f));
        circuit->mThrottles.adjustRates();
        rollStatisticsPeriod(*circuit);
    }
}

void XeCircuit::resendUnackedPackets(std::int32_t& unacked_list_length, std::int32_t& unacked_list_size)
{
    const double now = getMessageTimeSeconds();
    unacked_list_length = 0;
    unacked_list_size = 0;
    for (auto& [host, circuit] : mUnackedCircuitMap)
    {
        unacked_list_length += circuit->resendUnackedPackets(now);
        unacked_list_size += circuit->mUnackedPacketBytes;
    }
}

void XeCircuit::sendAcks(float collect_time)
{
    XeCircuitMessageSystem* system = get_circuit_message_system();
    if (!system)
    {
        return;
    }
    const char* const packet_ack = xe_intern_message_name("PacketAck");
    const char* const packets = xe_intern_message_name("Packets");
    const char* const id_name = xe_intern_message_name("ID");

    const double wait = std::clamp(static_cast<double>(collect_time), 0.0, 2.0);
    for (auto it = mSendAckMap.begin(); it != mSendAckMap.end();)
    {
        XeCircuitData* circuit = it->second;
        ++it;
        std::vector<std::uint32_t>& acks = circuit->mAcks;
        const double age = circuit->getAgeSeconds() - circuit->mAckCreationTime;
        if (age <= wait && !acks.empty())
        {
            continue;
        }
        if (!acks.empty())
        {
            std::int32_t in_message = 0;
            for (std::uint32_t id : acks)
            {
                if (in_message == 0)
                {
                    system->newMessageFast(packet_ack);
                }
                system->nextBlockFast(packets);
                system->addU32Fast(id_name, id);
                if (++in_message >= MAX_ACKS_PER_MESSAGE)
                {
                    system->sendMessage(circuit->getHost());
                    in_message = 0;
                }
            }
            if (in_message > 0)
            {
                system->sendMessage(circuit->getHost());
            }
            if (system->getVerboseLog())
            {
                std::ostringstream ids;
                for (std::uint32_t id : acks)
                {
                    ids << id << " ";
                }
                XE_INFOS() << "MSG: -> " << circuit->getHost() << "\tPACKET ACKS:\t" << ids.str();
            }
            acks.clear();
            circuit->mAckCreationTime = 0.f;
        }
        mSendAckMap.erase(circuit->getHost());
    }
}

void XeCircuit::dumpResends()
{
    for (auto& [host, circuit] : mCircuitData)
    {
        circuit->dumpResendCountAndReset();
    }
}

std::ostream& operator<<(std::ostream& s, const XeCircuit& circuit)
{
    s << "Circuit Info:" << std::endl;
    for (const auto& [host, data] : circuit.mCircuitData)
    {
        const XeCircuitData& c = *data;
        s << "Circuit " << c.mHost << " " << c.mRemoteID << " " << (c.mAlive ? "Alive" : "Not Alive") << " "
          << (c.mAllowTimeout ? "Timeout Allowed" : "Timeout Not Allowed") << std::endl;
        s << " Packets Lost: " << c.mPacketsLost << " Measured Ping: " << c.mPingDelay << "ms"
          << " Averaged Ping: " << c.mPingDelayAveraged << "ms" << std::endl;

        const double age = c.getAgeSeconds();
        const auto per_second = [](std::int64_t kbits, double seconds)
        { return seconds > 0.0 ? static_cast<std::int64_t>(static_cast<double>(kbits) / seconds) : 0; };
        s << "Global In/Out " << static_cast<std::int64_t>(age) << " sec"
          << " KBytes: " << c.mBytesIn / 1024 << "/" << c.mBytesOut / 1024
          << " Kbps: " << per_second(static_cast<std::int64_t>(c.mBytesIn) * 8 / 1024, age) << "/"
          << per_second(static_cast<std::int64_t>(c.mBytesOut) * 8 / 1024, age)
          << " Packets: " << c.mPacketsIn << "/" << c.mPacketsOut << std::endl;
        s << "Recent In/Out   " << c.mLastPeriodLength << "s"
          << " KBytes: " << c.mBytesInLastPeriod / 1024 << "/" << c.mBytesOutLastPeriod / 1024 << " Kbps: "
          << per_second(static_cast<std::int64_t>(c.mBytesInLastPeriod) * 8 / 1024, c.mLastPeriodLength)
          << "/"
          << per_second(static_cast<std::int64_t>(c.mBytesOutLastPeriod) * 8 / 1024, c.mLastPeriodLength)
          << " Peak kbps: " << static_cast<std::int64_t>(c.mPeakBPSIn / 1024) << "/"
          << static_cast<std::int64_t>(c.mPeakBPSOut / 1024) << std::endl;
        s << std::endl;
    }
    return s;
}
