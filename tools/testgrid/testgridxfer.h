#pragma once

// The xfer side of the simulator stand-in: a peer of the viewer's xfer
// manager. It can ask the viewer for a file ("RequestXfer") and confirm or
// withhold "ConfirmXferPacket" for what the viewer sends, and it can serve
// files to the viewer: on its own, answering "RequestXfer" with numbered
// "SendXferPacket" messages paced by the viewer's confirmations, or packet by
// packet as a test scripts them (chosen numbers, repeats, gaps, "AbortXfer").
// Everything it sees is recorded for the test to read.

#include "testgridsimulator.h"
#include "xehost.h"
#include "xeuuid.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testgrid
{
struct XferPacketSeen
{
    std::uint64_t id = 0;
    std::uint32_t packet = 0;
    std::string data;
};

struct XferConfirmSeen
{
    std::uint64_t id = 0;
    std::uint32_t packet = 0;
};

struct XferAbortSeen
{
    std::uint64_t id = 0;
    std::int32_t result = 0;
};

struct XferRequestSeen
{
    std::uint64_t id = 0;
    std::string filename;
    std::uint8_t filePath = 0;
    bool deleteOnCompletion = false;
    bool useBigPackets = false;
    XeUUID vfileId;
    std::int16_t vfileType = 0;
};

struct XferPeerOptions
{
    // Confirm each packet the viewer sends.
    bool confirmUploads = true;
    // Answer the viewer's requests from the served files; false leaves them
    // to the test.
    bool serveRequests = true;
    // Answer every request with "AbortXfer" of this result instead (0: off).
    std::int32_t abortRequestsWith = 0;
    // Serve a packet 0 of two bytes, too short for its size prefix.
    bool shortFirstPacket = false;
};

class XferPeer
{
public:
    explicit XferPeer(XferPeerOptions options = {});

    // Adds the handlers of the four xfer messages to the simulator's options
    // (before the simulator is built) ...
    void install(SimulatorOptions& options);
    // ... and gives the peer the running simulator to send through.
    void attach(Simulator* simulator) { mSimulator = simulator; }

    // Files served by name (the request's "Filename") or by cache id.
    void serveFile(const std::string& name, const std::string& bytes);
    void serveAsset(const XeUUID& id, const std::string& bytes);
    void setConfirmUploads(bool confirm);

    // Scripted sends to the viewer; false when the simulator is not running.
    bool requestFile(const XeHost& viewer, std::uint64_t id, const std::string& filename, std::uint8_t file_path,
                     bool delete_on_completion = false, bool use_big_packets = false);
    bool requestAsset(const XeHost& viewer, std::uint64_t id, const XeUUID& asset, std::int16_t type);
    bool sendPacket(const XeHost& viewer, std::uint64_t id, std::uint32_t packet_field, const std::string& data);
    bool sendAbort(const XeHost& viewer, std::uint64_t id, std::int32_t result);
    bool confirm(const XeHost& viewer, std::uint64_t id, std::uint32_t packet);

    // Copies of what was seen so far.
    std::vector<XferPacketSeen> packets() const;
    std::vector<XferConfirmSeen> confirms() const;
    std::vector<XferAbortSeen> aborts() const;
    std::vector<XferRequestSeen> requests() const;
    // Packets seen of one transfer.
    std::vector<XferPacketSeen> packetsOf(std::uint64_t id) const;
    // Files served in full (all packets confirmed).
    std::size_t servedCount() const;

    // The packets a file is cut into: 1000 or 7680 bytes each, the first
    // behind the size prefix, the last flagged.
    static std::vector<std::pair<std::uint32_t, std::string>> cutIntoPackets(const std::string& bytes,
                                                                           bool big_packets);

private:
    struct Serving
    {
        XeHost viewer;
        std::vector<std::pair<std::uint32_t, std::string>> packets;
        std::size_t next = 0;
    };

    void onRequest(XeMessageSystem& msg, const XeHost& sender);
    void onPacket(XeMessageSystem& msg, const XeHost& sender);
    void onConfirm(XeMessageSystem& msg, const XeHost& sender);
    void onAbort(XeMessageSystem& msg, const XeHost& sender);
    static void sendPacketNow(XeMessageSystem& msg, const XeHost& viewer, std::uint64_t id,
                              std::uint32_t packet_field, const std::string& data);
    static void sendAbortNow(XeMessageSystem& msg, const XeHost& viewer, std::uint64_t id, std::int32_t result);
    bool sendScripted(const XeHost& viewer, const ScriptedMessage& message);
    bool sendRequest(const XeHost& viewer, const XferRequestSeen& request);

    XferPeerOptions mOptions;
    Simulator* mSimulator = nullptr;
    mutable std::mutex mMutex;
    std::map<std::string, std::string> mFiles;
    std::map<XeUUID, std::string> mAssets;
    std::map<std::uint64_t, Serving> mServing;
    std::size_t mServed = 0;
    std::vector<XferPacketSeen> mPackets;
    std::vector<XferConfirmSeen> mConfirms;
    std::vector<XferAbortSeen> mAborts;
    std::vector<XferRequestSeen> mRequests;
};
} // namespace testgrid
