#pragma once

// The message system: the one object through which the viewer speaks the UDP
// message protocol. It owns the templates loaded from the template file, the
// handler bound to each message name, the circuits, the UDP socket with its
// packet ring, and the builders and readers of both message forms.
//
// It serves the circuits (XeCircuitMessageSystem), the template reader
// (XeTemplateMessageReader::CoreLink) and the message configuration's bans
// (XeMessageConfig::setMessageBansSetter), installing itself in each while
// it exists. The transfer manager is reached through its hooks, which start
// out pointing at gTransferManager (set_transfer_manager_hooks() replaces
// them).

#include "xecircuit.h"
#include "xehttpnode.h"
#include "xecircuitmessagesystem.h"
#include "xehost.h"
#include "xemessagetemplate.h"
#include "xepacketring.h"
#include "xepounceable.h"
#include "xesd.h"
#include "xetimer.h"
#include "xeuuid.h"

#include <boost/fiber/mutex.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>

struct XeAssetTransferRequest;
class XeMessageBuilder;
class XeMessageCheckLock;
class XeMessageReader;
class XePumpIO;
class XeSDMessageBuilder;
class XeSDMessageReader;
class XeTemplateMessageBuilder;
class XeTemplateMessageReader;
class XeQuaternion;
class XeVector3;
class XeVector3d;
class XeVector4;

// Told of each accepted "UseCircuitCode" with its sender and agent id.
class XeCircuitCodeResponder
{
public:
    virtual ~XeCircuitCodeResponder() = default;
    virtual void resolveAgentId(const XeHost& host, const XeUUID& agent_id) = 0;
};

// One received message of the current receive-count period.
struct XeReceiveCountEntry
{
    std::uint32_t mMessageNum = 0;
    // The size the template reader recorded: the expanded packet without
    // appended acknowledgements.
    std::uint32_t mMessageSize = 0;
    // Refused for its circuit, or a trusted-only message over an untrusted one.
    bool mInvalid = false;
};

// A message in its structured form waiting to be sent under its name.
struct XeOutboundMessage
{
    std::string mName;
    XeSD mBody;
};

class XeMessageSenderInterface
{
public:
    virtual ~XeMessageSenderInterface() = default;
    virtual std::int32_t sendMessage(const XeHost& host, std::shared_ptr<XeOutboundMessage> message) = 0;
};

// The parameters of one reliable send, as the circuit keeps them.
using XeReliableSendParams = XeReliablePacketParams;

// Results handed to the callback of a reliable send.
constexpr std::int32_t SEND_RESULT_OK = 0;
constexpr std::int32_t SEND_RESULT_TIMEOUT = -23016;

// What the message system asks of the transfer manager; parts left empty do
// nothing, which is how it runs until a transfer manager installs itself.
struct XeTransferManagerHooks
{
    std::function<void()> init;
    std::function<void()> cleanup;
    std::function<void(const XeHost&)> cleanupConnection;
    // Starts the transfer of an estate or inventory-item asset into the
    // disk cache; the transfer owns the request and completes it once.
    std::function<void(std::unique_ptr<XeAssetTransferRequest>)> requestAssetTransfer;
};
void set_transfer_manager_hooks(XeTransferManagerHooks hooks);
const XeTransferManagerHooks& get_transfer_manager_hooks();

// The per-frame steps of the transfer, xfer and asset services that the
// message system's upkeep runs first; parts left empty do nothing.
struct XeFrameUpkeepHooks
{
    std::function<void()> updateTransfers;
    std::function<void()> retransmitXfers;
    std::function<void()> checkAssetTimeouts;
};
void set_frame_upkeep_hooks(XeFrameUpkeepHooks hooks);
const XeFrameUpkeepHooks& get_frame_upkeep_hooks();

// Datagram header: flags byte, then the packet id, the extra-header length
// and the message number.
constexpr std::uint8_t FLAG_ZEROCODED = 0x80;
constexpr std::uint8_t FLAG_RELIABLE = 0x40;
constexpr std::uint8_t FLAG_RESENT = 0x20;
constexpr std::uint8_t FLAG_ACKS = 0x10;
constexpr std::int32_t PACKET_HEADER_SIZE = 6;
constexpr std::int32_t MIN_VALID_PACKET_SIZE = 7;
constexpr std::int32_t MAX_PACKET_BUFFER = 8192;
constexpr std::int32_t PACKET_ID_SIZE = 4;

// Message exception kinds, raised through callExceptionFunc.
using EXC_KIND = std::int32_t;
constexpr EXC_KIND EXC_PACKET_TOO_SHORT = 1;   // a datagram of 1 to 6 bytes
constexpr EXC_KIND EXC_RAN_OFF_PACKET_END = 2; // a field read past the packet's end
constexpr EXC_KIND EXC_WROTE_PAST_BUFFER = 3;  // zero-code expansion overflow

class XeMessageSystem : public XeMessageSenderInterface, public XeCircuitMessageSystem
{
public:
    using msg_exception_callback = void (*)(XeMessageSystem*, void*, std::int32_t);

    static constexpr std::int32_t MAX_BUFFER_SIZE = 8192;
    static constexpr std::int32_t MAX_RECEIVE_COUNT_ENTRIES = 1024;
    // Seconds of one trust-digest window; both ends of a trusted circuit
    // use the same value.
    static constexpr std::int32_t TRUST_TIME_WINDOW = 3;
    // Joins the parts a window digest is made of; the same at both ends.
    static constexpr char DIGEST_SEPARATOR = ':';
    // Size of a window digest buffer: 32 hexadecimal characters and a zero.
    static constexpr std::int32_t WINDOW_DIGEST_SIZE = 33;
    // Seconds since 1970; the digest windows are read from it.
    using WallClock = std::function<std::uint32_t()>;

    XeMessageSystem(const std::string& filename, std::uint32_t port, std::int32_t version_major,
                    std::int32_t version_minor, std::int32_t version_patch, bool failure_is_fatal,
                    float circuit_heartbeat_interval, float circuit_timeout);
    ~XeMessageSystem() override;
    XeMessageSystem(const XeMessageSystem&) = delete;
    XeMessageSystem& operator=(const XeMessageSystem&) = delete;

    // A structured message posted to the host's untrusted-simulator
    // capability: 1 when the post was launched, 0 for an invalid host.
    std::int32_t sendMessage(const XeHost& host, std::shared_ptr<XeOutboundMessage> message) override;
    std::int32_t sendMessage(const XeHost& host, const char* name, const XeSD& body);
    // The message being built, sent reliably: 3 retries and a ping-based
    // timeout without callback, or the given parameters. A ping-based send
    // derives its timeout from the circuit's ping and ignores the one given.
    std::int32_t sendReliable(const XeHost& host);
    std::int32_t sendReliable(const XeHost& host, std::int32_t retries, bool ping_based_timeout, float timeout,
                              XeReliableCallback callback, void* callback_data);
    // The coroutine body of a structured send; the completion callback gets
    // SEND_RESULT_OK or SEND_RESULT_TIMEOUT and may be empty.
    static void sendUntrustedSimulatorMessageCoro(std::string url, std::string message_name, XeSD body,
                                                  std::function<void(std::int32_t)> callback);
    bool isReliableSendPending() const { return mReliableSend; }
    const XeReliableSendParams& getReliableParams() const { return mReliableParams; }

    void loadTemplateFile(const std::string& filename, bool failure_is_fatal);
    // Takes ownership of the template; a name already used is fatal.
    void addTemplate(XeMessageTemplate* templatep);

    // Binds the handler of an interned message name; an unknown name is fatal.
    void setHandlerFuncFast(const char* name, XeMessageHandlerFunc handler, void* user_data = nullptr);
    // Runs the handler of a message that arrived in structured form; false
    // when the name is unknown, banned for the source or has no handler.
    bool callHandler(const char* name, bool trusted_source, XeMessageSystem* msgsystem);

    void banUdpMessage(const std::string& name);
    void setMessageBans(const XeSD& trusted, const XeSD& untrusted);

    void setExceptionFunc(EXC_KIND exception, msg_exception_callback func, void* data = nullptr);
    bool callExceptionFunc(EXC_KIND exception);

    bool addCircuitCode(std::uint32_t code, const XeUUID& session_id);
    void disableCircuit(const XeHost& host);
    void openCircuit(const XeHost& host, bool trusted);
    std::uint32_t ownCircuitCode() const { return mOwnCircuitCode; }
    void setOwnCircuitCode(std::uint32_t code) { mOwnCircuitCode = code; }
    void setMaxReceiveCountTime(float max_time) { mMaxReceiveCountTime = max_time; }

    // Message log switch.
    void startLogging();
    void stopLogging();
    bool isLogging() const { return mVerboseLog; }
    // Logs the datagram last received as hexadecimal lines, after mangled data.
    void dumpPacketToLog();
    // The traffic statistics since construction, as a table of lines.
    void writeLogSummary(std::ostream& out);

    // "UseCircuitCode": binds the code to the sender and opens an untrusted
    // circuit; the user data is an optional XeCircuitCodeResponder.
    static void processUseCircuitCode(XeMessageSystem* msg, void** user_data);
    // "Error": logged as one warning.
    static void processError(XeMessageSystem* msg, void** user_data);
    // "OpenCircuit": an untrusted circuit to the host the message names.
    static void processOpenCircuit(XeMessageSystem* msg, void** user_data);

    // Reads datagrams until one valid message was handled (true) or none
    // is left (false).
    bool checkMessages();
    // checkMessages, and when it handled nothing one run of the pump; true
    // when a message was handled meanwhile.
    static bool checkMessagesAndPump(XeMessageCheckLock& lock, XePumpIO* pump);
    // Per-frame upkeep: watchdogs, resends, acks, queued trust denials,
    // receive-count periods and the resend dump.
    static void processAcks(XeMessageCheckLock& lock, float collect_time = 0.f);
    // Undoes the zero-coding of the packet at *data of *size bytes; on
    // return *data and *size describe the expanded packet. Returns the
    // size before expansion, or 0 when the packet was not coded.
    std::int32_t zeroCodeExpand(std::uint8_t** data, std::int32_t* size);
    void resetReceiveState();
    std::int32_t drainSocketIntoRing();
    static double messageTimeSeconds(bool refresh = false);
    static std::uint64_t messageTimeMicroseconds(bool refresh = false);
    // Ends a receive-count period: turns its entries into per-template
    // counts and logs them.
    void dumpReceiveCounts();
    // Sends DenyTrustedCircuit with this end's id to a host with a circuit.
    void reallySendDenyTrustedCircuit(const XeHost& host);

    // Trust digests: the MD5 of the shared secret, the window number and the
    // two end-point ids, as 32 lower-case hexadecimal characters and a zero
    // in a WINDOW_DIGEST_SIZE buffer.
    bool makeWindowDigest(char* digest, std::uint32_t window, const XeUUID& id1, const XeUUID& id2) const;
    // The digest of the current window; false for a window length of 0.
    bool generateDigestForWindowAndUUIDs(char* digest, std::int32_t window, const XeUUID& id1,
                                         const XeUUID& id2) const;
    // Whether their digest (32 characters) is that of the current, the
    // previous or the next window.
    bool isMatchingDigestForWindowAndUUIDs(const char* digest, std::int32_t window, const XeUUID& id1,
                                           const XeUUID& id2) const;
    // Offers trust to the host; nothing without a shared secret or ids.
    void sendCreateTrustedCircuit(const XeHost& host, const XeUUID& local_id, const XeUUID& remote_id);
    // Replaces the clock the digest windows are read from (null: the system clock).
    void setWallClock(WallClock clock);
    void setRejectOffCircuit(bool reject) { mRejectOffCircuit = reject; }
    void setMaxReceiveCountEntries(std::int32_t entries) { mMaxReceiveCountEntries = entries; }
    const std::set<XeHost>& getPendingTrustDenials() const { return mPendingTrustDenials; }
    std::int32_t getReceiveCountEntries() const { return mReceiveCountEntries; }
    std::uint32_t getIncomingPacketId() const { return mIncomingPacketId; }
    std::int32_t getZeroCodedSize() const { return mZeroCodedSize; }
    std::int32_t getReceiveSize() const { return mReceiveSize; }
    const XeHost& getLastReceivingInterface() const { return mLastReceivingInterface; }
    std::uint32_t getReceiveCountDumps() const { return mReceiveCountDumps; }
    // The length of the receive-count period just ended; the upkeep measures it.
    float getReceiveCountElapsed() const { return mReceiveCountElapsed; }
    void setReceiveCountElapsed(float seconds) { mReceiveCountElapsed = seconds; }

    // Structured messages: routes the message {"sender", "body"} through the
    // service-node tree at "/message/<name>" to its handler. The two-argument
    // form answers into a response of its own.
    static void dispatch(const std::string& msg_name, const XeSD& message, XeHTTPNode::ResponsePtr response);
    static void dispatch(const std::string& msg_name, const XeSD& message);
    // Reads the template packet carried in body "binary-template-data" as
    // one from the last sender; trusted tells how the sender was checked.
    static void dispatchTemplate(const std::string& msg_name, const XeSD& message,
                                 XeHTTPNode::ResponsePtr response, bool trusted = true);
    bool isTrustedMessage(const std::string& name) const;
    // The template a UDP packet's message number names, or null.
    const XeMessageTemplate* findTemplateOfPacket(const std::uint8_t* packet, std::int32_t size) const;
    bool isTrustedSender(const XeHost& host) const;
    void markFromTrustedService() { mFromTrustedService = true; }
    bool isFromTrustedService() const { return mFromTrustedService; }
    // Used by the structured-message bridge while it hands a message over.
    void setLastSender(const XeHost& host) { mLastSender = host; }
    XeSDMessageReader& getSDReader() { return *mSDReader; }
    boost::fibers::mutex& getReaderMutex() { return mReaderMutex; }
    void setCurrentReader(XeMessageReader* reader) { mCurrentReader = reader; }
    bool isTemplateBuilderCurrent() const;
    bool isSDBuilderCurrent() const;

    // Composing a message through the current builder. The plain forms
    // intern the names; the Fast forms take interned names.
    void newMessage(const char* name);
    void nextBlock(const char* block);
    void clearMessage();
    bool isSendFull(const char* block = nullptr);
    bool isSendFullFast(const char* block = nullptr);
    std::int32_t builtMessageSize();
    void addBOOLFast(const char* var, bool value);
    void addBOOL(const char* var, bool value);
    void addBinaryDataFast(const char* var, const void* data, std::int32_t size);
    void addBinaryData(const char* var, const void* data, std::int32_t size);
    void addS8Fast(const char* var, std::int8_t value);
    void addS8(const char* var, std::int8_t value);
    void addU8(const char* var, std::uint8_t value);
    void addS16Fast(const char* var, std::int16_t value);
    void addU16Fast(const char* var, std::uint16_t value);
    void addF32Fast(const char* var, float value);
    void addF32(const char* var, float value);
    void addS32Fast(const char* var, std::int32_t value);
    void addS32(const char* var, std::int32_t value);
    void addU32(const char* var, std::uint32_t value);
    void addU64Fast(const char* var, std::uint64_t value);
    void addU64(const char* var, std::uint64_t value);
    void addF64Fast(const char* var, double value);
    void addVector3Fast(const char* var, const XeVector3& value);
    void addVector3(const char* var, const XeVector3& value);
    void addVector3d(const char* var, const XeVector3d& value);
    void addQuatFast(const char* var, const XeQuaternion& value);
    void addUUIDFast(const char* var, const XeUUID& value);
    void addUUID(const char* var, const XeUUID& value);
    void addIPAddrFast(const char* var, std::uint32_t value);
    void addStringFast(const char* var, const char* value);
    void addString(const char* var, const char* value);
    void addStringFast(const char* var, const std::string& value);
    void addString(const char* var, const std::string& value);
    void getBOOLFast(const char* block, const char* var, bool& data, std::int32_t blocknum = 0);
    void getBOOL(const char* block, const char* var, bool& data, std::int32_t blocknum = 0);
    void getS8Fast(const char* block, const char* var, std::int8_t& data, std::int32_t blocknum = 0);
    void getS8(const char* block, const char* var, std::int8_t& data, std::int32_t blocknum = 0);
    void getU8Fast(const char* block, const char* var, std::uint8_t& data, std::int32_t blocknum = 0);
    void getU8(const char* block, const char* var, std::uint8_t& data, std::int32_t blocknum = 0);
    void getS16Fast(const char* block, const char* var, std::int16_t& data, std::int32_t blocknum = 0);
    void getU16Fast(const char* block, const char* var, std::uint16_t& data, std::int32_t blocknum = 0);
    void getS32Fast(const char* block, const char* var, std::int32_t& data, std::int32_t blocknum = 0);
    void getS32(const char* block, const char* var, std::int32_t& data, std::int32_t blocknum = 0);
    void getU32Fast(const char* block, const char* var, std::uint32_t& data, std::int32_t blocknum = 0);
    void getU32(const char* block, const char* var, std::uint32_t& data, std::int32_t blocknum = 0);
    void getU64Fast(const char* block, const char* var, std::uint64_t& data, std::int32_t blocknum = 0);
    void getU64(const char* block, const char* var, std::uint64_t& data, std::int32_t blocknum = 0);
    void getF32Fast(const char* block, const char* var, float& data, std::int32_t blocknum = 0);
    void getF32(const char* block, const char* var, float& data, std::int32_t blocknum = 0);
    void getF64Fast(const char* block, const char* var, double& data, std::int32_t blocknum = 0);
    void getVector3Fast(const char* block, const char* var, XeVector3& data, std::int32_t blocknum = 0);
    void getVector3(const char* block, const char* var, XeVector3& data, std::int32_t blocknum = 0);
    void getVector3d(const char* block, const char* var, XeVector3d& data, std::int32_t blocknum = 0);
    void getVector4Fast(const char* block, const char* var, XeVector4& data, std::int32_t blocknum = 0);
    void getQuatFast(const char* block, const char* var, XeQuaternion& data, std::int32_t blocknum = 0);
    void getQuat(const char* block, const char* var, XeQuaternion& data, std::int32_t blocknum = 0);
    void getUUIDFast(const char* block, const char* var, XeUUID& data, std::int32_t blocknum = 0);
    void getUUID(const char* block, const char* var, XeUUID& data, std::int32_t blocknum = 0);
    void getIPAddrFast(const char* block, const char* var, std::uint32_t& data, std::int32_t blocknum = 0);
    void getIPPortFast(const char* block, const char* var, std::uint16_t& data, std::int32_t blocknum = 0);
    void getStringFast(const char* block, const char* var, std::string& data, std::int32_t blocknum = 0);
    void getString(const char* block, const char* var, std::string& data, std::int32_t blocknum = 0);

    // Into a caller buffer, always terminated inside it; a buffer size of 0
    // or less is refused with a warning and the buffer left untouched.
    void getStringFast(const char* block, const char* var, std::int32_t buffer_size, char* buffer,
                       std::int32_t blocknum = 0);
    void getString(const char* block, const char* var, std::int32_t buffer_size, char* buffer,
                   std::int32_t blocknum = 0);
    void getBinaryDataFast(const char* block, const char* var, void* datap, std::int32_t size,
                           std::int32_t blocknum = 0, std::int32_t max_size = 0x7FFFFFFF);
    void getBinaryData(const char* block, const char* var, void* datap, std::int32_t size,
                       std::int32_t blocknum = 0, std::int32_t max_size = 0x7FFFFFFF);
    std::int32_t getNumberOfBlocksFast(const char* block);
    std::int32_t getNumberOfBlocks(const char* block);
    bool hasBlock(const char* block);
    std::int32_t getSizeFast(const char* block, const char* var);
    std::int32_t getSize(const char* block, const char* var);
    std::int32_t getSizeFast(const char* block, std::int32_t blocknum, const char* var);
    std::int32_t getSize(const char* block, std::int32_t blocknum, const char* var);
    std::int32_t readMessageSize();

    bool isError() const { return mError; }
    std::int32_t getErrorCode() const { return mErrorCode; }
    float getTemplateVersion() const { return mTemplateVersion; }
    std::int32_t getReceivePort() const { return mPort; }
    std::int32_t getSocket() const { return mSocket; }
    const XeHost& getSender() const { return mLastSender; }
    // The name of the message being read, or null outside a read.
    const char* getCurrentMessageName() const;
    XeCircuit& getCircuits() { return mCircuits; }
    XeMessageTemplate* getTemplate(const char* interned_name) const;
    const message_template_name_map_t& getTemplatesByName() const { return mTemplatesByName; }
    std::uint32_t getCircuitCodeForHost(const XeHost& host) const;
    // Records which circuit code a host uses (and the reverse).
    void setCircuitCodeForHost(const XeHost& host, std::uint32_t code);
    bool hasCircuitCode(std::uint32_t code) const { return mCircuitCodeSessions.contains(code); }
    XeUUID getCircuitCodeSession(std::uint32_t code) const;

    // XeCircuitMessageSystem.
    double getMessageTimeSeconds(bool update) override;
    std::uint64_t getMessageTimeUsecs(bool update) override;
    bool getVerboseLog() const override { return mVerboseLog; }
    void countLostPacket() override { ++mDroppedPacketCount; }
    void countResentPacket() override { ++mResentPacketCount; }
    void countFailedResend() override { ++mFailedResendCount; }
    XePacketRing& getPacketRing() override { return mPacketRing; }
    void newMessageFast(const char* name) override;
    void nextBlockFast(const char* block) override;
    void addU8Fast(const char* var, std::uint8_t value) override;
    void addU32Fast(const char* var, std::uint32_t value) override;
    // Sends the message being built (reliably when sendReliable asked for
    // it): the datagram size, 1 when a structured message went to its
    // coroutine, 0 when the host, its circuit or the circuit's state
    // refused the send.
    std::int32_t sendMessage(const XeHost& host) override;
    void cleanupConnection(const XeHost& host) override;

    // Statistics: incoming packets found missing, reliable packets resent
    // and reliable packets given up, as the circuits count them.
    std::uint32_t mDroppedPacketCount = 0;
    std::uint32_t mResentPacketCount = 0;
    std::uint32_t mFailedResendCount = 0;
    // Send counters; the zero-coding ones stay as the receive side's
    // statistics report them, a send does not add to them.
    std::uint32_t mSentPacketCount = 0;
    std::int64_t mSentByteCount = 0;
    std::uint32_t mReliableSentCount = 0;
    std::uint32_t mSendFailureCount = 0;
    std::uint32_t mZeroCodedSentCount = 0;
    std::int64_t mUncodedSentByteCount = 0;
    std::int64_t mZeroCodedSentByteCount = 0;

    // Receive counters; packet counts wrap like the 32-bit values they are.
    std::uint32_t mReceivedPacketCount = 0;
    std::int64_t mReceivedByteCount = 0;
    std::uint32_t mReliableReceivedCount = 0;
    std::uint32_t mOffCircuitRejectCount = 0;
    std::uint32_t mOnCircuitInvalidCount = 0;
    std::int64_t mRawReceivedByteCount = 0;
    std::uint32_t mZeroCodedPacketCount = 0;
    std::int64_t mZeroCodedByteCount = 0;
    std::int64_t mExpandedByteCount = 0;
    std::int32_t mResendDepth = 0;
    std::int32_t mResendSize = 0;

    bool mBlockPublicInterface = true;
    XeHost mPublicInterface;
    bool mRejectOffCircuit = true;

private:
    friend class XeMessageCheckLock;
    // The trust handlers check the arrival interface; a refused offer
    // queues a denial.
    friend void process_create_trusted_circuit(XeMessageSystem* msg, void** user_data);
    friend void process_deny_trusted_circuit(XeMessageSystem* msg, void** user_data);
    // False when the trust message arrived on the public interface while
    // that is blocked; it is then dropped.
    bool acceptTrustOnInterface(const char* message_name) const;

    // One receive-count entry for the valid message just decoded, with the
    // circuit's incoming-id and byte bookkeeping and the log line.
    void logValidMsg(XeCircuitData* circuit, const XeHost& host, bool reliable, bool resent, bool acks);
    void logMsgFromInvalidCircuit(const XeHost& host, bool reliable);
    void logTrustedMsgFromUntrustedCircuit(const XeHost& host);
    // Counts the message the template reader holds; past the list's end the
    // warning starts with the given text instead.
    void addReceiveCountEntry(bool invalid, const char* overflow_warning = "Got more than ");
    // "MSG: <- ", the sender and the three size and id columns of the
    // message the template reader holds.
    std::string incomingLogLine(const XeHost& host) const;
    // The circuit-code steps of processUseCircuitCode; false to stop.
    bool checkUseCircuitCode(std::uint32_t code, const XeUUID& session_id) const;
    bool rebindUseCircuitCode(std::uint32_t code, std::uint64_t sender_key);
    std::uint32_t wallClockSeconds() const;

    // The circuit-code key of a host: address high, port low.
    static std::uint64_t hostKey(const XeHost& host);
    void installSeams();
    // Steps of sendMessage (host).
    XeCircuitData* sendingCircuit(const XeHost& host, const char* name);
    std::function<void(std::int32_t)> pendingCompletion() const;
    void launchUntrustedSend(const XeHost& host, const std::string& name, const XeSD& body);
    std::int32_t appendAcks(XeCircuitData* circuit, std::uint8_t* data, std::int32_t size, std::string* log);
    void clearReliableSend();
    void removeSeams();

    std::uint8_t mOutgoingBuffer[MAX_BUFFER_SIZE];
    std::uint8_t mReceiveBuffer[MAX_BUFFER_SIZE];
    std::uint8_t mExpandBuffer[MAX_BUFFER_SIZE];
    std::uint32_t mReceiveCountDumps = 0;
    std::int32_t mOutgoingSize = 0;
    bool mReliableSend = false;
    XeReliableSendParams mReliableParams;
    XePacketRing mPacketRing;
    bool mVerboseLog = false;
    float mTemplateVersion = 0.f;
    message_template_name_map_t mTemplatesByName;
    // Owns the templates.
    message_template_number_map_t mTemplatesByNumber;
    std::int32_t mVersionMajor;
    std::int32_t mVersionMinor;
    std::int32_t mVersionPatch;
    std::int32_t mPort = 0;
    std::int32_t mSocket = 0;
    XeCircuit mCircuits;
    double mLastCircuitDumpTime = 0.0;
    float mCircuitDumpInterval = 60.f;
    std::map<std::uint64_t, std::uint32_t> mCodeByAddress;
    std::map<std::uint32_t, std::uint64_t> mAddressByCode;
    std::uint32_t mOwnCircuitCode = 0;
    std::set<XeHost> mPendingTrustDenials;
    bool mFromTrustedService = false;
    std::map<std::uint32_t, XeUUID> mCircuitCodeSessions;
    bool mError = false;
    std::int32_t mErrorCode = 0;
    bool mNetStarted = false;
    double mLastResendDumpTime = 0.0;
    std::array<XeReceiveCountEntry, MAX_RECEIVE_COUNT_ENTRIES> mReceiveCounts{};
    std::int32_t mReceiveCountEntries = 0;
    WallClock mWallClock;
    float mReceiveCountElapsed = 0.f;
    float mMaxReceiveCountTime = 1.f;
    std::int32_t mMaxReceiveCountEntries = 200;
    std::int32_t mReceiveSize = 0;
    double mCountStartTime = 0.0;
    double mMessageTimeSeconds = 0.0;
    std::map<EXC_KIND, std::pair<msg_exception_callback, void*>> mExceptionCallbacks;
    XeTimer mRunTimer;
    XeHost mLastSender;
    XeHost mLastReceivingInterface;
    std::int32_t mZeroCodedSize = 0;
    std::uint32_t mIncomingPacketId = 0;
    XeMessageBuilder* mCurrentBuilder = nullptr;
    std::unique_ptr<XeTemplateMessageBuilder> mTemplateBuilder;
    std::unique_ptr<XeSDMessageBuilder> mSDBuilder;
    XeMessageReader* mCurrentReader = nullptr;
    boost::fibers::mutex mReaderMutex;
    std::unique_ptr<XeTemplateMessageReader> mTemplateReader;
    std::unique_ptr<XeSDMessageReader> mSDReader;
};

// The process-wide message system; callbacks queued before it exists run
// when it is set.
extern XePounceable<XeMessageSystem*> gMessageSystem;

// The shared secret of trusted circuits, given at the start of messaging.
const std::string& get_shared_secret();
// The shared secret in force: the one given at the start of messaging, else
// the application's option "shared_secret", else empty (no trust at all).
std::string fetchSharedSecret();

// Handlers of the circuit-level messages, bound at the start of messaging.
void process_add_circuit_code(XeMessageSystem* msg, void** user_data);
void process_packet_ack(XeMessageSystem* msg, void** user_data);
void process_start_ping_check(XeMessageSystem* msg, void** user_data);
void process_complete_ping_check(XeMessageSystem* msg, void** user_data);
void process_create_trusted_circuit(XeMessageSystem* msg, void** user_data);
void process_deny_trusted_circuit(XeMessageSystem* msg, void** user_data);

// Builds the message system, sets gMessageSystem and registers the system
// handlers; false when the template or the network failed. Asking for the
// prehash files writes them and ends the process.
bool start_messaging_system(const std::string& template_name, std::uint32_t port, std::int32_t version_major,
                            std::int32_t version_minor, std::int32_t version_patch, bool b_dump_prehash_file,
                            const std::string& secret, XeCircuitCodeResponder* responder = nullptr,
                            bool failure_is_fatal = true, float circuit_heartbeat_interval = 5.f,
                            float circuit_timeout = 100.f);
void end_messaging_system(bool print_summary = true);

// Reports each key of a ban map that names no template.
void check_for_unrecognized_messages(const char* type, const XeSD& map,
                                     const message_template_name_map_t& templates);

// Writes message_prehash.h and .cpp into "../../kelp/xemessage/" from the
// names interned so far and the loaded template's version.
void write_prehash_files();
