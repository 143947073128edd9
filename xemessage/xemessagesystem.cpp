#include "xemessagesystem.h"

#include "message_prehash.h"
#include "xeapr.h"
#include "xeerror.h"
#include "xefile.h"
#include "xemessageconfig.h"
#include "xemessagereader.h"
#include "xemessagestringtable.h"
#include "xenet.h"
#include "xesdmessagebuilder.h"
#include "xesdmessagereader.h"
#include "xestringutil.h"
#include "xetemplatemessagebuilder.h"
#include "xetemplatemessagereader.h"
#include "xetemplateparser.h"
#include "xetemplatetokenizer.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

XePounceable<XeMessageSystem*> gMessageSystem;

namespace
{
XeTransferManagerHooks sTransferHooks;
std::string sSharedSecret;

constexpr std::int32_t PACKET_HEADER_SIZE = 6;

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

// System-message handlers. Their full work comes with circuit-code and
// trust handling; until then each notes what arrived.
void note_arrival(XeMessageSystem* msg)
{
    const char* name = msg->getCurrentMessageName();
    XE_DEBUGS("Messaging") << (name ? name : "message") << " from " << msg->getSender();
}

void process_start_ping_check(XeMessageSystem* msg, void**)
{
    note_arrival(msg);
}
void process_complete_ping_check(XeMessageSystem* msg, void**)
{
    note_arrival(msg);
}
void process_add_circuit_code(XeMessageSystem* msg, void**)
{
    note_arrival(msg);
}
void process_packet_ack(XeMessageSystem* msg, void**)
{
    note_arrival(msg);
}
void process_create_trusted_circuit(XeMessageSystem* msg, void**)
{
    note_arrival(msg);
}
void process_deny_trusted_circuit(XeMessageSystem* msg, void**)
{
    note_arrival(msg);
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

const std::string& get_shared_secret()
{
    return sSharedSecret;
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
    XE_INFOS("Messaging") << "START MESSAGE LOG";
}

void XeMessageSystem::stopLogging()
{
    if (mVerboseLog)
    {
        mVerboseLog = false;
        XE_INFOS("Messaging") << "END MESSAGE LOG";
    }
}

// ---------------------------------------------------------------------------
// System handlers with user data or member access

void XeMessageSystem::processUseCircuitCode(XeMessageSystem* msg, void**)
{
    note_arrival(msg);
}

void XeMessageSystem::processError(XeMessageSystem* msg, void**)
{
    note_arrival(msg);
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
        mMessageTimeSeconds = static_cast<double>(XeTimer::totalMicroseconds()) * 0.000001;
    }
    return mMessageTimeSeconds;
}

std::uint64_t XeMessageSystem::getMessageTimeUsecs(bool update)
{
    return static_cast<std::uint64_t>(getMessageTimeSeconds(update) * 1000000.0);
}

void XeMessageSystem::newMessageFast(const char* name)
{
    mCurrentBuilder = mTemplateBuilder.get();
    mCurrentBuilder->newMessage(name);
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

void XeMessageSystem::addUUIDFast(const char* var, const XeUUID& value)
{
    if (mCurrentBuilder)
    {
        mCurrentBuilder->addUUID(var, value);
    }
}

void XeMessageSystem::getUUIDFast(const char* block, const char* var, XeUUID& value, std::int32_t blocknum)
{
    if (mCurrentReader)
    {
        mCurrentReader->getUUID(block, var, value, blocknum);
    }
}

void XeMessageSystem::getU64Fast(const char* block, const char* var, std::uint64_t& value, std::int32_t blocknum)
{
    if (mCurrentReader)
    {
        mCurrentReader->getU64(block, var, value, blocknum);
    }
}

std::int32_t XeMessageSystem::sendMessage(const XeHost& host)
{
    if (!mCurrentBuilder || mCurrentBuilder != mTemplateBuilder.get())
    {
        return 0;
    }
    XeCircuitData* circuit = mCircuits.findCircuit(host);
    if (!circuit)
    {
        XE_WARNS("Messaging") << "Trying to send " << mCurrentBuilder->getMessageName()
                              << " to a host without a circuit: " << host;
        mCurrentBuilder->clearMessage();
        return 0;
    }

    mOutgoingSize =
        static_cast<std::int32_t>(mCurrentBuilder->buildMessage(mOutgoingBuffer, MAX_BUFFER_SIZE, 0));
    const std::uint32_t id = circuit->nextPacketOutID();
    mOutgoingBuffer[0] = 0;
    mOutgoingBuffer[1] = static_cast<std::uint8_t>(id >> 24);
    mOutgoingBuffer[2] = static_cast<std::uint8_t>(id >> 16);
    mOutgoingBuffer[3] = static_cast<std::uint8_t>(id >> 8);
    mOutgoingBuffer[4] = static_cast<std::uint8_t>(id);

    std::uint8_t* data = mOutgoingBuffer;
    std::int32_t size = mOutgoingSize;
    mCurrentBuilder->zeroCodeCompress(&data, &size);
    mCurrentBuilder->clearMessage();

    if (size < PACKET_HEADER_SIZE ||
        !mPacketRing.sendPacket(mSocket, reinterpret_cast<const char*>(data), size, host))
    {
        ++mSendFailureCount;
        return 0;
    }
    circuit->addBytesOut(size);
    ++mPacketsOut;
    mBytesOut += static_cast<std::uint64_t>(size);
    return size;
}

void XeMessageSystem::cleanupConnection(const XeHost& host)
{
    if (sTransferHooks.cleanupConnection)
    {
        sTransferHooks.cleanupConnection(host);
    }
}

void XeMessageSystem::sendMessage(const XeHost& host, std::shared_ptr<XeOutboundMessage> message)
{
    XE_WARNS("Messaging") << "No structured-message transport; dropped "
                          << (message ? message->mName : std::string("(none)")) << " to " << host;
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
    return true;
}

void end_messaging_system(bool print_summary)
{
    transfer_cleanup();
    XeMessageSystem* msg = gMessageSystem;
    if (!msg)
    {
        return;
    }
    msg->stopLogging();
    if (print_summary)
    {
        XE_INFOS("Messaging") << "Message system ran " << msg->mPacketsOut << " packets out, "
                              << msg->mBytesOut << " bytes out";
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
