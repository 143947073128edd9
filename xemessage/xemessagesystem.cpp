#include "xemessagesystem.h"

#include "message_prehash.h"
#include "xemessagechecklock.h"
#include "xehttpnodeadapter.h"
#include "xehttpregistrar.h"
#include "xemessagehandlerbridge.h"
#include "xepumpio.h"
#include "xesdserialize.h"
#include "xetrustedmessageservice.h"
#include "xeapp.h"
#include "xeapr.h"
#include "xecorehttputil.h"
#include "xecoros.h"
#include "xeerror.h"
#include "xefile.h"
#include "xemd5.h"
#include "xemessageconfig.h"
#include "xemessagereader.h"
#include "xemessagestringtable.h"
#include "xenet.h"
#include "xesdmessagebuilder.h"
#include "xesdmessagereader.h"
#include "xestringutil.h"
#include "xetemplatemessagebuilder.h"
#include "xetemplatemessagereader.h"
#include "xetransfermanager.h"
#include "xetemplateparser.h"
#include "xetemplatetokenizer.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <sstream>

XePounceable<XeMessageSystem*> gMessageSystem;

namespace
{
XeTransferManagerHooks sTransferHooks = XeTransferManager::makeHooks();
XeFrameUpkeepHooks sUpkeepHooks{&XeTransferManager::pumpFromUpkeep, {}, {}};

void run_hook(const std::function<void()>& hook)
{
    if (hook)
    {
        hook();
    }
}

std::uint32_t read_u32_be(const std::uint8_t* bytes)
{
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

double real_clock_seconds()
{
    return static_cast<double>(XeTimer::totalMicroseconds()) * 0.000001;
}
std::string sSharedSecret;


void transfer_init()
{
    if (sTransferHooks.init)
    {
        sTransferHooks.init();
    }
}

void transfer_cleanup()
{
    if (sTransferHooks.cleanup)
    {
        sTransferHooks.cleanup();
    }
}

void process_close_circuit(XeMessageSystem* msg, void**)
{
    msg->disableCircuit(msg->getSender());
}

void null_message_callback(XeMessageSystem*, void**) {}

// Writes one prehash file; false when it cannot be opened.
bool write_prehash_file(const std::string& path, const std::function<void(std::FILE*)>& body)
{
    std::FILE* file = XeFile::fopen(path, "w");
    if (!file)
    {
        XE_WARNS("Messaging") << "Cannot write " << path;
        return false;
    }
    body(file);
    std::fclose(file);
    return true;
}

// Calls out with each interned name that does not start with ".", in slot
// order.
void for_each_prehash_name(const std::function<void(const char*)>& out)
{
    const XeMessageStringTable* table = XeMessageStringTable::getInstance();
    for (std::uint32_t i = 0; i < XeMessageStringTable::MESSAGE_NUMBER_OF_HASH_BUCKETS; ++i)
    {
        const char* name = table->slot(i);
        if (name[0] != 0 && name[0] != '.')
        {
            out(name);
        }
    }
}
} // namespace

void set_transfer_manager_hooks(XeTransferManagerHooks hooks)
{
    sTransferHooks = std::move(hooks);
}

void set_frame_upkeep_hooks(XeFrameUpkeepHooks hooks)
{
    sUpkeepHooks = std::move(hooks);
}

const XeTransferManagerHooks& get_transfer_manager_hooks()
{
    return sTransferHooks;
}

const XeFrameUpkeepHooks& get_frame_upkeep_hooks()
{
    return sUpkeepHooks;
}

const std::string& get_shared_secret()
{
    return sSharedSecret;
}

std::string fetchSharedSecret()
{
    if (!sSharedSecret.empty())
    {
        return sSharedSecret;
    }
    if (const XeApp* app = XeApp::instance())
    {
        return app->lookupOption("shared_secret").toString();
    }
    return std::string();
}

// ---------------------------------------------------------------------------
// Circuit-level system messages

namespace
{
constexpr std::int32_t DIGEST_CHARS = XeMessageSystem::WINDOW_DIGEST_SIZE - 1;
} // namespace

void process_add_circuit_code(XeMessageSystem* msg, void**)
{
    std::uint32_t code = 0;
    XeUUID session_id;
    msg->getU32Fast(_PREHASH_CircuitCode, _PREHASH_Code, code);
    msg->getUUIDFast(_PREHASH_CircuitCode, _PREHASH_SessionID, session_id);
    msg->addCircuitCode(code, session_id);
}

void process_packet_ack(XeMessageSystem* msg, void**)
{
    const XeHost sender = msg->getSender();
    XeCircuitData* circuit = msg->getCircuits().findCircuit(sender);
    if (circuit == nullptr)
    {
        return;
    }
    const std::int32_t blocks = msg->getNumberOfBlocksFast(_PREHASH_Packets);
    for (std::int32_t i = 0; i < blocks; ++i)
    {
        std::uint32_t id = 0;
        msg->getU32Fast(_PREHASH_Packets, _PREHASH_ID, id, i);
        circuit->ackReliablePacket(id);
    }
    if (circuit->getUnackedPacketCount() == 0)
    {
        msg->getCircuits().getUnackedCircuitMap().erase(sender);
    }
}

void process_start_ping_check(XeMessageSystem* msg, void**)
{
    const XeHost sender = msg->getSender();
    std::uint8_t ping_id = 0;
    msg->getU8Fast(_PREHASH_PingID, _PREHASH_PingID, ping_id);
    if (XeCircuitData* circuit = msg->getCircuits().findCircuit(sender))
    {
        // The peer resends nothing older than its oldest unacknowledged packet.
        std::uint32_t oldest_unacked = 0;
        msg->getU32Fast(_PREHASH_PingID, _PREHASH_OldestUnacked, oldest_unacked);
        circuit->clearDuplicateList(oldest_unacked);
    }
    msg->newMessageFast(_PREHASH_CompletePingCheck);
    msg->nextBlockFast(_PREHASH_PingID);
    msg->addU8Fast(_PREHASH_PingID, ping_id);
    msg->sendMessage(sender);
}

void process_complete_ping_check(XeMessageSystem* msg, void**)
{
    std::uint8_t ping_id = 0;
    msg->getU8Fast(_PREHASH_PingID, _PREHASH_PingID, ping_id);
    if (XeCircuitData* circuit = msg->getCircuits().findCircuit(msg->getSender()))
    {
        circuit->onPingReply(ping_id);
    }
}

bool XeMessageSystem::acceptTrustOnInterface(const char* message_name) const
{
    if (mPublicInterface.getAddress() == 0 || mPublicInterface.getAddress() != mLastReceivingInterface.getAddress())
    {
        return true;
    }
    if (mBlockPublicInterface)
    {
        XE_WARNS("Messaging") << "Ignoring " << message_name << " on public interface from host: " << mLastSender;
        return false;
    }
    XE_WARNS("Messaging") << "Processing " << message_name << " on public interface from host: " << mLastSender;
    return true;
}

void process_create_trusted_circuit(XeMessageSystem* msg, void**)
{
    if (fetchSharedSecret().empty())
    {
        return;
    }
    const XeHost sender = msg->getSender();
    XeUUID remote_id;
    msg->getUUIDFast(_PREHASH_DataBlock, _PREHASH_EndPointID, remote_id);
    XeCircuitData* circuit = msg->getCircuits().findCircuit(sender);
    if (circuit == nullptr)
    {
        XE_WARNS("Messaging") << "Attempt to create trusted circuit without circuit data: " << sender;
        return;
    }
    const XeUUID local_id = circuit->getLocalEndPointID();
    if (remote_id == local_id || !msg->acceptTrustOnInterface("CreateTrustedCircuit"))
    {
        return;
    }
    if (msg->getSizeFast(_PREHASH_DataBlock, _PREHASH_Digest) != DIGEST_CHARS)
    {
        return;
    }
    char their_digest[XeMessageSystem::WINDOW_DIGEST_SIZE] = {};
    msg->getBinaryDataFast(_PREHASH_DataBlock, _PREHASH_Digest, their_digest, DIGEST_CHARS);
    their_digest[DIGEST_CHARS] = 0;

    // The sender digests its own id first and ours second.
    if (msg->isMatchingDigestForWindowAndUUIDs(their_digest, XeMessageSystem::TRUST_TIME_WINDOW, remote_id,
                                               local_id))
    {
        circuit->setTrusted(true);
        XE_INFOS("Messaging") << "Trusted digest from " << sender;
        return;
    }
    if (circuit->isTrusted())
    {
        XE_WARNS("Messaging") << "Ignoring bad digest from known trusted circuit: " << their_digest
                              << " host: " << sender;
        return;
    }
    XE_WARNS("Messaging") << "Bad digest from known circuit: " << their_digest
                          << " host: " << sender;
    msg->mPendingTrustDenials.insert(sender);
}

void process_deny_trusted_circuit(XeMessageSystem* msg, void**)
{
    if (fetchSharedSecret().empty())
    {
        return;
    }
    const XeHost sender = msg->getSender();
    XeUUID remote_id;
    msg->getUUIDFast(_PREHASH_DataBlock, _PREHASH_EndPointID, remote_id);
    const XeCircuitData* circuit = msg->getCircuits().findCircuit(sender);
    if (circuit == nullptr)
    {
        return;
    }
    const XeUUID local_id = circuit->getLocalEndPointID();
    if (remote_id == local_id || !msg->acceptTrustOnInterface("DenyTrustedCircuit"))
    {
        return;
    }
    XE_INFOS("Messaging") << "Got DenyTrustedCircuit. Sending CreateTrustedCircuit to " << sender;
    msg->sendCreateTrustedCircuit(sender, local_id, remote_id);
}

// ---------------------------------------------------------------------------
// Trust digests

void XeMessageSystem::setWallClock(WallClock clock)
{
    mWallClock = std::move(clock);
}

std::uint32_t XeMessageSystem::wallClockSeconds() const
{
    return mWallClock ? mWallClock() : static_cast<std::uint32_t>(std::time(nullptr));
}

bool XeMessageSystem::makeWindowDigest(char* digest, std::uint32_t window, const XeUUID& id1,
                                       const XeUUID& id2) const
{
    std::memset(digest, 0, WINDOW_DIGEST_SIZE);
    const std::string separator(1, DIGEST_SEPARATOR);
    XeMD5 md5;
    md5.update(fetchSharedSecret());
    md5.update(separator);
    md5.update(std::to_string(static_cast<std::int32_t>(window)));
    md5.update(separator);
    md5.update(id1.str());
    md5.update(separator);
    md5.update(id2.str());
    md5.finalize();
    md5.hex_digest(digest);
    return true;
}

bool XeMessageSystem::generateDigestForWindowAndUUIDs(char* digest, std::int32_t window, const XeUUID& id1,
                                                      const XeUUID& id2) const
{
    if (window == 0)
    {
        return false;
    }
    if (fetchSharedSecret().empty())
    {
        XE_ERRS("Messaging") << "Trying to generate complex digest on a machine without a shared secret!";
    }
    makeWindowDigest(digest, wallClockSeconds() / static_cast<std::uint32_t>(window), id1, id2);
    return true;
}

bool XeMessageSystem::isMatchingDigestForWindowAndUUIDs(const char* digest, std::int32_t window,
                                                        const XeUUID& id1, const XeUUID& id2) const
{
    if (fetchSharedSecret().empty())
    {
        XE_ERRS("Messaging") << "Trying to compare complex digests on a machine without a shared secret!";
    }
    if (window == 0)
    {
        return false;
    }
    const std::uint32_t current = wallClockSeconds() / static_cast<std::uint32_t>(window);
    // All three windows are compared in constant time, so neither the
    // answer nor the matching window shows in how long the check takes.
    bool matched = false;
    for (const std::uint32_t w : {current, current - 1, current + 1})
    {
        char ours[WINDOW_DIGEST_SIZE];
        makeWindowDigest(ours, w, id1, id2);
        matched |= CRYPTO_memcmp(ours, digest, DIGEST_CHARS) == 0;
    }
    return matched;
}

void XeMessageSystem::sendCreateTrustedCircuit(const XeHost& host, const XeUUID& local_id,
                                               const XeUUID& remote_id)
{
    if (fetchSharedSecret().empty())
    {
        return;
    }
    if (local_id.isZero())
    {
        XE_WARNS("Messaging") << "Can't send CreateTrustedCircuit to " << host
                              << " because we don't have the local end point ID";
        return;
    }
    if (remote_id.isZero())
    {
        XE_WARNS("Messaging") << "Can't send CreateTrustedCircuit to " << host
                              << " because we don't have the remote end point ID";
        return;
    }
    char digest[WINDOW_DIGEST_SIZE];
    generateDigestForWindowAndUUIDs(digest, TRUST_TIME_WINDOW, local_id, remote_id);
    newMessageFast(_PREHASH_CreateTrustedCircuit);
    nextBlockFast(_PREHASH_DataBlock);
    addUUIDFast(_PREHASH_EndPointID, local_id);
    addBinaryDataFast(_PREHASH_Digest, digest, DIGEST_CHARS);
    XE_INFOS("Messaging") << "xmitting digest: " << digest << " Host: " << host;
    sendMessage(host);
}

void XeMessageSystem::reallySendDenyTrustedCircuit(const XeHost& host)
{
    const XeCircuitData* circuit = mCircuits.findCircuit(host);
    if (circuit == nullptr)
    {
        XE_WARNS("Messaging") << "Not sending DenyTrustedCircuit to host without a circuit.";
        return;
    }
    XE_INFOS("Messaging") << "Sending DenyTrustedCircuit to " << host;
    newMessageFast(_PREHASH_DenyTrustedCircuit);
    nextBlockFast(_PREHASH_DataBlock);
    addUUIDFast(_PREHASH_EndPointID, circuit->getLocalEndPointID());
    sendMessage(host);
}

// ---------------------------------------------------------------------------
// Construction and destruction

XeMessageSystem::XeMessageSystem(const std::string& filename, std::uint32_t port, std::int32_t version_major,
                                 std::int32_t version_minor, std::int32_t version_patch,
                                 bool failure_is_fatal, float circuit_heartbeat_interval,
                                 float circuit_timeout)
    : mVersionMajor(version_major), mVersionMinor(version_minor), mVersionPatch(version_patch),
      mCircuits(circuit_heartbeat_interval, circuit_timeout)
{
    {
        std::lock_guard<boost::fibers::mutex> lock(mReaderMutex);
        mCurrentReader = nullptr;
    }

    loadTemplateFile(filename, failure_is_fatal);

    mTemplateBuilder = std::make_unique<XeTemplateMessageBuilder>(mTemplatesByName);
    mSDBuilder = std::make_unique<XeSDMessageBuilder>();
    mTemplateReader = std::make_unique<XeTemplateMessageReader>(mTemplatesByNumber);
    mSDReader = std::make_unique<XeSDMessageReader>();

    mSocket = 0;
    mPort = static_cast<std::int32_t>(port);
    const std::int32_t error = start_net(mSocket, mPort);
    if (error != 0)
    {
        mError = true;
        mErrorCode = error;
    }
    mNetStarted = error == 0;

    if (!gAPRPoolp)
    {
        XE_ERRS("Messaging") << "No APR pool before message system initialization!";
    }

    const double now = getMessageTimeSeconds(true);
    mLastResendDumpTime = now;
    mCountStartTime = now;
    mLastCircuitDumpTime = now;

    installSeams();
}

XeMessageSystem::~XeMessageSystem()
{
    removeSeams();
    for (auto& entry : mTemplatesByNumber)
    {
        delete entry.second;
    }
    mTemplatesByNumber.clear();
    mTemplatesByName.clear();

    // A template that failed to load also sets mError, but the socket was
    // still opened and must not be left behind.
    if (mNetStarted)
    {
        stop_net(mSocket);
    }
    mSocket = 0;

    mTemplateReader.reset();
    mSDReader.reset();
    mTemplateBuilder.reset();
    mSDBuilder.reset();
    mCurrentBuilder = nullptr;
    mZeroCodedSize = 0;
}

void XeMessageSystem::installSeams()
{
    set_circuit_message_system(this);
    XeMessageConfig::setMessageBansSetter([this](const XeSD& trusted, const XeSD& untrusted)
                                          { setMessageBans(trusted, untrusted); });

    XeTemplateMessageReader::CoreLink link;
    link.system = this;
    link.callExceptionFunc = [this](std::int32_t code) { return callExceptionFunc(code); };
    link.verboseLog = [this]() { return mVerboseLog; };
    link.getSender = [this]() { return mLastSender; };
    link.clearReceiveState = [this]()
    {
        mLastSender = XeHost();
        mIncomingPacketId = 0;
    };
    mTemplateReader->setCoreLink(std::move(link));
}

void XeMessageSystem::removeSeams()
{
    if (get_circuit_message_system() == this)
    {
        set_circuit_message_system(nullptr);
    }
    XeMessageConfig::setMessageBansSetter(nullptr);
}

// ---------------------------------------------------------------------------
// Templates and handlers

void XeMessageSystem::loadTemplateFile(const std::string& filename, bool failure_is_fatal)
{
    if (filename.empty())
    {
        mError = true;
        XE_ERRS("Messaging") << "No template filename specified";
    }

    std::string contents;
    if (!_read_file_into_string(contents, filename))
    {
        mError = true;
        if (failure_is_fatal)
        {
            XE_ERRS("Messaging") << "Failed to open template: " << filename;
        }
        XE_WARNS("Messaging") << "Failed to open template: " << filename;
        return;
    }

    XeTemplateTokenizer tokens(contents);
    XeTemplateParser parsed(tokens);
    mTemplateVersion = parsed.getVersion();

    std::int32_t count = 0;
    for (auto it = parsed.getMessagesBegin(); it != parsed.getMessagesEnd(); ++it)
    {
        addTemplate(*it);
        ++count;
    }
    XE_INFOS("Messaging") << "Read " << count << " messages from " << filename;
}

void XeMessageSystem::addTemplate(XeMessageTemplate* templatep)
{
    std::unique_ptr<XeMessageTemplate> owned(templatep);
    if (mTemplatesByName.contains(templatep->getName()))
    {
        XE_ERRS("Messaging") << templatep->getName() << " already  used as a template name!";
    }
    // Two templates under one number would leave the reader decoding the
    // second as the first; the template file is ours, so this is an error in it.
    if (mTemplatesByNumber.contains(templatep->getMessageNumber()))
    {
        XE_ERRS("Messaging") << templatep->getName() << " uses message number "
                             << templatep->getMessageNumber() << " already used by "
                             << mTemplatesByNumber[templatep->getMessageNumber()]->getName();
    }
    mTemplatesByName[templatep->getName()] = templatep;
    mTemplatesByNumber[templatep->getMessageNumber()] = owned.release();
}

XeMessageTemplate* XeMessageSystem::getTemplate(const char* interned_name) const
{
    const auto found = mTemplatesByName.find(interned_name);
    return found == mTemplatesByName.end() ? nullptr : found->second;
}

void XeMessageSystem::setHandlerFuncFast(const char* name, XeMessageHandlerFunc handler, void* user_data)
{
    XeMessageTemplate* templatep = getTemplate(name);
    if (!templatep)
    {
        XE_ERRS("Messaging") << name << " is not a known message name!";
    }
    templatep->setHandlerFunc(handler, user_data);
}

bool XeMessageSystem::callHandler(const char* name, bool trusted_source, XeMessageSystem* msgsystem)
{
    name = XeMessageStringTable::getInstance()->getString(name);
    XeMessageTemplate* templatep = getTemplate(name);
    if (!templatep)
    {
        XE_WARNS("Messaging") << "XeMessageSystem::callHandler: unknown message " << name;
        return false;
    }
    if (templatep->isBanned(trusted_source))
    {
        XE_WARNS("Messaging") << "XeMessageSystem::callHandler: banned message " << name << " from "
                              << (trusted_source ? "trusted " : "untrusted ") << "source";
        return false;
    }
    return templatep->callHandlerFunc(msgsystem);
}

// ---------------------------------------------------------------------------
// Bans

void XeMessageSystem::banUdpMessage(const std::string& name)
{
    XeMessageTemplate* templatep = getTemplate(XeMessageStringTable::getInstance()->getString(name.c_str()));
    if (templatep)
    {
        templatep->banUdp();
    }
    else
    {
        XE_WARNS("Messaging") << "Attempted to ban an unknown message: " << name << ".";
    }
}

void XeMessageSystem::setMessageBans(const XeSD& trusted, const XeSD& untrusted)
{
    XE_DEBUGS("AppInit") << "XeMessageSystem::setMessageBans:";
    bool any_set = false;
    for (auto& entry : mTemplatesByName)
    {
        XeMessageTemplate* templatep = entry.second;
        const std::string name(templatep->getName());
        const bool ban_from_trusted = trusted.hasKey(name) && trusted.get(name).toBoolean();
        const bool ban_from_untrusted = untrusted.hasKey(name) && untrusted.get(name).toBoolean();
        templatep->mBanFromTrusted = ban_from_trusted;
        templatep->mBanFromUntrusted = ban_from_untrusted;
        if (ban_from_trusted || ban_from_untrusted)
        {
            XE_INFOS("AppInit") << "    " << name << " banned from " << (ban_from_trusted ? "TRUSTED " : " ")
                                << (ban_from_untrusted ? "UNTRUSTED " : " ");
            any_set = true;
        }
    }
    if (!any_set)
    {
        XE_DEBUGS("AppInit") << "    no messages banned";
    }
    check_for_unrecognized_messages("trusted", trusted, mTemplatesByName);
    check_for_unrecognized_messages("untrusted", untrusted, mTemplatesByName);
}

void check_for_unrecognized_messages(const char* type, const XeSD& map,
                                     const message_template_name_map_t& templates)
{
    if (!map.isMap())
    {
        return;
    }
    for (auto it = map.mapBegin(); it != map.mapEnd(); ++it)
    {
        const char* name = XeMessageStringTable::getInstance()->getString(it->first.c_str());
        if (!templates.contains(name))
        {
            XE_INFOS("AppInit") << "    " << type << " ban list contains unrecognized message " << name;
        }
    }
}

// ---------------------------------------------------------------------------
// Exceptions

void XeMessageSystem::setExceptionFunc(EXC_KIND exception, msg_exception_callback func, void* data)
{
    mExceptionCallbacks.erase(exception);
    if (func)
    {
        mExceptionCallbacks[exception] = {func, data};
    }
}

bool XeMessageSystem::callExceptionFunc(EXC_KIND exception)
{
    const auto found = mExceptionCallbacks.find(exception);
    if (found == mExceptionCallbacks.end())
    {
        return false;
    }
    const auto [func, data] = found->second;
    if (!func)
    {
        XE_WARNS("Messaging") << "XeMessageSystem::callExceptionFunc: bad message exception callback.";
        return false;
    }
    func(this, data, exception);
    return true;
}

// ---------------------------------------------------------------------------
// Circuit codes and circuits

std::uint64_t XeMessageSystem::hostKey(const XeHost& host)
{
    return (static_cast<std::uint64_t>(host.getAddress()) << 32) | host.getPort();
}

bool XeMessageSystem::addCircuitCode(std::uint32_t code, const XeUUID& session_id)
{
    if (code == 0)
    {
        XE_WARNS("Messaging") << "addCircuitCode: zero circuit code";
        return false;
    }
    if (!mCircuitCodeSessions.contains(code))
    {
        XE_INFOS("Messaging") << "New circuit code " << code << " added";
        mCircuitCodeSessions[code] = session_id;
    }
    else
    {
        XE_INFOS("Messaging") << "Duplicate circuit code " << code << " added";
    }
    return true;
}

XeUUID XeMessageSystem::getCircuitCodeSession(std::uint32_t code) const
{
    const auto found = mCircuitCodeSessions.find(code);
    return found == mCircuitCodeSessions.end() ? XeUUID() : found->second;
}

std::uint32_t XeMessageSystem::getCircuitCodeForHost(const XeHost& host) const
{
    const auto found = mCodeByAddress.find(hostKey(host));
    return found == mCodeByAddress.end() ? 0 : found->second;
}

void XeMessageSystem::setCircuitCodeForHost(const XeHost& host, std::uint32_t code)
{
    mCodeByAddress[hostKey(host)] = code;
    mAddressByCode[code] = hostKey(host);
}

void XeMessageSystem::disableCircuit(const XeHost& host)
{
    XE_INFOS("Messaging") << "XeMessageSystem::disableCircuit for " << host;
    const std::uint32_t code = getCircuitCodeForHost(host);
    if (code == 0)
    {
        XE_WARNS("Messaging") << "Couldn't find circuit code for " << host;
        return;
    }

    if (mCircuitCodeSessions.erase(code) > 0)
    {
        XE_INFOS("Messaging") << "Circuit " << code << " removed from list";
    }
    const auto found = mAddressByCode.find(code);
    if (found != mAddressByCode.end())
    {
        const std::uint64_t key = found->second;
        mAddressByCode.erase(found);
        const XeHost stored(static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key));
        XE_INFOS("Messaging") << "Host " << stored << " circuit " << code << " removed from lookup table";
        mCodeByAddress.erase(key);
    }
    mCircuits.removeCircuitData(host);
}

void XeMessageSystem::openCircuit(const XeHost& host, bool trusted)
{
    XeCircuitData* circuit = mCircuits.findCircuit(host);
    if (circuit)
    {
        circuit->setAlive(true);
    }
    else
    {
        circuit = mCircuits.addCircuitData(host, 0);
    }
    circuit->setTrusted(trusted);
}

// ---------------------------------------------------------------------------
// Logging switch

void XeMessageSystem::startLogging()
{
    mVerboseLog = true;
    XE_INFOS("Messaging") << "START MESSAGE LOG\n"
                          << "Legend:\n"
                          << "\t<-\tincoming message\n"
                          << "\t->\toutgoing message\n"
                          << "     <>        host           size    zero      id name";
}

void XeMessageSystem::stopLogging()
{
    if (mVerboseLog)
    {
        mVerboseLog = false;
        XE_INFOS("Messaging") << "END MESSAGE LOG";
    }
}

std::string XeMessageSystem::incomingLogLine(const XeHost& host) const
{
    const std::int32_t size = mTemplateReader->getMessageSize();
    char numbers[64];
    std::snprintf(numbers, sizeof(numbers), "\t%6d\t%6d\t%6d ", size, mZeroCodedSize > 0 ? mZeroCodedSize : size,
                  static_cast<int>(mIncomingPacketId));
    std::ostringstream line;
    line << "MSG: <- " << host << numbers << mTemplateReader->getMessageName();
    return line.str();
}

void XeMessageSystem::addReceiveCountEntry(bool invalid, const char* overflow_warning)
{
    if (mReceiveCountEntries >= MAX_RECEIVE_COUNT_ENTRIES)
    {
        XE_WARNS("Messaging") << overflow_warning << MAX_RECEIVE_COUNT_ENTRIES << " packets without clearing counts";
        return;
    }
    const XeMessageTemplate* current = mTemplateReader->getCurrentTemplate();
    XeReceiveCountEntry& entry = mReceiveCounts[static_cast<std::size_t>(mReceiveCountEntries++)];
    entry.mMessageNum = current ? current->getMessageNumber() : 0;
    entry.mMessageSize = static_cast<std::uint32_t>(std::max(mTemplateReader->getMessageSize(), 0));
    entry.mInvalid = invalid;
}

void XeMessageSystem::logValidMsg(XeCircuitData* circuit, const XeHost& host, bool reliable, bool resent,
                                  bool acks)
{
    addReceiveCountEntry(false);
    if (circuit != nullptr)
    {
        circuit->checkPacketInID(mIncomingPacketId, resent);
        circuit->addBytesIn(mReceiveSize);
    }
    if (mVerboseLog)
    {
        XE_INFOS("Messaging") << incomingLogLine(host) << (reliable ? " reliable" : "") << (resent ? " resent" : "")
                              << (acks ? " acks" : "");
    }
}

void XeMessageSystem::logMsgFromInvalidCircuit(const XeHost& host, bool reliable)
{
    if (mVerboseLog)
    {
        XE_INFOS("Messaging") << incomingLogLine(host) << (reliable ? " reliable" : "") << " REJECTED";
    }
    addReceiveCountEntry(true);
}

void XeMessageSystem::logTrustedMsgFromUntrustedCircuit(const XeHost& host)
{
    const char* name = mTemplateReader->getMessageName();
    // The request for trust itself is expected over an untrusted circuit.
    if (std::strcmp(name, "RequestTrustedCircuit") != 0)
    {
        XE_WARNS("Messaging") << "Received trusted message on untrusted circuit. "
                              << "Will reply with deny. "
                              << "Message: " << name << " Host: " << host;
    }
    addReceiveCountEntry(true, "got more than ");
}

void XeMessageSystem::dumpReceiveCounts()
{
    ++mReceiveCountDumps;
    for (auto& entry : mTemplatesByNumber)
    {
        entry.second->mReceiveCount = 0;
        entry.second->mReceiveBytes = 0;
        entry.second->mReceiveInvalid = 0;
    }
    for (std::int32_t i = 0; i < mReceiveCountEntries; ++i)
    {
        const XeReceiveCountEntry& counted = mReceiveCounts[static_cast<std::size_t>(i)];
        const auto found = mTemplatesByNumber.find(counted.mMessageNum);
        if (found == mTemplatesByNumber.end() || found->second == nullptr)
        {
            continue;
        }
        ++found->second->mReceiveCount;
        found->second->mReceiveBytes += counted.mMessageSize;
        found->second->mReceiveInvalid += counted.mInvalid ? 1 : 0;
    }
    if (mReceiveCountEntries < 1)
    {
        return;
    }
    XE_DEBUGS("Messaging") << "Dump: " << mReceiveCountEntries << " messages processed in " << mReceiveCountElapsed
                           << "s" << " seconds";
    for (const auto& entry : mTemplatesByNumber)
    {
        const XeMessageTemplate* t = entry.second;
        if (t == nullptr || t->mReceiveCount == 0)
        {
            continue;
        }
        // Printed as a whole number without a cast, so that an empty period
        // (not-a-number or infinite share) stays well defined.
        const float share = std::floor(100.f * t->mDecodeTimeThisFrame / mReceiveCountElapsed + 0.5f);
        char percent[64];
        std::snprintf(percent, sizeof(percent), "%.0f", static_cast<double>(share));
        XE_INFOS("Messaging") << "Num: " << std::setw(3) << t->mReceiveCount << " Bytes: " << std::setw(6)
                              << t->mReceiveBytes << " Invalid: " << std::setw(3) << t->mReceiveInvalid << " "
                              << t->getName() << " " << percent << "%";
    }
}

void XeMessageSystem::dumpPacketToLog()
{
    XE_WARNS("Messaging") << "Packet Dump from:" << mPacketRing.getLastSender();
    XE_WARNS("Messaging") << "Packet Size:" << mReceiveSize;
    const std::int32_t size = std::min(mReceiveSize, MAX_BUFFER_SIZE);
    char line[256];
    std::size_t used = 0;
    std::int32_t line_number = 0;
    for (std::int32_t i = 0; i < size; ++i)
    {
        used += static_cast<std::size_t>(
            std::snprintf(line + used, sizeof(line) - used, "%02x ", static_cast<unsigned>(mReceiveBuffer[i])));
        if ((i + 1) % 16 == 0 || i + 1 == size)
        {
            XE_WARNS("Messaging") << "PD:" << line_number++ << "PD:" << line;
            used = 0;
        }
    }
}

namespace
{
void summary_line(std::ostream& out, const char* text)
{
    out << text << '\n';
}

// One line of the summary, formatted printf-style.
template <typename... Args>
void summary_line(std::ostream& out, const char* format, Args... args)
{
    char line[256];
    std::snprintf(line, sizeof(line), format, args...);
    out << line << '\n';
}

// A 64-bit count as the plain decimal digits of its unsigned value.
std::string count_text(std::int64_t count)
{
    return std::to_string(static_cast<std::uint64_t>(count));
}

// The counters of one direction of traffic, as the summary prints them.
struct TrafficTotals
{
    const char* bytesLine;
    const char* packetsLine;
    std::int64_t bytes;
    std::uint32_t packets;
    std::uint32_t reliable;
    std::uint32_t zeroCodedPackets;
    std::int64_t uncodedBytes;
    std::int64_t zeroCodedBytes;
};

void write_traffic(std::ostream& out, const TrafficTotals& t, float run_time)
{
    const float packets_plus_one = static_cast<float>(t.packets) + 1.f;
    // Integer divisors are 64-bit, so a count at its 32-bit limit plus one
    // never wraps to zero.
    const std::int64_t savings = t.uncodedBytes - t.zeroCodedBytes;
    summary_line(out, t.bytesLine, count_text(t.bytes).c_str(),
                 static_cast<double>(static_cast<float>(t.bytes) * 0.008f / run_time));
    summary_line(out, t.packetsLine, count_text(t.packets).c_str(),
                 static_cast<double>(static_cast<float>(t.packets) / run_time));
    summary_line(out, "Average packet size:       %20.0f bytes",
                 static_cast<double>(static_cast<float>(t.bytes) / static_cast<float>(t.packets)));
    summary_line(out, "Total reliable packets:    %20s (%5.2f%%)", count_text(t.reliable).c_str(),
                 static_cast<double>(100.f * static_cast<float>(t.reliable) / packets_plus_one));
    summary_line(out, "Total compressed packets:  %20s (%5.2f%%)", count_text(t.zeroCodedPackets).c_str(),
                 static_cast<double>(100.f * static_cast<float>(t.zeroCodedPackets) / packets_plus_one));
    summary_line(out, "Total compression savings: %20s bytes", count_text(savings).c_str());
    summary_line(out, "Avg comp packet savings:   %20s (%5.2f : 1)",
                 count_text(savings / (static_cast<std::int64_t>(t.zeroCodedPackets) + 1)).c_str(),
                 static_cast<double>(static_cast<float>(t.uncodedBytes) /
                                     (static_cast<float>(t.zeroCodedBytes) + 1.f)));
    summary_line(out, "Avg overall comp savings:  %20s (%5.2f : 1)",
                 count_text(savings / (static_cast<std::int64_t>(t.packets) + 1)).c_str(),
                 static_cast<double>(static_cast<float>(savings + t.bytes) / (static_cast<float>(t.bytes) + 1.f)));
}
} // namespace

void XeMessageSystem::writeLogSummary(std::ostream& out)
{
    const float run_time = mRunTimer.elapsedSeconds();
    summary_line(out, "START MESSAGE LOG SUMMARY");
    summary_line(out, "Run time: %12.3f seconds", static_cast<double>(run_time));
    summary_line(out, "Incoming:");
    write_traffic(out,
                  {"Total bytes received:      %20s (%5.2f kbits per second)",
                   "Total packets received:    %20s (%5.2f packets per second)", mRawReceivedByteCount,
                   mReceivedPacketCount, mReliableReceivedCount, mZeroCodedPacketCount, mExpandedByteCount,
                   mZeroCodedByteCount},
                  run_time);
    summary_line(out, "");
    summary_line(out, "Outgoing:");
    write_traffic(out,
                  {"Total bytes sent:          %20s (%5.2f kbits per second)",
                   "Total packets sent:        %20s (%5.2f packets per second)", mSentByteCount, mSentPacketCount,
                   mReliableSentCount, mZeroCodedSentCount, mUncodedSentByteCount, mZeroCodedSentByteCount},
                  run_time);
    summary_line(out, "");
    summary_line(out, "SendPacket failures:       %20u", mSendFailureCount);
    summary_line(out, "Dropped packets:           %20u", mDroppedPacketCount);
    summary_line(out, "Resent packets:            %20u", mResentPacketCount);
    summary_line(out, "Failed reliable resends:   %20u", mFailedResendCount);
    summary_line(out, "Off-circuit rejected packets: %17u", mOffCircuitRejectCount);
    summary_line(out, "On-circuit invalid packets:   %17u", mOnCircuitInvalidCount);
    summary_line(out, "");
    summary_line(out, "Decoding: ");
    summary_line(out, "%35s%10s%10s%10s%10s", "Message", "Count", "Time", "Max", "Avg");
    for (const auto& entry : mTemplatesByNumber)
    {
        const XeMessageTemplate* t = entry.second;
        if (t != nullptr && t->mTotalDecoded > 0)
        {
            summary_line(out, "%35s%10u%10f%10f%10f", t->getName(), t->mTotalDecoded,
                         static_cast<double>(t->mTotalDecodeTime), static_cast<double>(t->mMaxDecodeTimePerMsg),
                         static_cast<double>(t->mTotalDecodeTime / static_cast<float>(t->mTotalDecoded)));
        }
    }
    summary_line(out, "END MESSAGE LOG SUMMARY");
}

// ---------------------------------------------------------------------------
// System handlers with user data or member access

bool XeMessageSystem::checkUseCircuitCode(std::uint32_t code, const XeUUID& session_id) const
{
    if (code == 0)
    {
        XE_WARNS("Messaging") << "Got zero circuit code in use_circuit_code";
        return false;
    }
    const auto announced = mCircuitCodeSessions.find(code);
    if (announced == mCircuitCodeSessions.end())
    {
        XE_WARNS("Messaging") << "UseCircuitCode for " << code
                              << " received without AddCircuitCode message - aborting";
        return false;
    }
    if (session_id != announced->second)
    {
        XE_WARNS("Messaging") << "UseCircuitCode unmatched session id. Got " << session_id << " but expected "
                              << announced->second;
        return false;
    }
    return true;
}

bool XeMessageSystem::rebindUseCircuitCode(std::uint32_t code, std::uint64_t sender_key)
{
    const auto bound_address = mAddressByCode.find(code);
    const std::uint64_t old_address = bound_address == mAddressByCode.end() ? 0 : bound_address->second;
    const auto bound_code = mCodeByAddress.find(sender_key);
    const std::uint32_t old_code = bound_code == mCodeByAddress.end() ? 0 : bound_code->second;
    const auto host_of = [](std::uint64_t key)
    { return XeHost(static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key)); };

    if (old_address != 0)
    {
        if (old_address == sender_key && old_code == code)
        {
            XE_INFOS("Messaging") << "Got duplicate UseCircuitCode for circuit " << code << " to " << mLastSender;
            return false;
        }
        // The code moved to another address: the old binding is derelict.
        const auto derelict = mCodeByAddress.find(old_address);
        const std::uint32_t derelict_code = derelict == mCodeByAddress.end() ? 0 : derelict->second;
        mAddressByCode.erase(derelict_code);
        mCodeByAddress.erase(old_address);
        XE_INFOS("Messaging") << "Removing derelict lookup entry for circuit " << old_code << " to "
                              << host_of(old_address);
    }
    if (old_code != 0)
    {
        const XeHost sender_host = host_of(sender_key);
        XE_WARNS("Messaging") << "Disabling existing circuit for " << sender_host;
        disableCircuit(sender_host);
        if (old_code == code)
        {
            XE_WARNS("Messaging") << "Asymmetrical circuit to ip/port lookup!";
            XE_WARNS("Messaging") << "Multiple circuit codes for " << sender_host << " probably!";
            XE_WARNS("Messaging") << "Permanently disabling circuit";
            return false;
        }
        XE_WARNS("Messaging") << "Circuit code changed for " << mLastSender << " from " << old_code << " to "
                              << code;
    }
    return true;
}

void XeMessageSystem::processUseCircuitCode(XeMessageSystem* msg, void** user_data)
{
    std::uint32_t code = 0;
    msg->getU32Fast(_PREHASH_CircuitCode, _PREHASH_Code, code);
    const XeHost sender = msg->mLastSender;
    const std::uint64_t sender_key = hostKey(sender);
    XeUUID agent_id;
    XeUUID session_id;
    if (code != 0)
    {
        msg->getUUIDFast(_PREHASH_CircuitCode, _PREHASH_ID, agent_id);
        msg->getUUIDFast(_PREHASH_CircuitCode, _PREHASH_SessionID, session_id);
    }
    if (!msg->checkUseCircuitCode(code, session_id) || !msg->rebindUseCircuitCode(code, sender_key))
    {
        return;
    }

    const bool had_circuit = msg->mCircuits.findCircuit(sender) != nullptr;
    msg->openCircuit(sender, false);
    if (XeCircuitData* circuit = msg->mCircuits.findCircuit(sender))
    {
        circuit->setRemoteID(agent_id);
        circuit->setRemoteSessionID(session_id);
        if (!had_circuit)
        {
            // The packet that carried this message is the circuit's first.
            circuit->checkPacketInID(msg->mIncomingPacketId, false);
        }
    }
    msg->mCodeByAddress[sender_key] = code;
    msg->mAddressByCode[code] = sender_key;
    XE_INFOS("Messaging") << "Circuit code " << code << " from " << sender << " for agent " << agent_id
                          << " in session " << session_id;

    if (user_data != nullptr && *user_data != nullptr)
    {
        static_cast<XeCircuitCodeResponder*>(*user_data)->resolveAgentId(sender, agent_id);
    }
}

void XeMessageSystem::processError(XeMessageSystem* msg, void**)
{
    std::int32_t code = 0;
    std::string token;
    XeUUID id;
    std::string system;
    std::string message;
    msg->getS32Fast(_PREHASH_Data, _PREHASH_Code, code);
    msg->getStringFast(_PREHASH_Data, _PREHASH_Token, token);
    msg->getUUIDFast(_PREHASH_Data, _PREHASH_ID, id);
    msg->getStringFast(_PREHASH_Data, _PREHASH_System, system);
    msg->getStringFast(_PREHASH_Data, _PREHASH_Message, message);
    XE_WARNS("Messaging") << "Message error from " << msg->mLastSender << " - " << code << " " << token << " "
                          << id << " \"" << system << "\" \"" << message << "\"";
}

const char* XeMessageSystem::getCurrentMessageName() const
{
    return mCurrentReader ? mCurrentReader->getMessageName() : nullptr;
}

void XeMessageSystem::processOpenCircuit(XeMessageSystem* msg, void**)
{
    if (!msg->mCurrentReader)
    {
        return; // only ever called while a message is being read
    }
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    msg->mCurrentReader->getIPAddr(_PREHASH_CircuitInfo, _PREHASH_IP, ip);
    msg->mCurrentReader->getIPPort(_PREHASH_CircuitInfo, _PREHASH_Port, port);
    msg->openCircuit(XeHost(ip, port), false);
}

// ---------------------------------------------------------------------------
// What the circuits ask

double XeMessageSystem::getMessageTimeSeconds(bool update)
{
    if (update || mMessageTimeSeconds == 0.0)
    {
        mMessageTimeSeconds = real_clock_seconds();
    }
    return mMessageTimeSeconds;
}

std::uint64_t XeMessageSystem::getMessageTimeUsecs(bool update)
{
    return static_cast<std::uint64_t>(getMessageTimeSeconds(update) * 1000000.0);
}

void XeMessageSystem::newMessageFast(const char* name)
{
    const XeMessageConfig::Flavor flavor = XeMessageConfig::getMessageFlavor(name ? name : "");
    const bool use_template =
        flavor == XeMessageConfig::TEMPLATE_FLAVOR ||
        (flavor != XeMessageConfig::XESD_FLAVOR &&
         XeMessageConfig::getServerDefaultFlavor() != XeMessageConfig::XESD_FLAVOR);
    mCurrentBuilder = use_template ? static_cast<XeMessageBuilder*>(mTemplateBuilder.get())
                                   : static_cast<XeMessageBuilder*>(mSDBuilder.get());
    mCurrentBuilder->newMessage(name);
    mReliableSend = false;
}

void XeMessageSystem::nextBlockFast(const char* block)
{
    if (mCurrentBuilder)
    {
        mCurrentBuilder->nextBlock(block);
    }
}

void XeMessageSystem::addU8Fast(const char* var, std::uint8_t value)
{
    if (mCurrentBuilder)
    {
        mCurrentBuilder->addU8(var, value);
    }
}

void XeMessageSystem::addU32Fast(const char* var, std::uint32_t value)
{
    if (mCurrentBuilder)
    {
        mCurrentBuilder->addU32(var, value);
    }
}

namespace
{
// Acknowledgements ride on a datagram only within this budget, and the
// count byte caps them.
constexpr std::int32_t ACK_BUDGET_BYTES = 1200;
constexpr std::int32_t MAX_APPENDED_ACKS = 250;
constexpr std::int32_t BIG_MESSAGE_BYTES = 1500;
constexpr std::int32_t EXTRA_BIG_MESSAGE_BYTES = 4000;
constexpr std::int32_t DEFAULT_RELIABLE_RETRIES = 3;

void put_u32_big_endian(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

bool is_valid_destination(const XeHost& host)
{
    return host.getAddress() != 0 && host.getPort() != 0;
}
} // namespace

void XeMessageSystem::clearReliableSend()
{
    mReliableSend = false;
    mReliableParams = XeReliableSendParams();
}

XeCircuitData* XeMessageSystem::sendingCircuit(const XeHost& host, const char* name)
{
    XeCircuitData* circuit = mCircuits.findCircuit(host);
    if (!circuit)
    {
        if (!mRejectOffCircuit)
        {
            return mCircuits.addCircuitData(host, 0);
        }
        if (mVerboseLog)
        {
            XE_INFOS_ONCE("Messaging") << "MSG: -> " << host << "\tUNKNOWN CIRCUIT:\t" << name;
        }
        XE_WARNS_ONCE("Messaging") << "sendMessage - Trying to send " << name << " on unknown circuit " << host;
        return nullptr;
    }
    if (!circuit->isAlive())
    {
        if (mVerboseLog)
        {
            XE_INFOS("Messaging") << "MSG: -> " << host << "\tDEAD CIRCUIT\t\t" << name;
        }
        XE_WARNS("Messaging") << "sendMessage - Trying to send message " << name << " to dead circuit " << host;
        return nullptr;
    }
    return circuit;
}

std::function<void(std::int32_t)> XeMessageSystem::pendingCompletion() const
{
    if (!mReliableSend || !mReliableParams.callback)
    {
        return {};
    }
    const XeReliableCallback callback = mReliableParams.callback;
    void* data = mReliableParams.callbackData;
    return [callback, data](std::int32_t result) { callback(data, result); };
}

void XeMessageSystem::launchUntrustedSend(const XeHost& host, const std::string& name, const XeSD& body)
{
    XeCoros::getInstance()->launch(
        "XeMessageSystem::sendUntrustedSimulatorMessageCoro",
        [url = host.getUntrustedMessageCapURL(), name, body, callback = pendingCompletion()] {
            sendUntrustedSimulatorMessageCoro(url, name, body, callback);
        });
}

std::int32_t XeMessageSystem::appendAcks(XeCircuitData* circuit, std::uint8_t* data, std::int32_t size,
                                         std::string* log)
{
    const std::int32_t free_slots = size < ACK_BUDGET_BYTES ? (ACK_BUDGET_BYTES - size) / PACKET_ID_SIZE : 0;
    const std::vector<std::uint32_t>& acks = circuit->getAcks();
    const std::int32_t count =
        std::min({free_slots, static_cast<std::int32_t>(std::min<std::size_t>(acks.size(), MAX_APPENDED_ACKS)),
                  MAX_APPENDED_ACKS});
    if (count <= 0)
    {
        return size;
    }
    data[0] |= FLAG_ACKS;
    std::ostringstream ids;
    for (std::int32_t i = 0; i < count; ++i)
    {
        put_u32_big_endian(data + size, acks[static_cast<std::size_t>(i)]);
        size += PACKET_ID_SIZE;
        if (log)
        {
            ids << acks[static_cast<std::size_t>(i)] << " ";
        }
    }
    circuit->removeFrontAcks(static_cast<std::size_t>(count));
    data[size++] = static_cast<std::uint8_t>(count);
    if (log)
    {
        *log = ids.str();
    }
    return size;
}

std::int32_t XeMessageSystem::sendMessage(const XeHost& host)
{
    if (!mCurrentBuilder)
    {
        return 0;
    }
    if (!mCurrentBuilder->isBuilt())
    {
        mOutgoingSize =
            static_cast<std::int32_t>(mCurrentBuilder->buildMessage(mOutgoingBuffer, MAX_BUFFER_SIZE, 0));
    }
    if (!is_valid_destination(host))
    {
        return 0;
    }
    const char* name = mCurrentBuilder->getMessageName();
    XeCircuitData* circuit = sendingCircuit(host, name ? name : "");
    if (!circuit)
    {
        return 0;
    }

    if (mCurrentBuilder == mSDBuilder.get())
    {
        launchUntrustedSend(host, name ? name : "", mSDBuilder->getMessage());
        clearReliableSend();
        return 1;
    }

    std::memset(mOutgoingBuffer, 0, PACKET_HEADER_SIZE - 1);
    circuit->nextPacketOutID();
    put_u32_big_endian(mOutgoingBuffer + 1, circuit->getPacketOutID());

    std::uint8_t* data = mOutgoingBuffer;
    std::int32_t size = mOutgoingSize;
    mCurrentBuilder->zeroCodeCompress(&data, &size);

    const std::string_view name_text(name ? name : "");
    if (size > BIG_MESSAGE_BYTES && name_text != "ChildAgentUpdate" && name_text != "SendXferPacket")
    {
        XE_WARNS("Messaging") << "sendMessage - Trying to send "
                              << (size > EXTRA_BIG_MESSAGE_BYTES ? "EXTRA " : "") << "BIG message " << name_text
                              << " - " << size;
    }

    if (mReliableSend)
    {
        data[0] |= FLAG_RELIABLE;
        if (circuit->getUnackedPacketCount() == 0)
        {
            mCircuits.getUnackedCircuitMap()[host] = circuit;
        }
        circuit->addReliablePacket(mSocket, data, size, &mReliableParams);
        ++mReliableSentCount;
    }

    std::string acks_log;
    if (name_text != "PacketAck")
    {
        size = appendAcks(circuit, data, size, mVerboseLog ? &acks_log : nullptr);
    }

    if (mPacketRing.sendPacket(mSocket, reinterpret_cast<const char*>(data), size, host))
    {
        circuit->addBytesOut(size);
    }
    else
    {
        ++mSendFailureCount;
    }

    if (mVerboseLog)
    {
        char numbers[64];
        std::snprintf(numbers, sizeof(numbers), "\t%6d\t%6d\t%6d ", mOutgoingSize, size,
                      static_cast<int>(circuit->getPacketOutID()));
        XE_INFOS("Messaging") << "MSG: -> " << host << numbers << name_text << (mReliableSend ? " reliable " : "")
                              << (acks_log.empty() ? "" : "\tACKS:\t") << acks_log;
    }

    ++mSentPacketCount;
    mSentByteCount += size;
    clearReliableSend();
    return size;
}

std::int32_t XeMessageSystem::sendReliable(const XeHost& host)
{
    return sendReliable(host, DEFAULT_RELIABLE_RETRIES, true, 0.f, nullptr, nullptr);
}

std::int32_t XeMessageSystem::sendReliable(const XeHost& host, std::int32_t retries, bool ping_based_timeout,
                                           float timeout, XeReliableCallback callback, void* callback_data)
{
    if (ping_based_timeout)
    {
        // Five times the ping in seconds, never below a second; without a
        // circuit the ping is taken as two seconds.
        const XeCircuitData* circuit = mCircuits.findCircuit(host);
        const float ping_ms =
            circuit ? const_cast<XeCircuitData*>(circuit)->getPingDelayAveraged() : 2000.f;
        timeout = std::max(1.f, 0.005f * ping_ms);
    }
    mReliableSend = true;
    mReliableParams.host = host;
    mReliableParams.retries = retries;
    mReliableParams.pingBasedRetry = ping_based_timeout;
    mReliableParams.timeout = timeout;
    mReliableParams.callback = callback;
    mReliableParams.callbackData = callback_data;
    mReliableParams.messageName = mCurrentBuilder ? mCurrentBuilder->getMessageName() : nullptr;
    return sendMessage(host);
}

std::int32_t XeMessageSystem::sendMessage(const XeHost& host, const char* name, const XeSD& body)
{
    if (!is_valid_destination(host))
    {
        XE_WARNS("Messaging") << "trying to send message to invalid host";
        return 0;
    }
    launchUntrustedSend(host, name ? name : "", body);
    return 1;
}

void XeMessageSystem::sendUntrustedSimulatorMessageCoro(std::string url, std::string message_name, XeSD body,
                                                        std::function<void(std::int32_t)> callback)
{
    XeCoreHttpUtil::HttpCoroutineAdapter adapter("untrustedSimulatorMessage", 0);
    auto request = std::make_shared<XeCore::HttpRequest>();
    auto options = std::make_shared<XeCore::HttpOptions>();
    auto headers = std::make_shared<XeCore::HttpHeaders>();
    if (url.empty())
    {
        XE_WARNS("Messaging") << "sendUntrustedSimulatorMessageCoro called with empty capability!";
        return;
    }
    // The capability URL grants access by itself, so only the name is logged.
    XE_INFOS("Messaging") << "sendUntrustedSimulatorMessageCoro: message " << message_name;
    XeSD post = XeSD::newMap();
    post.insert("message", XeSD(message_name));
    post.insert("body", body);
    XeSD result = adapter.postAndSuspend(request, url, post, options, headers);
    const XeCore::HttpStatus status = XeCoreHttpUtil::HttpCoroutineAdapter::getStatusFromXeSD(
        result[XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HTTP_RESULT]);
    if (callback)
    {
        callback(status ? SEND_RESULT_OK : SEND_RESULT_TIMEOUT);
    }
}

void XeMessageSystem::cleanupConnection(const XeHost& host)
{
    if (sTransferHooks.cleanupConnection)
    {
        sTransferHooks.cleanupConnection(host);
    }
}

std::int32_t XeMessageSystem::sendMessage(const XeHost& host, std::shared_ptr<XeOutboundMessage> message)
{
    if (!message)
    {
        return 0;
    }
    return sendMessage(host, message->mName.c_str(), message->mBody);
}

// ---------------------------------------------------------------------------
// Start and end of messaging

bool start_messaging_system(const std::string& template_name, std::uint32_t port, std::int32_t version_major,
                            std::int32_t version_minor, std::int32_t version_patch, bool b_dump_prehash_file,
                            const std::string& secret, XeCircuitCodeResponder* responder,
                            bool failure_is_fatal, float circuit_heartbeat_interval, float circuit_timeout)
{
    gMessageSystem = new XeMessageSystem(template_name, port, version_major, version_minor, version_patch,
                                         failure_is_fatal, circuit_heartbeat_interval, circuit_timeout);
    sSharedSecret = secret;

    if (!gMessageSystem)
    {
        XE_ERRS("AppInit") << "Messaging system initialization failed.";
    }
    XeMessageSystem* msg = gMessageSystem;
    if (msg->isError())
    {
        return false;
    }

    if (b_dump_prehash_file)
    {
        write_prehash_files();
        std::exit(0);
    }

    if (msg->getTemplateVersion() != gPrehashVersionNumber)
    {
        XE_INFOS("AppInit") << "Message template version does not match prehash version number";
        XE_INFOS("AppInit") << "Run simulator with -prehash command line option to rebuild prehash data";
    }
    else
    {
        XE_DEBUGS("AppInit") << "Message template version matches prehash version number";
    }

    msg->setHandlerFuncFast(_PREHASH_StartPingCheck, process_start_ping_check, nullptr);
    msg->setHandlerFuncFast(_PREHASH_CompletePingCheck, process_complete_ping_check, nullptr);
    msg->setHandlerFuncFast(_PREHASH_OpenCircuit, XeMessageSystem::processOpenCircuit, nullptr);
    msg->setHandlerFuncFast(_PREHASH_CloseCircuit, process_close_circuit, nullptr);
    msg->setHandlerFuncFast(_PREHASH_AddCircuitCode, process_add_circuit_code, nullptr);
    msg->setHandlerFuncFast(_PREHASH_UseCircuitCode, XeMessageSystem::processUseCircuitCode,
                            static_cast<void*>(responder));
    msg->setHandlerFuncFast(_PREHASH_PacketAck, process_packet_ack, nullptr);
    msg->setHandlerFuncFast(_PREHASH_CreateTrustedCircuit, process_create_trusted_circuit, nullptr);
    msg->setHandlerFuncFast(_PREHASH_DenyTrustedCircuit, process_deny_trusted_circuit, nullptr);
    msg->setHandlerFuncFast(_PREHASH_Error, XeMessageSystem::processError, nullptr);
    msg->setHandlerFuncFast(_PREHASH_RequestTrustedCircuit, null_message_callback, nullptr);

    transfer_init();
    // HTTP requests to the region tell it which UDP port this viewer listens on.
    XeCoreHttpUtil::setMessageSystemPortSource(
        []() -> std::uint32_t
        {
            XeMessageSystem* system = gMessageSystem;
            return system && system->getReceivePort() > 0 ? static_cast<std::uint32_t>(system->getReceivePort())
                                                          : 0u;
        });
    return true;
}

void end_messaging_system(bool print_summary)
{
    transfer_cleanup();
    XeCoreHttpUtil::setMessageSystemPortSource({});
    XeMessageSystem* msg = gMessageSystem;
    if (!msg)
    {
        return;
    }
    msg->stopLogging();
    if (print_summary)
    {
        std::ostringstream summary;
        msg->writeLogSummary(summary);
        XE_INFOS("Messaging") << summary.str();
    }
    delete msg;
    gMessageSystem = nullptr;
}

// ---------------------------------------------------------------------------
// Prehash files

void write_prehash_files()
{
    const float version = gMessageSystem ? gMessageSystem.get()->getTemplateVersion() : gPrehashVersionNumber;
    const std::string folder = "../../kelp/xemessage/";

    write_prehash_file(
        folder + "message_prehash.h",
        [version](std::FILE* f)
        {
            std::fprintf(f, "/**\n * @file message_prehash.h\n * @brief header file of externs of "
                            "prehashed variables plus defines.\n *\n * Part of Stonebay; see the "
                            "licence file at the top of the source tree.\n */\n");
            std::fprintf(f, "\n#ifndef Xe_MESSAGE_PREHASH_H\n#define Xe_MESSAGE_PREHASH_H\n\n");
            std::fprintf(f, "/**\n * Generated from message template version number %.3f\n */\n",
                         static_cast<double>(version));
            std::fprintf(f, "\n\nextern F32 const gPrehashVersionNumber;\n\n");
            for_each_prehash_name([f](const char* name)
                                  { std::fprintf(f, "extern char const* const _PREHASH_%s;\n", name); });
            std::fprintf(f, "\n\n#endif\n");
        });

    write_prehash_file(
        folder + "message_prehash.cpp",
        [version](std::FILE* f)
        {
            std::fprintf(f, "/**\n * @file message_prehash.cpp\n * @brief file of prehashed variables\n"
                            " *\n * Part of Stonebay; see the licence file at the top of the source "
                            "tree.\n */\n\n");
            std::fprintf(f, "/**\n * Generated from message template version number %.3f\n */\n",
                         static_cast<double>(version));
            std::fprintf(f, "#include \"xecommon.h\"\n#include \"xemessagesystem.h\"\n\n");
            std::fprintf(f, "\n\nF32 const gPrehashVersionNumber = %.3ff;\n\n", static_cast<double>(version));
            for_each_prehash_name(
                [f](const char* name)
                {
                    std::fprintf(f,
                                 "char const* const _PREHASH_%s = "
                                 "XeMessageStringTable::getInstance()->getString(\"%s\");\n",
                                 name, name);
                });
        });
}

// ---------------------------------------------------------------------------
// Receiving

double XeMessageSystem::messageTimeSeconds(bool refresh)
{
    XeMessageSystem* system = gMessageSystem;
    if (system == nullptr)
    {
        return real_clock_seconds();
    }
    if (refresh)
    {
        system->mMessageTimeSeconds = real_clock_seconds();
    }
    return system->mMessageTimeSeconds;
}

std::uint64_t XeMessageSystem::messageTimeMicroseconds(bool refresh)
{
    XeMessageSystem* system = gMessageSystem;
    if (system == nullptr)
    {
        return XeTimer::totalMicroseconds();
    }
    return static_cast<std::uint64_t>(messageTimeSeconds(refresh) * 1000000.0);
}

std::int32_t XeMessageSystem::drainSocketIntoRing()
{
    return mPacketRing.drainSocket(mSocket);
}

void XeMessageSystem::resetReceiveState()
{
    mIncomingPacketId = 0;
    mZeroCodedSize = 0;
    mLastSender.invalidate();
    mLastReceivingInterface.invalidate();
    if (mCurrentReader != nullptr)
    {
        mCurrentReader->clearMessage();
    }
    mFromTrustedService = false;
}

std::int32_t XeMessageSystem::zeroCodeExpand(std::uint8_t** data, std::int32_t* data_size)
{
    const std::int32_t size = *data_size;
    if (size < MIN_VALID_PACKET_SIZE)
    {
        XE_WARNS("Messaging") << "zeroCodeExpand() called with data_size of " << size;
    }
    mRawReceivedByteCount += std::max(size, 0);

    std::uint8_t* in = *data;
    if (size <= 0 || (in[0] & FLAG_ZEROCODED) == 0)
    {
        return 0;
    }

    ++mZeroCodedPacketCount;
    mZeroCodedByteCount += size;
    in[0] &= static_cast<std::uint8_t>(~FLAG_ZEROCODED);

    // The header is never coded; a packet shorter than it is copied whole.
    const std::int32_t header = std::min(size, PACKET_HEADER_SIZE);
    std::memcpy(mExpandBuffer, in, static_cast<size_t>(header));
    std::int32_t out = header;
    std::int32_t pos = header;

    // Every write below is checked against the buffer first; an overflow
    // hands back an empty packet rather than a partial one.
    auto overflow = [this, &out](int check)
    {
        XE_WARNS("Messaging") << "attempt to write past reasonable encoded buffer size " << check;
        callExceptionFunc(EXC_WROTE_PAST_BUFFER);
        out = 0;
    };

    while (pos < size)
    {
        if (out >= MAX_BUFFER_SIZE)
        {
            overflow(1);
            break;
        }
        const std::uint8_t byte = in[pos++];
        mExpandBuffer[out++] = byte;
        if (byte != 0)
        {
            continue;
        }
        bool stopped = false;
        while (pos < size && in[pos] == 0)
        {
            ++pos;
            if (out >= MAX_BUFFER_SIZE - 256)
            {
                overflow(2);
                stopped = true;
                break;
            }
            std::memset(mExpandBuffer + out, 0, 256);
            out += 256;
        }
        if (stopped || pos >= size)
        {
            break;
        }
        const std::int32_t count = in[pos++];
        if (out > MAX_BUFFER_SIZE - count)
        {
            overflow(3);
            break;
        }
        std::memset(mExpandBuffer + out, 0, static_cast<size_t>(count - 1));
        out += count - 1;
    }

    *data = mExpandBuffer;
    *data_size = out;
    mExpandedByteCount += out;
    return size;
}

bool XeMessageSystem::checkMessages()
{
    if (mReceiveCountEntries == 0)
    {
        mMessageTimeSeconds = real_clock_seconds();
        mCountStartTime = mMessageTimeSeconds;
    }

    bool valid = false;
    std::int32_t size = 0;
    do
    {
        resetReceiveState();
        size = mPacketRing.receivePacket(mSocket, reinterpret_cast<char*>(mReceiveBuffer));
        mReceiveSize = std::max(size, 0);
        mLastSender = mPacketRing.getLastSender();
        mLastReceivingInterface = mPacketRing.getLastReceivingInterface();

        if (size < MIN_VALID_PACKET_SIZE)
        {
            if (size > 0)
            {
                XE_WARNS("Messaging") << "Invalid (too short) packet discarded " << size;
                callExceptionFunc(EXC_PACKET_TOO_SHORT);
            }
            continue;
        }

        std::uint8_t* buffer = mReceiveBuffer;
        std::int32_t acks = 0;
        std::int32_t true_size = size;
        if ((buffer[0] & FLAG_ACKS) != 0)
        {
            acks = buffer[size - 1];
            true_size = size - 1;
            if (true_size < acks * PACKET_ID_SIZE + MIN_VALID_PACKET_SIZE)
            {
                XE_WARNS("Messaging") << "Malformed packet received. Packet size " << true_size
                                      << " with invalid no. of acks " << acks;
                size = true_size;
                continue;
            }
            size = true_size - acks * PACKET_ID_SIZE;
        }

        mZeroCodedSize = zeroCodeExpand(&buffer, &size);
        mIncomingPacketId = read_u32_be(buffer + 1);
        // Kept apart from the receive state, which refusals reset.
        const XeHost sender = mLastSender;
        const std::uint32_t id = mIncomingPacketId;

        XeCircuitData* circuit = mCircuits.findCircuit(sender);
        if (circuit == nullptr)
        {
            if (!mRejectOffCircuit)
            {
                circuit = mCircuits.addCircuitData(sender, id);
                circuit->setPacketInID(id);
            }
        }
        else if (!circuit->isAlive())
        {
            if (mRejectOffCircuit)
            {
                circuit = nullptr;
            }
            else
            {
                circuit->setAlive(true);
                circuit->setPacketInID(id);
            }
        }

        if (circuit != nullptr && acks > 0)
        {
            // The ack next to the count byte first; the acks are never
            // coded, so they are read from the bytes as received.
            for (std::int32_t i = 1; i <= acks; ++i)
            {
                circuit->ackReliablePacket(read_u32_be(mReceiveBuffer + true_size - i * PACKET_ID_SIZE));
            }
            if (circuit->getUnackedPacketCount() == 0)
            {
                mCircuits.getUnackedCircuitMap().erase(sender);
            }
        }

        const bool reliable = (buffer[0] & FLAG_RELIABLE) != 0;
        const bool resent = (buffer[0] & FLAG_RESENT) != 0;
        if (resent && circuit != nullptr && circuit->isDuplicateResend(id))
        {
            if (reliable)
            {
                circuit->queueAck(id);
            }
            XE_DEBUGS("Messaging") << "Discarding duplicate resend from " << sender;
            if (mVerboseLog)
            {
                char figures[64];
                std::snprintf(figures, sizeof(figures), "\t%6d\t%6d\t%6u ", size,
                              mZeroCodedSize > 0 ? mZeroCodedSize : size, id);
                XE_INFOS("Messaging") << "MSG: <- " << sender << figures << "(unknown)"
                                      << (reliable ? " reliable" : "") << " resent "
                                      << (acks > 0 ? "acks" : "") << " DISCARD DUPLICATE";
            }
            ++mReceivedPacketCount;
            continue;
        }

        auto refuse = [this, &sender]()
        {
            XeCircuitData* now = mCircuits.findCircuit(sender);
            if (mRejectOffCircuit && (now == nullptr || !now->isAlive()))
            {
                XE_WARNS("Messaging") << "Invalid Packet from invalid circuit " << sender;
                ++mOffCircuitRejectCount;
            }
            else
            {
                ++mOnCircuitInvalidCount;
            }
        };

        const bool trusted = circuit != nullptr && circuit->isTrusted();
        if (!mTemplateReader->validateMessage(buffer, size, sender, trusted))
        {
            resetReceiveState();
            refuse();
            continue;
        }

        const char* name = mTemplateReader->getMessageName();
        if (circuit == nullptr && (name == nullptr || std::strcmp(name, _PREHASH_UseCircuitCode) != 0))
        {
            logMsgFromInvalidCircuit(sender, reliable);
            resetReceiveState();
            refuse();
            continue;
        }
        if (circuit != nullptr && !circuit->isTrusted() && mTemplateReader->isTrusted())
        {
            logTrustedMsgFromUntrustedCircuit(sender);
            resetReceiveState();
            mPendingTrustDenials.insert(sender);
            refuse();
            continue;
        }

        logValidMsg(circuit, sender, reliable, resent, acks > 0);
        if (!mTemplateReader->readMessage(buffer, sender))
        {
            refuse();
            continue;
        }
        // The handler may have made or removed the circuit.
        circuit = mCircuits.findCircuit(sender);
        ++mReceivedPacketCount;
        mReceivedByteCount += mReceiveSize;
        if (circuit != nullptr && reliable)
        {
            circuit->recordReceivedReliable(id, messageTimeMicroseconds(false));
            circuit->queueAck(id);
            ++mReliableReceivedCount;
        }
        valid = true;
        break;
    } while (size > 0);

    const double now = getMessageTimeSeconds(false);
    if (now - mLastCircuitDumpTime > mCircuitDumpInterval)
    {
        mPacketRing.dumpPacketRingStats();
        std::ostringstream circuits;
        circuits << mCircuits;
        XE_DEBUGS("Messaging") << "XeMessageSystem::dumpCircuitInfo " << circuits.str();
        mLastCircuitDumpTime = now;
    }

    if (!valid)
    {
        resetReceiveState();
    }
    return valid;
}

bool XeMessageSystem::checkMessagesAndPump(XeMessageCheckLock& lock, XePumpIO* pump)
{
    XeMessageSystem* system = lock.getMessageSystem();
    if (system->checkMessages())
    {
        return true;
    }
    const std::uint32_t before = system->mReceivedPacketCount;
    if (pump != nullptr)
    {
        pump->pump();
        pump->callback();
    }
    return system->mReceivedPacketCount != before;
}

void XeMessageSystem::processAcks(XeMessageCheckLock& lock, float collect_time)
{
    XeMessageSystem* system = lock.getMessageSystem();
    const double now = system->getMessageTimeSeconds(false);

    run_hook(sUpkeepHooks.updateTransfers);
    run_hook(sUpkeepHooks.retransmitXfers);
    run_hook(sUpkeepHooks.checkAssetTimeouts);

    system->mCircuits.updateWatchDogTimers(system);
    system->mCircuits.resendUnackedPackets(system->mResendDepth, system->mResendSize);
    system->mCircuits.sendAcks(collect_time);

    if (!system->mPendingTrustDenials.empty())
    {
        XE_INFOS("Messaging") << "Sending queued DenyTrustedCircuit messages.";
        for (const XeHost& host : system->mPendingTrustDenials)
        {
            system->reallySendDenyTrustedCircuit(host);
        }
        system->mPendingTrustDenials.clear();
    }

    bool dump = system->mMaxReceiveCountEntries >= 0 &&
                system->mReceiveCountEntries >= system->mMaxReceiveCountEntries;
    if (system->mMaxReceiveCountTime >= 0.f)
    {
        system->mReceiveCountElapsed =
            static_cast<float>(system->getMessageTimeSeconds(true) - system->mCountStartTime);
        if (system->mReceiveCountElapsed > system->mMaxReceiveCountTime)
        {
            dump = true;
        }
    }
    if (dump)
    {
        system->dumpReceiveCounts();
    }
    system->mReceiveCountEntries = 0;
    for (auto& entry : system->mTemplatesByNumber)
    {
        entry.second->mDecodeTimeThisFrame = 0.f;
    }

    if (now - system->mLastResendDumpTime > 30.0)
    {
        system->mLastResendDumpTime = now;
        system->mCircuits.dumpResends();
    }
}

// ---------------------------------------------------------------------------
// Structured messages

namespace
{
// Answers a trusted-service response through a node response.
class NodeToServiceResponse : public XeTrustedMessageService::Response
{
public:
    explicit NodeToServiceResponse(XeHTTPNode::ResponsePtr response) : mResponse(std::move(response)) {}
    void status(int code, const std::string& reason) override { mResponse->status(code, reason); }

private:
    XeHTTPNode::ResponsePtr mResponse;
};

// Answers a node response through a trusted-service response.
class ServiceToNodeResponse : public XeHTTPNode::Response
{
public:
    explicit ServiceToNodeResponse(XeTrustedMessageService::Response& response) : mResponse(response) {}
    void result(const XeSD&) override { status(200, "OK"); }
    void resultWithCode(std::int32_t code, const XeSD&) override { status(code, "(XeSD)"); }
    void resultWithStatus(std::int32_t code, const std::string& message, const XeSD&) override
    {
        status(code, message);
    }
    void status(std::int32_t code, const std::string& message) override { mResponse.status(code, message); }

private:
    XeTrustedMessageService::Response& mResponse;
};

// The trusted-message service's view of the message system.
class TrustedServiceCore : public XeTrustedMessageService::Core
{
public:
    bool isTrustedSender(const XeHost& host) override
    {
        XeMessageSystem* system = gMessageSystem;
        return system != nullptr && system->isTrustedSender(host);
    }
    bool isTrustedMessage(const std::string& name) override
    {
        XeMessageSystem* system = gMessageSystem;
        return system != nullptr && system->isTrustedMessage(name);
    }
    void receivedMessageFromTrustedSender() override
    {
        XeMessageSystem* system = gMessageSystem;
        if (system != nullptr)
        {
            system->markFromTrustedService();
        }
    }
    std::string getTemplateName(const XeSD::Binary& packet) override
    {
        XeMessageSystem* system = gMessageSystem;
        if (system == nullptr)
        {
            return std::string();
        }
        const XeMessageTemplate* found = system->findTemplateOfPacket(packet.data(),
                                                                      static_cast<std::int32_t>(packet.size()));
        return found ? std::string(found->getName()) : std::string();
    }
    void dispatch(const std::string& name, const XeSD& message,
                  XeTrustedMessageService::Response& response) override
    {
        XeMessageSystem::dispatch(name, message, XeHTTPNode::ResponsePtr(new ServiceToNodeResponse(response)));
    }
    void dispatchTemplate(const std::string& name, const XeSD& message,
                          XeTrustedMessageService::Response& response, bool trusted) override
    {
        XeMessageSystem::dispatchTemplate(name, message,
                                          XeHTTPNode::ResponsePtr(new ServiceToNodeResponse(response)), trusted);
    }
};

TrustedServiceCore& trusted_service_core()
{
    static TrustedServiceCore core;
    return core;
}

XeHTTPRegistration<XeMessageHandlerBridge> sMessageBridgeRegistration("/message/<message-name>");
XeHTTPRegistration<XeHTTPNodeAdapter<XeTrustedMessageService>>
    sTrustedMessageRegistration("/trusted-message/<message-name>");
} // namespace

template <>
void XeHTTPNodeAdapter<XeTrustedMessageService>::post(ResponsePtr response, const XeSD& context,
                                                      const XeSD& input) const
{
    XeTrustedMessageService service(trusted_service_core());
    NodeToServiceResponse answer(response);
    service.post(answer, context, input);
}

const XeMessageTemplate* XeMessageSystem::findTemplateOfPacket(const std::uint8_t* packet, std::int32_t size) const
{
    if (packet == nullptr || size < MIN_VALID_PACKET_SIZE)
    {
        return nullptr;
    }
    std::uint32_t number = packet[PACKET_HEADER_SIZE];
    if (number == 0xFF)
    {
        if (size < PACKET_HEADER_SIZE + 2)
        {
            return nullptr;
        }
        number = 0xFF00 + packet[PACKET_HEADER_SIZE + 1];
        if (packet[PACKET_HEADER_SIZE + 1] == 0xFF)
        {
            if (size < PACKET_HEADER_SIZE + 4)
            {
                return nullptr;
            }
            number = 0xFFFF0000u + ((static_cast<std::uint32_t>(packet[PACKET_HEADER_SIZE + 2]) << 8) |
                                    packet[PACKET_HEADER_SIZE + 3]);
        }
    }
    auto found = mTemplatesByNumber.find(number);
    return found == mTemplatesByNumber.end() ? nullptr : found->second;
}

bool XeMessageSystem::isTrustedMessage(const std::string& name) const
{
    const XeMessageTemplate* found = getTemplate(xe_intern_message_name(name.c_str()));
    return found != nullptr && found->getTrust() == MT_TRUST;
}

bool XeMessageSystem::isTrustedSender(const XeHost& host) const
{
    const XeCircuitData* circuit = mCircuits.findCircuit(host);
    return circuit != nullptr && circuit->isTrusted();
}

void XeMessageSystem::dispatch(const std::string& msg_name, const XeSD& message)
{
    dispatch(msg_name, message, XeHTTPNode::ResponsePtr(XeSimpleResponse::create()));
}

void XeMessageSystem::dispatch(const std::string& msg_name, const XeSD& message, XeHTTPNode::ResponsePtr response)
{
    XeMessageSystem* system = gMessageSystem;
    const char* interned = xe_intern_message_name(msg_name.c_str());
    if ((system == nullptr || system->getTemplate(interned) == nullptr) &&
        !XeMessageConfig::isValidMessage(msg_name))
    {
        XE_WARNS("Messaging") << "Ignoring unknown message " << msg_name;
        response->notFound("Invalid message name");
        return;
    }

    const std::string path = "/message/" + msg_name;
    XeSD context;
    static XeHTTPNode root;
    static bool built = false;
    if (!built)
    {
        built = true;
        XeHTTPRegistrar::buildAllServices(root);
    }
    const XeHTTPNode* handler = root.traverse(path, context);
    if (handler == nullptr)
    {
        XE_WARNS("Messaging") << "XeMessageService::dispatch > no handler for " << path;
        return;
    }
    XE_DEBUGS("Messaging") << "< \"" << msg_name << "\"";
    XE_DEBUGS("Messaging") << "context: " << context;
    XE_DEBUGS("Messaging") << "message: " << message;
    handler->post(response, context, message);
}

void XeMessageSystem::dispatchTemplate(const std::string& msg_name, const XeSD& message,
                                       XeHTTPNode::ResponsePtr response, bool trusted)
{
    XeMessageSystem* system = gMessageSystem;
    if (system == nullptr)
    {
        response->notFound();
        return;
    }
    const XeSD::Binary packet = message.get("body").get("binary-template-data").toBinary();
    // The packet is outside input: bounded by the receive buffer.
    const std::int32_t size = static_cast<std::int32_t>(std::min<std::size_t>(packet.size(), MAX_BUFFER_SIZE));
    std::copy_n(packet.begin(), size, system->mReceiveBuffer);
    const XeHost sender = system->mLastSender;
    if (size >= MIN_VALID_PACKET_SIZE &&
        system->mTemplateReader->validateMessage(system->mReceiveBuffer, size, sender, trusted) &&
        std::strcmp(system->mTemplateReader->getMessageName(), xe_intern_message_name(msg_name.c_str())) == 0)
    {
        system->mTemplateReader->readMessage(system->mReceiveBuffer, sender);
        response->result(XeSD());
    }
    else
    {
        system->resetReceiveState();
        response->notFound();
    }
}

// ---------------------------------------------------------------------------
// Composing and reading through the current builder and reader

bool XeMessageSystem::isTemplateBuilderCurrent() const
{
    return mCurrentBuilder != nullptr && mCurrentBuilder == mTemplateBuilder.get();
}

bool XeMessageSystem::isSDBuilderCurrent() const
{
    return mCurrentBuilder != nullptr && mCurrentBuilder == mSDBuilder.get();
}

void XeMessageSystem::newMessage(const char* name)
{
    newMessageFast(xe_intern_message_name(name));
}

void XeMessageSystem::nextBlock(const char* block)
{
    nextBlockFast(xe_intern_message_name(block));
}

void XeMessageSystem::clearMessage()
{
    if (mCurrentBuilder != nullptr)
    {
        mCurrentBuilder->clearMessage();
    }
    mReliableSend = false;
}

bool XeMessageSystem::isSendFullFast(const char* block)
{
    return mCurrentBuilder->isMessageFull(block);
}

bool XeMessageSystem::isSendFull(const char* block)
{
    return isSendFullFast(block ? xe_intern_message_name(block) : nullptr);
}

std::int32_t XeMessageSystem::builtMessageSize()
{
    return mCurrentBuilder->getMessageSize();
}

void XeMessageSystem::addBOOLFast(const char* var, bool value)
{
    mCurrentBuilder->addBOOL(var, value);
}

void XeMessageSystem::addBOOL(const char* var, bool value)
{
    mCurrentBuilder->addBOOL(xe_intern_message_name(var), value);
}

void XeMessageSystem::addBinaryDataFast(const char* var, const void* data, std::int32_t size)
{
    mCurrentBuilder->addBinaryData(var, data, size);
}

void XeMessageSystem::addBinaryData(const char* var, const void* data, std::int32_t size)
{
    mCurrentBuilder->addBinaryData(xe_intern_message_name(var), data, size);
}

void XeMessageSystem::addS8Fast(const char* var, std::int8_t value)
{
    mCurrentBuilder->addS8(var, value);
}

void XeMessageSystem::addS8(const char* var, std::int8_t value)
{
    mCurrentBuilder->addS8(xe_intern_message_name(var), value);
}

void XeMessageSystem::addU8(const char* var, std::uint8_t value)
{
    mCurrentBuilder->addU8(xe_intern_message_name(var), value);
}

void XeMessageSystem::addS16Fast(const char* var, std::int16_t value)
{
    mCurrentBuilder->addS16(var, value);
}

void XeMessageSystem::addU16Fast(const char* var, std::uint16_t value)
{
    mCurrentBuilder->addU16(var, value);
}

void XeMessageSystem::addF32Fast(const char* var, float value)
{
    mCurrentBuilder->addF32(var, value);
}

void XeMessageSystem::addF32(const char* var, float value)
{
    mCurrentBuilder->addF32(xe_intern_message_name(var), value);
}

void XeMessageSystem::addS32Fast(const char* var, std::int32_t value)
{
    mCurrentBuilder->addS32(var, value);
}

void XeMessageSystem::addS32(const char* var, std::int32_t value)
{
    mCurrentBuilder->addS32(xe_intern_message_name(var), value);
}

void XeMessageSystem::addU32(const char* var, std::uint32_t value)
{
    mCurrentBuilder->addU32(xe_intern_message_name(var), value);
}

void XeMessageSystem::addU64Fast(const char* var, std::uint64_t value)
{
    mCurrentBuilder->addU64(var, value);
}

void XeMessageSystem::addU64(const char* var, std::uint64_t value)
{
    mCurrentBuilder->addU64(xe_intern_message_name(var), value);
}

void XeMessageSystem::addF64Fast(const char* var, double value)
{
    mCurrentBuilder->addF64(var, value);
}

void XeMessageSystem::addVector3Fast(const char* var, const XeVector3& value)
{
    mCurrentBuilder->addVector3(var, value);
}

void XeMessageSystem::addVector3(const char* var, const XeVector3& value)
{
    mCurrentBuilder->addVector3(xe_intern_message_name(var), value);
}

void XeMessageSystem::addVector3d(const char* var, const XeVector3d& value)
{
    mCurrentBuilder->addVector3d(xe_intern_message_name(var), value);
}

void XeMessageSystem::addQuatFast(const char* var, const XeQuaternion& value)
{
    mCurrentBuilder->addQuat(var, value);
}

void XeMessageSystem::addUUIDFast(const char* var, const XeUUID& value)
{
    mCurrentBuilder->addUUID(var, value);
}

void XeMessageSystem::addUUID(const char* var, const XeUUID& value)
{
    mCurrentBuilder->addUUID(xe_intern_message_name(var), value);
}

void XeMessageSystem::addIPAddrFast(const char* var, std::uint32_t value)
{
    mCurrentBuilder->addIPAddr(var, value);
}

void XeMessageSystem::addStringFast(const char* var, const char* value)
{
    mCurrentBuilder->addString(var, value);
}

void XeMessageSystem::addString(const char* var, const char* value)
{
    mCurrentBuilder->addString(xe_intern_message_name(var), value);
}

void XeMessageSystem::addStringFast(const char* var, const std::string& value)
{
    mCurrentBuilder->addString(var, value);
}

void XeMessageSystem::addString(const char* var, const std::string& value)
{
    mCurrentBuilder->addString(xe_intern_message_name(var), value);
}

void XeMessageSystem::getBOOLFast(const char* block, const char* var, bool& data, std::int32_t blocknum)
{
    mCurrentReader->getBOOL(block, var, data, blocknum);
}

void XeMessageSystem::getBOOL(const char* block, const char* var, bool& data, std::int32_t blocknum)
{
    mCurrentReader->getBOOL(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getS8Fast(const char* block, const char* var, std::int8_t& data, std::int32_t blocknum)
{
    mCurrentReader->getS8(block, var, data, blocknum);
}

void XeMessageSystem::getS8(const char* block, const char* var, std::int8_t& data, std::int32_t blocknum)
{
    mCurrentReader->getS8(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getU8Fast(const char* block, const char* var, std::uint8_t& data, std::int32_t blocknum)
{
    mCurrentReader->getU8(block, var, data, blocknum);
}

void XeMessageSystem::getU8(const char* block, const char* var, std::uint8_t& data, std::int32_t blocknum)
{
    mCurrentReader->getU8(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getS16Fast(const char* block, const char* var, std::int16_t& data, std::int32_t blocknum)
{
    mCurrentReader->getS16(block, var, data, blocknum);
}

void XeMessageSystem::getU16Fast(const char* block, const char* var, std::uint16_t& data, std::int32_t blocknum)
{
    mCurrentReader->getU16(block, var, data, blocknum);
}

void XeMessageSystem::getS32Fast(const char* block, const char* var, std::int32_t& data, std::int32_t blocknum)
{
    mCurrentReader->getS32(block, var, data, blocknum);
}

void XeMessageSystem::getS32(const char* block, const char* var, std::int32_t& data, std::int32_t blocknum)
{
    mCurrentReader->getS32(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getU32Fast(const char* block, const char* var, std::uint32_t& data, std::int32_t blocknum)
{
    mCurrentReader->getU32(block, var, data, blocknum);
}

void XeMessageSystem::getU32(const char* block, const char* var, std::uint32_t& data, std::int32_t blocknum)
{
    mCurrentReader->getU32(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getU64Fast(const char* block, const char* var, std::uint64_t& data, std::int32_t blocknum)
{
    mCurrentReader->getU64(block, var, data, blocknum);
}

void XeMessageSystem::getU64(const char* block, const char* var, std::uint64_t& data, std::int32_t blocknum)
{
    mCurrentReader->getU64(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getF32Fast(const char* block, const char* var, float& data, std::int32_t blocknum)
{
    mCurrentReader->getF32(block, var, data, blocknum);
}

void XeMessageSystem::getF32(const char* block, const char* var, float& data, std::int32_t blocknum)
{
    mCurrentReader->getF32(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getF64Fast(const char* block, const char* var, double& data, std::int32_t blocknum)
{
    mCurrentReader->getF64(block, var, data, blocknum);
}

void XeMessageSystem::getVector3Fast(const char* block, const char* var, XeVector3& data, std::int32_t blocknum)
{
    mCurrentReader->getVector3(block, var, data, blocknum);
}

void XeMessageSystem::getVector3(const char* block, const char* var, XeVector3& data, std::int32_t blocknum)
{
    mCurrentReader->getVector3(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getVector3d(const char* block, const char* var, XeVector3d& data, std::int32_t blocknum)
{
    mCurrentReader->getVector3d(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getVector4Fast(const char* block, const char* var, XeVector4& data, std::int32_t blocknum)
{
    mCurrentReader->getVector4(block, var, data, blocknum);
}

void XeMessageSystem::getQuatFast(const char* block, const char* var, XeQuaternion& data, std::int32_t blocknum)
{
    mCurrentReader->getQuat(block, var, data, blocknum);
}

void XeMessageSystem::getQuat(const char* block, const char* var, XeQuaternion& data, std::int32_t blocknum)
{
    mCurrentReader->getQuat(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getUUIDFast(const char* block, const char* var, XeUUID& data, std::int32_t blocknum)
{
    mCurrentReader->getUUID(block, var, data, blocknum);
}

void XeMessageSystem::getUUID(const char* block, const char* var, XeUUID& data, std::int32_t blocknum)
{
    mCurrentReader->getUUID(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getIPAddrFast(const char* block, const char* var, std::uint32_t& data, std::int32_t blocknum)
{
    mCurrentReader->getIPAddr(block, var, data, blocknum);
}

void XeMessageSystem::getIPPortFast(const char* block, const char* var, std::uint16_t& data, std::int32_t blocknum)
{
    mCurrentReader->getIPPort(block, var, data, blocknum);
}

void XeMessageSystem::getStringFast(const char* block, const char* var, std::string& data, std::int32_t blocknum)
{
    mCurrentReader->getString(block, var, data, blocknum);
    // Both message forms give at most this much, as the template reader does.
    if (data.size() > static_cast<std::size_t>(XeTemplateMessageReader::MAX_STRING))
    {
        data.resize(XeTemplateMessageReader::MAX_STRING);
    }
}

void XeMessageSystem::getString(const char* block, const char* var, std::string& data, std::int32_t blocknum)
{
    getStringFast(xe_intern_message_name(block), xe_intern_message_name(var), data, blocknum);
}

void XeMessageSystem::getStringFast(const char* block, const char* var, std::int32_t buffer_size, char* buffer,
                                    std::int32_t blocknum)
{
    if (buffer_size <= 0)
    {
        XE_WARNS("Messaging") << "buffer_size <= 0";
        return;
    }
    mCurrentReader->getString(block, var, buffer_size, buffer, blocknum);
}

void XeMessageSystem::getString(const char* block, const char* var, std::int32_t buffer_size, char* buffer,
                                std::int32_t blocknum)
{
    getStringFast(xe_intern_message_name(block), xe_intern_message_name(var), buffer_size, buffer, blocknum);
}

void XeMessageSystem::getBinaryDataFast(const char* block, const char* var, void* datap, std::int32_t size,
                                        std::int32_t blocknum, std::int32_t max_size)
{
    mCurrentReader->getBinaryData(block, var, datap, size, blocknum, max_size);
}

void XeMessageSystem::getBinaryData(const char* block, const char* var, void* datap, std::int32_t size,
                                    std::int32_t blocknum, std::int32_t max_size)
{
    getBinaryDataFast(xe_intern_message_name(block), xe_intern_message_name(var), datap, size, blocknum,
                      max_size);
}

std::int32_t XeMessageSystem::getNumberOfBlocksFast(const char* block)
{
    return mCurrentReader->getNumberOfBlocks(block);
}

std::int32_t XeMessageSystem::getNumberOfBlocks(const char* block)
{
    return getNumberOfBlocksFast(xe_intern_message_name(block));
}

bool XeMessageSystem::hasBlock(const char* block)
{
    return getNumberOfBlocks(block) > 0;
}

std::int32_t XeMessageSystem::getSizeFast(const char* block, const char* var)
{
    return mCurrentReader->getSize(block, var);
}

std::int32_t XeMessageSystem::getSize(const char* block, const char* var)
{
    return getSizeFast(xe_intern_message_name(block), xe_intern_message_name(var));
}

std::int32_t XeMessageSystem::getSizeFast(const char* block, std::int32_t blocknum, const char* var)
{
    return mCurrentReader->getSize(block, blocknum, var);
}

std::int32_t XeMessageSystem::getSize(const char* block, std::int32_t blocknum, const char* var)
{
    return getSizeFast(xe_intern_message_name(block), blocknum, xe_intern_message_name(var));
}

std::int32_t XeMessageSystem::readMessageSize()
{
    return mCurrentReader->getMessageSize();
}
