#include "xeleap.h"

#include "xeerror.h"
#include "xeevents.h"
#include "xeleaplistener.h"
#include "xelogrecorders.h"
#include "xemainthread.h"
#include "xesd.h"
#include "xesdnotationparser.h"
#include "xesdserialize.h"
#include "xesdutil.h"
#include "xestringutil.h"
#include "xetimer.h"
#include "xeuuid.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <sstream>
#include <typeinfo>

namespace
{
// The child's output is untrusted: a message announcing more than this is
// a protocol breach, so that a bogus prefix cannot make us buffer without end.
constexpr std::uint64_t MAX_MESSAGE_BYTES = 64ull * 1024 * 1024;
// More digits than this cannot be a length below the cap.
constexpr int MAX_PREFIX_DIGITS = 20;
// How much of a message or leftover output goes into a log line.
constexpr std::size_t LOG_EXCERPT = 80;
constexpr std::size_t DISCARD_EXCERPT = 50;

std::string lowered(std::string text)
{
    XeStringUtil::toLower(text);
    return text;
}
} // namespace

class XeLeapImpl : public XeLeap
{
public:
    XE_LOG_CLASS(XeLeapImpl);

    explicit XeLeapImpl(const XeProcess::Params& cparams);
    ~XeLeapImpl() override;

private:
    using Recorder = XeError::GenericRecorder<std::function<void(XeError::ELevel, const std::string&)>>;

    bool bad_launch(const XeSD& event);
    bool done(const XeSD& event);
    bool rstdout(const XeSD& event);
    bool rstderr(const XeSD& event);
    bool wstdin(const std::string& pump, const XeSD& data);
    void bad_protocol(const std::string& data);
    XeBoundListener forwardToChild(XeEventPump& pump, const std::string& listener);
    void onLogRecord(XeError::ELevel level, const std::string& message);

    // The prefix state: false to wait for more output, true when the body
    // state comes next; a breach has been reported either way when the
    // child is being killed.
    bool readPrefix(XeProcess::ReadPipe& childout, bool& breach);
    // The body state: false when the whole body is not there yet.
    bool readBody(XeProcess::ReadPipe& childout, bool& breach);
    void postToPump(const XeSD& message);

    std::string mDesc;
    XeEventStream mDonePump;
    XeEventStream mReplyPump;
    // The command API the child talks to; it forwards through forwardToChild.
    std::unique_ptr<XeLeapListener> mListener;
    XeProcessPtr mChild;
    XeTempBoundListener mStdinConnection, mStdoutConnection, mStderrConnection;
    std::uint64_t mExpect = 0;
    std::shared_ptr<Recorder> mRecorder;
    bool mReadPrefix = true;
};

XeLeapImpl::XeLeapImpl(const XeProcess::Params& cparams)
    : mDesc(cparams.desc.isProvided() ? cparams.desc() : std::string()),
      mDonePump("XeLeap", true),
      mReplyPump(XeUUID::generateNewID().asString(), false),
      mListener(std::make_unique<XeLeapListener>([this](XeEventPump& pump, const std::string& listener)
                                                 { return forwardToChild(pump, listener); }))
{
    if (!cparams.executable.isProvided())
    {
        XE_THROW(Error("no plugin command"));
    }
    if (mDesc.empty())
    {
        mDesc = describe(cparams);
    }

    mDonePump.listen("XeLeap", [this](const XeSD& event) { return bad_launch(event); });

    XeProcess::Params params(cparams);
    params.desc = mDesc;
    for (int i = 0; i < 3; ++i)
    {
        params.files.add(XeProcess::FileParam("pipe"));
    }
    params.postend = mDonePump.getName();
    mChild = XeProcess::create(params);
    if (!mChild)
    {
        XE_THROW(Error("failed to run " + mDesc));
    }

    mDonePump.stopListening("XeLeap");
    mDonePump.listen("XeLeap", [this](const XeSD& event) { return done(event); });

    // The readers take from the pipe buffers themselves; the events only
    // say that there is something to read.
    XeProcess::ReadPipe& childout = mChild->getPipe<XeProcess::ReadPipe>(XeProcess::STDOUT);
    XeProcess::ReadPipe& childerr = mChild->getPipe<XeProcess::ReadPipe>(XeProcess::STDERR);
    childout.setLimit(20);
    childerr.setLimit(20);

    mStdinConnection = forwardToChild(mReplyPump, "XeLeap");
    mReadPrefix = true;
    mStdoutConnection = childout.getPump().listen("XeLeap", [this](const XeSD& event) { return rstdout(event); });
    mStderrConnection = childerr.getPump().listen("XeLeap", [this](const XeSD& event) { return rstderr(event); });

    mRecorder = std::make_shared<Recorder>(
        [this](XeError::ELevel level, const std::string& message) { onLogRecord(level, message); });
    XeError::attachRecorder(mRecorder);

    // Tells the child where to send its commands.
    XeSD handshake;
    handshake["command"] = mListener->getName();
    handshake["features"] = XeLeapListener::getFeatures();
    wstdin(mReplyPump.getName(), handshake);
}

XeLeapImpl::~XeLeapImpl()
{
    XE_DEBUGS("XeLeap") << "destroying XeLeap(\"" << mDesc << "\")";
    if (mRecorder)
    {
        XeError::detachRecorder(mRecorder);
    }
    // First, so that none of its connections outlives what it forwards to.
    mListener.reset();
}

bool XeLeapImpl::bad_launch(const XeSD& event)
{
    XE_WARNS("XeLeap") << event.get("string").toString();
    return false;
}

bool XeLeapImpl::done(const XeSD& event)
{
    XE_INFOS("XeLeap") << event.get("string").toString();
    XeProcess::ReadPipe& childout = mChild->getPipe<XeProcess::ReadPipe>(XeProcess::STDOUT);
    if (const std::size_t left = childout.size())
    {
        XE_WARNS("XeLeap") << "Discarding final " << left << " bytes: "
                           << childout.peek(0, std::min(left, DISCARD_EXCERPT)) << "...";
    }
    // The child is gone, and with it the reason for this object.
    delete this;
    return false;
}

XeBoundListener XeLeapImpl::forwardToChild(XeEventPump& pump, const std::string& listener)
{
    const std::string name = pump.getName();
    return pump.listen(listener, [this, name](const XeSD& event) { return wstdin(name, event); });
}

bool XeLeapImpl::wstdin(const std::string& pump, const XeSD& data)
{
    XeSD packet(XeSD::newMap());
    packet["pump"] = pump;
    packet["data"] = data;

    std::ostringstream buffer;
    XeSDSerialize::serialize(packet, buffer, XeSDSerialize::SERIALIZE_BINARY, 0);
    const std::string bytes = buffer.str();
    XE_DEBUGS("EventHost") << "Sending: " << bytes.size() << ':'
                           << (bytes.size() > LOG_EXCERPT ? bytes.substr(0, LOG_EXCERPT) + "..." : bytes);

    std::ostream& childin = mChild->getPipe<XeProcess::WritePipe>(XeProcess::STDIN).get_ostream();
    childin << bytes.size() << ':' << bytes << std::flush;
    return false;
}

bool XeLeapImpl::rstdout(const XeSD&)
{
    XeProcess::ReadPipe& childout = mChild->getPipe<XeProcess::ReadPipe>(XeProcess::STDOUT);
    bool breach = false;
    while (childout.size() && !breach)
    {
        const bool complete = mReadPrefix ? readPrefix(childout, breach) : readBody(childout, breach);
        if (!complete)
        {
            break;
        }
    }
    return false;
}

bool XeLeapImpl::readPrefix(XeProcess::ReadPipe& childout, bool& breach)
{
    if (childout.find(':') == XeProcess::ReadPipe::npos)
    {
        if (childout.find('\n') != XeProcess::ReadPipe::npos)
        {
            // Output that is not LEAP at all, typically a plain first line.
            breach = true;
            bad_protocol(childout.getline());
        }
        return false;
    }

    // The length as an unsigned decimal after optional white space, read
    // digit by digit so that an overlong number is caught, not wrapped.
    std::istream& in = childout.get_istream();
    in >> std::ws;
    std::uint64_t length = 0;
    int digits = 0;
    bool overflow = false;
    while (std::isdigit(in.peek()))
    {
        const int digit = in.get() - '0';
        overflow = overflow || ++digits > MAX_PREFIX_DIGITS ||
                   length > (UINT64_MAX - static_cast<unsigned>(digit)) / 10;
        if (!overflow)
        {
            length = length * 10 + static_cast<unsigned>(digit);
        }
    }
    const int next = in.get();
    in.clear();
    const std::string number = std::to_string(length);
    if (next != ':' || digits == 0)
    {
        breach = true;
        std::string text = digits ? number : std::string();
        if (next != std::char_traits<char>::eof())
        {
            text += static_cast<char>(next);
        }
        bad_protocol(text + childout.read(LOG_EXCERPT));
        return false;
    }
    if (overflow || length > MAX_MESSAGE_BYTES)
    {
        breach = true;
        bad_protocol("message length " + (overflow ? std::string("over 20 digits") : number) +
                     " exceeds " + std::to_string(MAX_MESSAGE_BYTES) + " bytes");
        return false;
    }
    mExpect = length;
    XE_DEBUGS("XeLeap") << "got length, waiting for " << mExpect << " bytes of data";
    mReadPrefix = false;
    return true;
}

bool XeLeapImpl::readBody(XeProcess::ReadPipe& childout, bool& breach)
{
    if (childout.size() < mExpect)
    {
        return false;
    }
    XE_DEBUGS("XeLeap") << "needed " << mExpect << " bytes, got " << childout.size()
                        << ", parsing XeSD";
    // The parser takes only the bytes the value needs, within the announced
    // length, and bounds the nesting so a hostile message cannot exhaust
    // the stack.
    XeSD message;
    XeSDNotationParser parser;
    if (parser.parse(childout.get_istream(), message, static_cast<std::int64_t>(mExpect),
                     XeSDNotationParser::DEPTH_LIMIT) <= 0)
    {
        childout.get_istream().clear();
        breach = true;
        bad_protocol("unparseable XeSD data");
        return false;
    }
    if (!message.isMap() || !message.get("pump").isString() || !message.hasKey("data"))
    {
        breach = true;
        bad_protocol("missing 'pump' or 'data'");
        return false;
    }
    postToPump(message);
    mReadPrefix = true;
    return true;
}

void XeLeapImpl::postToPump(const XeSD& message)
{
    try
    {
        XeEventPumps::getInstance()->obtain(message.get("pump").toString()).post(message.get("data"));
    }
    catch (const std::exception& e)
    {
        reportUnhandledException(__FILE__, __LINE__, __func__,
                                 "handling request " + xesd_to_notation_string(message));
        // The request may name no reply pump of its own; the answer goes
        // back to the child either way.
        XeSD request(message.get("data"));
        request["reply"] = mReplyPump.getName();
        XeSD reply(XeSD::newMap());
        reply["error"] = XeError::Log::demangle(typeid(e).name()) + ": " + e.what();
        sendReply(reply, request);
    }
}

void XeLeapImpl::bad_protocol(const std::string& data)
{
    XE_WARNS("XeLeap") << mDesc << ": invalid protocol: " << data;
    mChild->kill("");
}

bool XeLeapImpl::rstderr(const XeSD& event)
{
    XeProcess::ReadPipe& childerr = mChild->getPipe<XeProcess::ReadPipe>(XeProcess::STDERR);
    while (childerr.find('\n') != XeProcess::ReadPipe::npos)
    {
        XE_INFOS("XeLeap") << mDesc << ": " << childerr.getline();
    }
    const bool eof = event.get("eof").toBoolean();
    if (eof && childerr.size())
    {
        XE_INFOS("XeLeap") << mDesc << ": " << childerr.read(childerr.size());
    }
    else if (eof)
    {
        XE_DEBUGS("XeLeap") << mDesc << " ended, no partial line";
    }
    else
    {
        XE_DEBUGS("XeLeap") << mDesc << " (still running, " << childerr.size() << " bytes pending)";
    }
    return false;
}

void XeLeapImpl::onLogRecord(XeError::ELevel level, const std::string& message)
{
    // The pumps and the pipes belong to the main thread; an error logged
    // elsewhere cannot safely drive them.
    if (level < XeError::LEVEL_ERROR || !is_main_thread())
    {
        return;
    }
    XeSD notice(XeSD::newMap());
    notice["type"] = "error";
    notice["error"] = message;
    mReplyPump.post(notice);
    XeEventPump& mainloop = XeEventPumps::getInstance()->obtain("mainloop");
    XeTimer* timer = XeTimer::getGlobalTimer();
    const auto elapsed = [timer] { return timer ? timer->elapsedSecondsF64() : 0.0; };
    const double deadline = elapsed() + 2;
    const XeProcess::WritePipe& childin = mChild->getPipe<XeProcess::WritePipe>(XeProcess::STDIN);
    while (childin.size() && elapsed() < deadline)
    {
        mainloop.post(XeSD());
    }
}

std::string XeLeap::describe(const XeProcess::Params& params)
{
    if (params.desc.isProvided() && !params.desc().empty())
    {
        return params.desc();
    }
    const std::string program = XeProcess::basename(params.executable());
    const std::string lower = lowered(program);
    const auto& args = params.args.get();
    if ((lower == "python" || lower == "python3" || lower == "python.exe") && !args.empty())
    {
        // A script under the interpreter is known by the script's name.
        return XeProcess::basename(args.front());
    }
    return program;
}

XeLeap* XeLeap::create(const std::string& desc, const std::vector<std::string>& plugin, bool exc)
{
    XeProcess::Params params;
    params.desc = desc;
    if (!plugin.empty())
    {
        params.executable = plugin.front();
        for (auto arg = plugin.begin() + 1; arg != plugin.end(); ++arg)
        {
            params.args.add(*arg);
        }
    }
    return create(params, exc);
}

XeLeap* XeLeap::create(const std::string& desc, const std::string& plugin, bool exc)
{
    return create(desc, XeStringUtil::splitWords(plugin, " \t\r\n", "", "\"'", "\\"), exc);
}

XeLeap* XeLeap::create(const XeSDParamAdapter<XeProcess::Params>& params, bool exc)
{
    if (exc)
    {
        return new XeLeapImpl(params);
    }
    try
    {
        return new XeLeapImpl(params);
    }
    catch (const Error&)
    {
        return nullptr;
    }
}
