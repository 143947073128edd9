#pragma once

// The message system: the one object through which the viewer speaks the UDP
// message protocol. It owns the templates loaded from the template file, the
// handler bound to each message name, the circuits, the UDP socket with its
// packet ring, and the builders and readers of both message forms.
//
// It serves the circuits (XeCircuitMessageSystem), the template reader
// (XeTemplateMessageReader::CoreLink) and the message configuration's bans
// (XeMessageConfig::setMessageBansSetter), installing itself in each while
// it exists. The transfer manager sits above this library and is reached
// through set_transfer_manager_hooks().

#include "xecircuit.h"
#include "xecircuitmessagesystem.h"
#include "xehost.h"
#include "xemessagetemplate.h"
#include "xepacketring.h"
#include "xepounceable.h"
#include "xesd.h"
#include "xetimer.h"
#include "xeuuid.h"

#include <boost/fiber/mutex.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class XeMessageBuilder;
class XeMessageReader;
class XeSDMessageBuilder;
class XeSDMessageReader;
class XeTemplateMessageBuilder;
class XeTemplateMessageReader;

// Told of each accepted "UseCircuitCode" with its sender and agent id.
class XeCircuitCodeResponder
{
public:
    virtual ~XeCircuitCodeResponder() = default;
    virtual void resolveAgentId(const XeHost& host, const XeUUID& agent_id) = 0;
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
    virtual void sendMessage(const XeHost& host, std::shared_ptr<XeOutboundMessage> message) = 0;
};

// What the message system asks of the transfer manager; parts left empty do
// nothing, which is how it runs until a transfer manager installs itself.
struct XeTransferManagerHooks
{
    std::function<void()> init;
    std::function<void()> cleanup;
    std::function<void(const XeHost&)> cleanupConnection;
};
void set_transfer_manager_hooks(XeTransferManagerHooks hooks);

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

    XeMessageSystem(const std::string& filename, std::uint32_t port, std::int32_t version_major,
                    std::int32_t version_minor, std::int32_t version_patch, bool failure_is_fatal,
                    float circuit_heartbeat_interval, float circuit_timeout);
    ~XeMessageSystem() override;
    XeMessageSystem(const XeMessageSystem&) = delete;
    XeMessageSystem& operator=(const XeMessageSystem&) = delete;

    // Structured sends travel over HTTP, which is not part of this object
    // yet: the message is logged and dropped.
    void sendMessage(const XeHost& host, std::shared_ptr<XeOutboundMessage> message) override;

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

    // System-message handlers whose full work belongs to circuit-code and
    // trust handling; here they log what arrived.
    static void processUseCircuitCode(XeMessageSystem* msg, void** user_data);
    static void processError(XeMessageSystem* msg, void** user_data);
    // "OpenCircuit": an untrusted circuit to the host the message names.
    static void processOpenCircuit(XeMessageSystem* msg, void** user_data);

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
    void countLostPacket() override { ++mDroppedPackets; }
    void countResentPacket() override { ++mResentPackets; }
    void countFailedResend() override { ++mFailedResendPackets; }
    XePacketRing& getPacketRing() override { return mPacketRing; }
    void newMessageFast(const char* name) override;
    void nextBlockFast(const char* block) override;
    void addU8Fast(const char* var, std::uint8_t value) override;
    void addU32Fast(const char* var, std::uint32_t value) override;
    void addUUIDFast(const char* var, const XeUUID& value);
    // Reads of the message being read; outside a read the value is left
    // as it is.
    void getUUIDFast(const char* block, const char* var, XeUUID& value, std::int32_t blocknum = 0);
    void getU64Fast(const char* block, const char* var, std::uint64_t& value, std::int32_t blocknum = 0);
    // Sends the message being built, unreliably; the bytes sent, or 0.
    std::int32_t sendMessage(const XeHost& host) override;
    void cleanupConnection(const XeHost& host) override;

    // Statistics.
    std::uint64_t mDroppedPackets = 0;
    std::uint64_t mResentPackets = 0;
    std::uint64_t mFailedResendPackets = 0;
    std::uint64_t mPacketsOut = 0;
    std::uint64_t mBytesOut = 0;

    bool mBlockPublicInterface = true;
    XeHost mPublicInterface;
    bool mRejectOffCircuit = true;

private:
    // The circuit-code key of a host: address high, port low.
    static std::uint64_t hostKey(const XeHost& host);
    void installSeams();
    void removeSeams();

    std::uint8_t mOutgoingBuffer[MAX_BUFFER_SIZE];
    std::int32_t mOutgoingSize = 0;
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
    std::uint32_t mSendFailureCount = 0;
    std::set<XeHost> mPendingTrustDenials;
    bool mFromTrustedService = false;
    std::map<std::uint32_t, XeUUID> mCircuitCodeSessions;
    bool mError = false;
    std::int32_t mErrorCode = 0;
    bool mNetStarted = false;
    double mLastResendDumpTime = 0.0;
    std::int32_t mReceiveCountEntries = 0;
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
