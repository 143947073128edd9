#pragma once

// The xfer protocol's manager: one per process. It downloads files the viewer
// asks a simulator for and sends files a simulator asks the viewer for, one
// confirmed packet at a time. It owns every xfer in two lists, routes the four
// xfer messages to them, limits how many run at once per host and in all,
// resends unconfirmed packets, paces its own confirmations through a
// throttle, and ends transfers whose circuit has died. Main thread only.

#include "xeassettype.h"
#include "xehost.h"
#include "xethrottle.h"
#include "xeuuid.h"
#include "xexfer.h"

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <set>
#include <string>

class XeMessageSystem;

class XeHostStatus
{
public:
    XeHostStatus() = default;
    virtual ~XeHostStatus() = default;

    XeHost mHost;
    std::int32_t mNumActive = 0;
    std::int32_t mNumPending = 0;
};

struct XeXferAckInfo
{
    std::uint64_t mID = 0;
    std::int32_t mPacketNum = 0;
    XeHost mRemoteHost;
};

class XeXferManager
{
public:
    using xfer_list_t = std::list<std::unique_ptr<XeXfer>>;

    static constexpr std::int32_t DEFAULT_MAX_OUTGOING_XFERS_PER_CIRCUIT = 10;
    static constexpr std::int32_t DEFAULT_HARD_LIMIT_OUTGOING_XFERS_PER_CIRCUIT = 500;
    static constexpr std::int32_t DEFAULT_MAX_INCOMING_XFERS = 1000;
    static constexpr float DEFAULT_ACK_THROTTLE_BPS = 100000.f;
    // One confirmation is charged as a 1000-byte packet.
    static constexpr float ACK_THROTTLE_BITS = 8000.f;
    static constexpr double ACK_TIMEOUT_SECONDS = 3.0;
    static constexpr std::int32_t MAX_RESENDS = 10;
    static constexpr std::int32_t MAX_CACHE_FILENAME = 50;
    static constexpr std::int32_t MIN_CACHE_FILENAME = 5;

    XeXferManager();
    virtual ~XeXferManager();
    XeXferManager(const XeXferManager&) = delete;
    XeXferManager& operator=(const XeXferManager&) = delete;

    virtual void startPendingDownloads();
    virtual void addToList(std::unique_ptr<XeXfer> xferp, xfer_list_t& list, bool is_priority);
    virtual void init();
    virtual void cleanup();
    virtual XeXfer* findXferByID(std::uint64_t id, xfer_list_t& list);
    virtual void removeXfer(XeXfer* delp, xfer_list_t& list);
    virtual std::int32_t numActiveXfers(const XeHost& host);
    virtual std::int32_t numPendingXfers(const XeHost& host);
    virtual void changeNumActiveXfers(const XeHost& host, std::int32_t delta);
    virtual void setMaxOutgoingXfersPerCircuit(std::int32_t max_num);
    virtual void setHardLimitOutgoingXfersPerCircuit(std::int32_t max_num);
    virtual void setMaxIncomingXfers(std::int32_t max_num);
    virtual void updateHostStatus();
    virtual void printHostStatus();
    virtual void registerCallbacks(XeMessageSystem* mesgsys);
    virtual std::uint64_t getNextID();
    virtual std::int32_t encodePacketNum(std::int32_t packet_num, bool is_eof);
    virtual std::int32_t decodePacketNum(std::int32_t packet_num);
    virtual bool isLastPacket(std::int32_t packet_num);

    // The transfer id, or 0 when the xfer could not be made.
    virtual std::uint64_t requestFile(const std::string& local_filename, const std::string& remote_filename,
                                      std::int32_t remote_path, const XeHost& remote_host,
                                      bool delete_remote_on_completion, XeXferCallback callback, void* user_data,
                                      bool is_priority = false, bool use_big_packets = false);
    virtual void requestVFile(const XeUUID& local_id, const XeUUID& remote_id, XeAssetType::EType type,
                              const XeHost& remote_host, XeXferCallback callback, void* user_data,
                              bool is_priority = false);

    virtual void expectFileForTransfer(const std::string& filename);
    virtual bool validateFileForTransfer(const std::string& filename);
    virtual void expectFileForRequest(const std::string& filename);
    virtual bool validateFileForRequest(const std::string& filename);

    virtual void processReceiveData(XeMessageSystem* mesgsys, void** user_data);
    virtual void sendConfirmPacket(XeMessageSystem* mesgsys, std::uint64_t id, std::int32_t packetnum,
                                   const XeHost& remote_host);
    virtual void processFileRequest(XeMessageSystem* mesgsys, void** user_data);
    virtual void processConfirmation(XeMessageSystem* mesgsys, void** user_data);
    virtual void retransmitUnackedPackets();
    virtual void processAbort(XeMessageSystem* mesgsys, void** user_data);
    virtual bool isHostFlooded(const XeHost& host);

    void setUseAckThrottling(bool use);
    void setAckThrottleBPS(float bps);
    void abortRequestById(std::uint64_t xfer_id, std::int32_t result_code);
    XeHostStatus* findHostStatus(const XeHost& host);

    // Read access for the status report, the tests and callers that watch.
    std::int32_t getMaxOutgoingXfersPerCircuit() const { return mMaxOutgoingXfersPerCircuit; }
    std::int32_t getHardLimitOutgoingXfersPerCircuit() const { return mHardLimitOutgoingXfersPerCircuit; }
    std::int32_t getMaxIncomingXfers() const { return mMaxIncomingXfers; }
    bool getUseAckThrottling() const { return mUseAckThrottling; }
    const XeThrottle& getAckThrottle() const { return mAckThrottle; }
    std::size_t getAckQueueSize() const { return mXferAckQueue.size(); }
    xfer_list_t& getSendList() { return mSendList; }
    xfer_list_t& getReceiveList() { return mReceiveList; }

    // Whether a name is a cache file a peer may ask for: 5 to 50 characters,
    // letters, digits, "_" and "-" before a closing ".tmp".
    static bool isLegalCacheFilename(const std::string& name);

protected:
    std::int32_t mMaxOutgoingXfersPerCircuit = DEFAULT_MAX_OUTGOING_XFERS_PER_CIRCUIT;
    std::int32_t mHardLimitOutgoingXfersPerCircuit = DEFAULT_HARD_LIMIT_OUTGOING_XFERS_PER_CIRCUIT;
    std::int32_t mMaxIncomingXfers = DEFAULT_MAX_INCOMING_XFERS;
    bool mUseAckThrottling = false;
    std::deque<XeXferAckInfo> mXferAckQueue;
    XeThrottle mAckThrottle;
    xfer_list_t mSendList;
    xfer_list_t mReceiveList;
    std::list<std::unique_ptr<XeHostStatus>> mOutgoingHosts;
    std::set<std::string> mExpectedTransfers;
    std::set<std::string> mExpectedRequests;

private:
    // Ends a download that failed before or during its data: the requester
    // hears the result through processEOF, and the xfer is deleted.
    void finishFailedDownload(XeXfer* xferp, std::int32_t result);
    // Reads and checks the file named by a "RequestXfer"; the local name to
    // send, or empty when the request is refused.
    std::string checkFileRequest(const std::string& filename, std::uint8_t path_code);
    void startSendByHostStatus(XeXfer* xferp, std::uint64_t id, XeMessageSystem* mesgsys);
};

// The process-wide manager; null before start_xfer_manager and after
// cleanup_xfer_manager.
extern XeXferManager* gXferManager;

// Creates the global manager and hooks its periodic pass into the message
// system's acknowledgement processing; cleanup_xfer_manager undoes both.
void start_xfer_manager();
void cleanup_xfer_manager();
// The start-up set-up of the viewer: three downloads at a time, and the
// confirmation throttle on at the given rate when it is above 1 (the
// setting "XferThrottle").
void configure_xfer_manager_for_viewer(float xfer_throttle_bps);
