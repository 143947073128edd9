#pragma once

// The transfer system: one blob of data moves from a source on one host to a
// target on another as a stream of numbered "TransferPacket" messages over
// the circuits of the message system. Transfers are grouped per remote host
// into a connection and per connection into channels by channel type; a
// source channel sends its transfers strictly by priority within the
// circuit's "Asset" throttle budget, a target channel holds packets that
// arrive early or out of order and delivers them in sequence.
//
// Everything runs on the main thread: handlers from the message system's
// dispatch, the sending loop from its per-frame upkeep. Sending can run
// completion callbacks that delete sources, so the loop re-checks what it
// holds after every send.

#include "xehost.h"
#include "xeuuid.h"

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class XeDataPacker;
class XeMessageSystem;
struct XeTransferManagerHooks;
struct XeFrameUpkeepHooks;

enum XeTransferStatus : std::int32_t
{
    TS_OK = 0,
    TS_DONE = 1,
    TS_SKIP = 2,
    TS_ABORT = 3,
    TS_ERROR = -1,
    TS_NOT_FOUND = -2,
    TS_NO_PERMISSION = -3
};

enum XeTransferChannelType : std::int32_t
{
    TCH_ASSET = 2,
    // Channel types 0 up to this one (exclusive) are counted.
    TCH_COUNTED = 3
};

enum XeTransferSourceType : std::int32_t
{
    TSRC_ASSET = 2,
    TSRC_INV_ITEM = 3,
    TSRC_ESTATE = 4
};

enum XeTransferTargetType : std::int32_t
{
    TTGT_FILE = 1,
    TTGT_VFILE = 2
};

class XeTransferSourceChannel;
class XeTransferTargetChannel;

// The parameter block a source kind packs into "Params".
class XeTransferSourceParams
{
public:
    explicit XeTransferSourceParams(std::int32_t type) : mType(type) {}
    virtual ~XeTransferSourceParams() = default;
    virtual void packParams(XeDataPacker& dp) const = 0;
    virtual bool readParams(XeDataPacker& dp) = 0;
    std::int32_t getType() const { return mType; }

protected:
    std::int32_t mType;
};

// A plain record whose first field tells which target it is for; the
// concrete records add their own fields.
struct XeTransferTargetParamsBase
{
    explicit XeTransferTargetParamsBase(std::int32_t type) : mType(type) {}
    std::int32_t getType() const { return mType; }
    std::int32_t mType;
};

// A packet held until its turn.
struct XeTransferPacket
{
    XeTransferPacket(std::int32_t packet_id, std::int32_t status, const std::uint8_t* data,
                     std::int32_t size);
    virtual ~XeTransferPacket() = default;

    std::int32_t mPacketID;
    std::int32_t mStatus;
    std::vector<std::uint8_t> mData;
    std::int32_t mSize;
};

class XeTransferSource
{
public:
    // Largest data part of one packet this side sends.
    static constexpr std::int32_t MAX_PACKET_DATA = 1000;

    XeTransferSource(std::int32_t source_type, const XeUUID& transfer_id, float priority);
    virtual ~XeTransferSource() = default;

    virtual void initTransfer() = 0;
    virtual XeTransferStatus dataCallback(std::int32_t packet_id, std::int32_t max_bytes,
                                          std::uint8_t** data_handle, std::int32_t& returned_bytes,
                                          bool& delete_returned) = 0;
    // Called once before the source is destroyed (not for bad parameters).
    virtual void completionCallback(XeTransferStatus status) = 0;
    virtual void packParams(XeDataPacker& dp) const = 0;
    virtual bool readParams(XeDataPacker& dp) = 0;
    virtual std::int32_t nextPacketNumber() const { return mLastPacketID + 1; }
    virtual void setLastPacketNumber(std::int32_t packet_id) { mLastPacketID = packet_id; }
    // Tells the peer and completes with TS_ABORT; the caller destroys it.
    virtual void abortTransfer();

    // Sends "TransferInfo"; any status but TS_OK completes and deletes the
    // source.
    void sendStatusInfo(XeTransferStatus status);

    static std::unique_ptr<XeTransferSource> createSource(std::int32_t source_type, const XeUUID& id,
                                                          float priority);

    std::int32_t getType() const { return mType; }
    const XeUUID& getID() const { return mID; }
    float getPriority() const { return mPriority; }
    std::int32_t getSize() const { return mSize; }
    XeTransferSourceChannel* getChannel() const { return mChannelp; }
    void setChannel(XeTransferSourceChannel* channel) { mChannelp = channel; }

protected:
    std::int32_t mType;
    XeUUID mID;
    XeTransferSourceChannel* mChannelp = nullptr;
    float mPriority;
    std::int32_t mSize = 0;
    std::int32_t mLastPacketID = -1;
};

class XeTransferTarget
{
public:
    using PacketMap = std::map<std::int32_t, std::unique_ptr<XeTransferPacket>>;

    XeTransferTarget(std::int32_t target_type, const XeUUID& transfer_id, std::int32_t source_type);
    virtual ~XeTransferTarget() = default;

    virtual bool readParams(XeDataPacker& dp) = 0;
    virtual void applyParams(XeTransferTargetParamsBase& params) = 0;
    virtual XeTransferStatus dataCallback(std::int32_t packet_id, const std::uint8_t* data,
                                          std::int32_t size) = 0;
    virtual void completionCallback(XeTransferStatus status) = 0;
    virtual std::int32_t nextPacketNumber() const { return mLastPacketID + 1; }
    virtual void setLastPacketNumber(std::int32_t packet_id) { mLastPacketID = packet_id; }

    // Tells the peer and completes with TS_ABORT; the caller destroys it.
    void abortTransfer();

    static std::unique_ptr<XeTransferTarget> createTarget(std::int32_t target_type, const XeUUID& id,
                                                          std::int32_t source_type);

    std::int32_t getType() const { return mType; }
    std::int32_t getSourceType() const { return mSourceType; }
    const XeUUID& getID() const { return mID; }
    bool gotInfo() const { return mGotInfo; }
    std::int32_t getSize() const { return mSize; }
    XeTransferTargetChannel* getChannel() const { return mChannelp; }
    void setChannel(XeTransferTargetChannel* channel) { mChannelp = channel; }
    std::size_t heldPacketCount() const { return mDelayedPacketMap.size(); }

protected:
    friend class XeTransferManager;

    std::int32_t mType;
    std::int32_t mSourceType;
    XeUUID mID;
    XeTransferTargetChannel* mChannelp = nullptr;
    bool mGotInfo = false;
    std::int32_t mSize = 0;
    std::int32_t mLastPacketID = -1;
    PacketMap mDelayedPacketMap;
};

class XeTransferSourceChannel
{
public:
    using SourceList = std::list<std::unique_ptr<XeTransferSource>>;
    // The "Asset" category of the circuit's throttle group.
    static constexpr std::int32_t THROTTLE_CATEGORY = 6;

    XeTransferSourceChannel(std::int32_t channel_type, const XeHost& host);
    // Aborts every source, then destroys it.
    virtual ~XeTransferSourceChannel();
    XeTransferSourceChannel(const XeTransferSourceChannel&) = delete;
    XeTransferSourceChannel& operator=(const XeTransferSourceChannel&) = delete;

    void insertSource(std::unique_ptr<XeTransferSource> source);
    XeTransferSource* findSource(const XeUUID& transfer_id) const;
    void deleteTransfer(XeTransferSource* source);
    void updateTransfers();

    std::int32_t getChannelType() const { return mChannelType; }
    const XeHost& getHost() const { return mHost; }
    const SourceList& getSources() const { return mTransferSources; }

private:
    // True when the source's packet was the last of this pass.
    bool sendPacket(XeTransferSource* source, std::int32_t packet_id, XeTransferStatus status,
                    const std::uint8_t* data, std::int32_t size);

    std::int32_t mChannelType;
    XeHost mHost;
    SourceList mTransferSources;
};

class XeTransferTargetChannel
{
public:
    using TargetList = std::list<std::unique_ptr<XeTransferTarget>>;

    XeTransferTargetChannel(std::int32_t channel_type, const XeHost& host);
    // Aborts every target, then destroys it.
    virtual ~XeTransferTargetChannel();
    XeTransferTargetChannel(const XeTransferTargetChannel&) = delete;
    XeTransferTargetChannel& operator=(const XeTransferTargetChannel&) = delete;

    void requestTransfer(const XeTransferSourceParams& source_params,
                         XeTransferTargetParamsBase& target_params, float priority);
    XeTransferTarget* findTarget(const XeUUID& transfer_id) const;
    void deleteTransfer(XeTransferTarget* target);

    std::int32_t getChannelType() const { return mChannelType; }
    const XeHost& getHost() const { return mHost; }
    const TargetList& getTargets() const { return mTransferTargets; }

private:
    std::int32_t mChannelType;
    XeHost mHost;
    TargetList mTransferTargets;
};

class XeTransferConnection
{
public:
    explicit XeTransferConnection(const XeHost& host) : mHost(host) {}
    // Source channels first, then target channels.
    virtual ~XeTransferConnection();
    XeTransferConnection(const XeTransferConnection&) = delete;
    XeTransferConnection& operator=(const XeTransferConnection&) = delete;

    const XeHost& getHost() const { return mHost; }

private:
    friend class XeTransferManager;

    XeHost mHost;
    std::list<std::unique_ptr<XeTransferSourceChannel>> mTransferSourceChannels;
    std::list<std::unique_ptr<XeTransferTargetChannel>> mTransferTargetChannels;
};

class XeTransferManager
{
public:
    // Largest "Params" accepted or sent, and largest received "Data".
    static constexpr std::int32_t MAX_PARAMS_SIZE = 1024;
    static constexpr std::int32_t MAX_DATA_SIZE = 2048;
    // Packets a target holds before the next early one aborts it.
    static constexpr std::size_t MAX_HELD_PACKETS = 100;

    XeTransferManager() = default;
    ~XeTransferManager();
    XeTransferManager(const XeTransferManager&) = delete;
    XeTransferManager& operator=(const XeTransferManager&) = delete;

    // Registers the four handlers on the message system (the global one when
    // none is given) and sends through it from then on.
    void init(XeMessageSystem* msg = nullptr);
    void shutdown();
    bool isValid() const { return mValid; }

    void dropConnection(const XeHost& host);
    XeTransferConnection& connectionFor(const XeHost& host);
    XeTransferSourceChannel* sourceChannelFor(const XeHost& host, std::int32_t channel_type);
    XeTransferTargetChannel* targetChannelFor(const XeHost& host, std::int32_t channel_type);
    XeTransferSource* findSource(const XeUUID& transfer_id) const;
    void pumpTransfers();

    static void processTransferRequest(XeMessageSystem* msg, void** user_data);
    static void processTransferInfo(XeMessageSystem* msg, void** user_data);
    static void processTransferPacket(XeMessageSystem* msg, void** user_data);
    static void processTransferAbort(XeMessageSystem* msg, void** user_data);
    static void reliablePacketCallback(void* user_data, std::int32_t result);

    // Counters of channel types 0 to 2; other types are not counted.
    std::int32_t getTransferBitsIn(std::int32_t channel_type) const;
    std::int32_t getTransferBitsOut(std::int32_t channel_type) const;
    void resetTransferBitsIn(std::int32_t channel_type);
    void resetTransferBitsOut(std::int32_t channel_type);
    void addTransferBitsIn(std::int32_t channel_type, std::int32_t bits);
    void addTransferBitsOut(std::int32_t channel_type, std::int32_t bits);

    XeMessageSystem* getMessageSystem() const { return mMessageSystem; }
    // Whether the caller runs on the thread that initialised the manager.
    bool onOwnThread() const { return std::this_thread::get_id() == mThread; }
    std::size_t connectionCount() const { return mTransferConnections.size(); }

    // The message system's hooks that reach this manager: start-up,
    // teardown, circuit teardown, asset-storage transfers, per-frame pump.
    static XeTransferManagerHooks makeHooks();
    // The per-frame upkeep step.
    static void pumpFromUpkeep();

private:
    void deliverInOrder(XeTransferTarget* target, std::int32_t packet_id, std::int32_t status,
                        std::vector<std::uint8_t> data, std::int32_t size);

    bool mValid = false;
    XeMessageSystem* mMessageSystem = nullptr;
    std::thread::id mThread;
    std::array<std::int32_t, TCH_COUNTED> mTransferBitsIn{};
    std::array<std::int32_t, TCH_COUNTED> mTransferBitsOut{};
    std::map<XeHost, std::unique_ptr<XeTransferConnection>> mTransferConnections;
};

extern XeTransferManager gTransferManager;
