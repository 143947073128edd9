#include "xeprocess.h"

#include "xeapr.h"
#include "xeevents.h"
#include "xeprocess_platform.h"
#include "xeprocesspipes.h"
#include "xesdserialize.h"

#include <apr_file_io.h>
#include <apr_portable.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>

namespace
{
// Why the poll calls handle_status; the values of APR's other-child reasons,
// which is where this interface comes from.
enum Reason
{
    REASON_DEATH = 0,
    REASON_UNWRITABLE = 1,
    REASON_RESTART = 2,
    REASON_UNREGISTER = 3,
    REASON_LOST = 4,
    REASON_RUNNING = 5
};

std::string reasonName(int reason)
{
    static const char* const names[] = {"APR_OC_REASON_DEATH",      "APR_OC_REASON_UNWRITABLE",
                                        "APR_OC_REASON_RESTART",    "APR_OC_REASON_UNREGISTER",
                                        "APR_OC_REASON_LOST",       "APR_OC_REASON_RUNNING"};
    if (reason >= 0 && reason <= REASON_RUNNING)
    {
        return names[reason];
    }
    return "unknown reason " + std::to_string(reason);
}
} // namespace

// Polls every running child once per frame from the "mainloop" pump, and is
// connected there only while there is something to poll. It also collects
// children whose XeProcess went away while they still ran, so that no ended
// child lingers as a zombie.
class XeProcessListener
{
public:
    XE_LOG_CLASS(XeProcessListener);

    static XeProcessListener& instance()
    {
        // Never destroyed: processes may be released during static
        // destruction.
        static XeProcessListener* sInstance = new XeProcessListener;
        return *sInstance;
    }

    void addPoll(XeProcess& process)
    {
        mChildren.push_back(&process);
        ++mCount;
        updateConnection();
    }

    void dropPoll(XeProcess& process)
    {
        auto found = std::find(mChildren.begin(), mChildren.end(), &process);
        if (found != mChildren.end())
        {
            mChildren.erase(found);
            --mCount;
        }
        updateConnection();
    }

    // A child that still runs without an XeProcess: collected once it ends.
    void abandon(std::int32_t pid)
    {
        mAbandoned.push_back(pid);
        updateConnection();
    }

    bool tick(const XeSD&)
    {
        XE_DEBUGS("XeProcess") << "calling waitpid() for each child";
        // A "postend" listener may release any process, this one's or
        // another's: walk a copy and poll only those still registered.
        const std::vector<XeProcess*> snapshot = mChildren;
        for (XeProcess* process : snapshot)
        {
            if (std::find(mChildren.begin(), mChildren.end(), process) == mChildren.end())
            {
                continue;
            }
            int waitStatus = 0;
            switch (XeProcessPlatform::poll(process->mPid, waitStatus))
            {
            case XeProcessPlatform::Poll::Ended:
                process->handle_status(REASON_DEATH, waitStatus);
                break;
            case XeProcessPlatform::Poll::Lost:
                process->handle_status(REASON_LOST, -1);
                break;
            case XeProcessPlatform::Poll::Running:
                process->handle_status(REASON_RUNNING, -1);
                break;
            }
        }
        reapAbandoned();
        return false;
    }

private:
    void reapAbandoned()
    {
        if (mAbandoned.empty())
        {
            return;
        }
        std::erase_if(mAbandoned, [](std::int32_t pid) {
            int ignored = 0;
            return XeProcessPlatform::poll(pid, ignored) != XeProcessPlatform::Poll::Running;
        });
        updateConnection();
    }

    void updateConnection()
    {
        const bool wanted = mCount > 0 || !mAbandoned.empty();
        if (wanted && !mConnection.connected())
        {
            XE_DEBUGS("XeProcess") << "listening on \"mainloop\"";
            mConnection = XeEventPumps::getInstance()->obtain("mainloop").listen(
                "XeProcessListener", [this](const XeSD& event) { return tick(event); });
        }
        else if (!wanted && mConnection.connected())
        {
            XE_DEBUGS("XeProcess") << "disconnecting from \"mainloop\"";
            mConnection.disconnect();
        }
    }

    std::vector<XeProcess*> mChildren;
    std::vector<std::int32_t> mAbandoned;
    std::int32_t mCount = 0;
    XeTempBoundListener mConnection;
};

// ---------------------------------------------------------------------------
// Launch

XeProcessPtr XeProcess::create(const XeSDParamAdapter<Params>& params)
{
    try
    {
        return XeProcessPtr(new XeProcess(params));
    }
    catch (const XeProcessError& error)
    {
        XE_WARNS("XeProcess") << error.what();
        if (params.postend.isProvided())
        {
            XeSD event = XeSD::newMap();
            event["desc"] = getDesc(params);
            event["state"] = XeSD::Integer(UNSTARTED);
            event["string"] = std::string(error.what());
            XeEventPumps::getInstance()->obtain(params.postend()).post(event);
        }
        return nullptr;
    }
}

XeProcess::XeProcess(const Params& params) : mPipes(NSLOTS)
{
    mAutokill = params.autokill();
    mAttached = params.attached.isProvided() ? params.attached() : mAutokill;

    if (!params.validateBlock())
    {
        XeSD sd;
        XeParamSDParser().toSD(sd, params);
        std::ostringstream text;
        text << "not launched: failed parameter validation\n" << sd;
        XE_THROW(XeProcessError(text.str()));
    }
    mPostend = params.postend();

    if (!xe_apr_is_ready() || apr_pool_create(&mPool, gAPRPoolp) != APR_SUCCESS || !mPool)
    {
        mPool = nullptr;
        XE_THROW(XeProcessError("failed to create apr pool"));
    }
    try
    {
        launch(params);
    }
    catch (...)
    {
        // The destructor does not run for a failed construction.
        mPipes.clear();
        apr_pool_destroy(mPool);
        mPool = nullptr;
        throw;
    }
}

void XeProcess::launch(const Params& params)
{
    XeProcessPlatform::LaunchSpec spec;
    spec.executable = params.executable();
    size_t slot = 0;
    for (const auto& file : params.files)
    {
        const std::string& type = file.type();
        const std::string& name = file.name();
        if (type.empty())
        {
            // Inherited; a name means nothing here.
        }
        else if (type == "pipe")
        {
            spec.pipe[slot] = true;
            if (!name.empty())
            {
                XE_WARNS("XeProcess") << "For " << params.executable()
                                      << ": internal names for reusing pipes ('" << name << "' for "
                                      << whichfile(slot)
                                      << ") are not yet supported -- creating distinct pipe";
            }
        }
        else
        {
            XE_THROW(XeProcessError("For " + params.executable() + ": unsupported FileParam for " +
                                    whichfile(slot) + ": type='" + type + "', name='" + name + "'"));
        }
        ++slot;
    }
    spec.autokill = mAutokill;
    if (params.cwd.isProvided())
    {
        spec.hasCwd = true;
        spec.cwd = params.cwd();
    }
    spec.argv.push_back(params.executable());
    for (const std::string& arg : params.args.get())
    {
        spec.argv.push_back(arg);
    }

    XeProcessPlatform::Launched launched;
    if (int error = XeProcessPlatform::launch(spec, launched))
    {
        XE_WARNS("XeProcess") << params.executable() << ": " << std::strerror(error);
        std::ostringstream text;
        text << params << " failed";
        XE_THROW(XeProcessError(text.str()));
    }
    mPid = launched.pid;

    // The pool owns the viewer's pipe ends from here on and closes them with
    // itself.
    apr_file_t* files[NSLOTS] = {nullptr, nullptr, nullptr};
    for (size_t i = 0; i < NSLOTS; ++i)
    {
        if (launched.fds[i] < 0)
        {
            continue;
        }
        apr_os_file_t fd = launched.fds[i];
        apr_os_pipe_put_ex(&files[i], &fd, 1, mPool);
        // Timeout 0: reads and writes return at once instead of waiting.
        apr_file_pipe_timeout_set(files[i], 0);
    }

    XeProcessListener::instance().addPoll(*this);
    mStatus.mState = RUNNING;
    mDesc = getDesc(params) + " (" + std::to_string(mPid) + ")";
    {
        std::ostringstream cmd;
        cmd << params;
        XE_INFOS("XeProcess") << mDesc << ": launched " << cmd.str();
    }

    for (size_t i = 0; i < NSLOTS; ++i)
    {
        if (!files[i])
        {
            continue;
        }
        const std::string desc = mDesc + " " + whichfile(i);
        if (i == STDIN)
        {
            mPipes[i] = std::make_unique<WritePipeImpl>(desc, files[i]);
        }
        else
        {
            mPipes[i] = std::make_unique<ReadPipeImpl>(desc, files[i], static_cast<int>(i),
                                                       [this] { kill("ReadPipe"); });
        }
    }
}

XeProcess::~XeProcess()
{
    if (mStatus.mState == RUNNING)
    {
        XeProcessListener& listener = XeProcessListener::instance();
        listener.dropPoll(*this);
        if (mAttached)
        {
            kill("destructor");
        }
        listener.abandon(mPid);
    }
    // Without APR its pools are gone already.
    if (mPool && xe_apr_is_ready())
    {
        apr_pool_destroy(mPool);
    }
    mPool = nullptr;
    mPipes.clear();
}

// ---------------------------------------------------------------------------
// Life of the child

void XeProcess::handle_status(int reason, int status)
{
    XE_DEBUGS("XeProcess") << mDesc << ": handle_status(" << reasonName(reason) << ", " << status
                           << ")";
    if (reason != REASON_DEATH && reason != REASON_LOST)
    {
        return;
    }
    // Listeners of the pipes' pumps and of "postend" may drop the last
    // reference; the object then goes when this call is done with it.
    const XeProcessPtr keepAlive = weak_from_this().lock();

    XeProcessListener::instance().dropPoll(*this);
    mStatus.mState = EXITED;

    // Everything the child wrote is buffered before anybody hears of its
    // end.
    for (const auto& pipe : mPipes)
    {
        if (auto* reader = dynamic_cast<ReadPipeImpl*>(pipe.get()))
        {
            reader->tick(XeSD());
        }
    }

    if (reason == REASON_LOST)
    {
        mStatus.mData = -1;
    }
    else
    {
        const XeProcessPlatform::Decoded decoded = XeProcessPlatform::decode(status);
        mStatus.mState = decoded.exited ? EXITED : KILLED;
        mStatus.mData = decoded.data;
    }
    const std::string text = getStatusString();
    XE_INFOS("XeProcess") << text;

    if (!mPostend.empty())
    {
        XeSD event = XeSD::newMap();
        event["id"] = XeSD::Integer(mPid);
        event["desc"] = mDesc;
        event["state"] = XeSD::Integer(mStatus.mState);
        event["data"] = XeSD::Integer(mStatus.mData);
        event["string"] = text;
        XeEventPumps::getInstance()->obtain(mPostend).post(event);
    }
}

bool XeProcess::kill(const std::string& who)
{
    if (isRunning())
    {
        XE_INFOS("XeProcess") << who << " killing " << mDesc;
        if (int error = XeProcessPlatform::kill(mPid))
        {
            xe_apr_warn_status(APR_FROM_OS_ERROR(error));
        }
    }
    return !isRunning();
}

bool XeProcess::kill(const XeProcessPtr& process, const std::string& who)
{
    return !process || process->kill(who);
}

bool XeProcess::isRunning(const XeProcessPtr& process)
{
    return process && process->isRunning();
}

// ---------------------------------------------------------------------------
// Texts

std::string XeProcess::getStatusString() const
{
    return getStatusString(mDesc, mStatus);
}

std::string XeProcess::getStatusString(const std::string& desc, const Status& status)
{
    switch (status.mState)
    {
    case UNSTARTED:
        return desc + " was never launched";
    case RUNNING:
        return desc + " running";
    case EXITED:
        return desc + " exited with code " + std::to_string(status.mData);
    case KILLED:
    {
        std::ostringstream hex;
        hex << std::hex << static_cast<std::uint32_t>(status.mData);
        return desc + " killed with exception " + hex.str();
    }
    default:
        return desc + " in unknown state " + std::to_string(status.mState) + " (" +
               std::to_string(status.mData) + ")";
    }
}

std::string XeProcess::getDesc(const Params& params)
{
    if (params.desc.isProvided())
    {
        return params.desc();
    }
    return basename(params.executable());
}

std::string XeProcess::basename(const std::string& path)
{
    const size_t delim = path.find_last_of("\\/");
    return delim == std::string::npos ? path : path.substr(delim + 1);
}

std::string XeProcess::whichfile(int slot)
{
    switch (slot)
    {
    case STDIN:
        return "stdin";
    case STDOUT:
        return "stdout";
    case STDERR:
        return "stderr";
    default:
        return "file slot " + std::to_string(slot);
    }
}

XeProcess::BasePipe* XeProcess::basePipe(std::string& error, FILESLOT slot)
{
    const int number = static_cast<int>(slot);
    if (number < 0 || static_cast<size_t>(number) >= NSLOTS)
    {
        error = mDesc + " has no slot " + std::to_string(number);
        return nullptr;
    }
    BasePipe* pipe = mPipes[number].get();
    if (!pipe)
    {
        error = mDesc + " " + whichfile(number) + " not a monitored pipe";
    }
    return pipe;
}

void XeProcess::throwNoPipe(const std::string& error)
{
    XE_THROW(NoPipe(error));
}

std::string xe_process_quote(const std::string& word)
{
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
    {
        return word;
    }
    if (word.find_first_of(" \"") == std::string::npos)
    {
        return word;
    }
    std::string quoted = "\"";
    for (char c : word)
    {
        if (c == '"')
        {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::ostream& operator<<(std::ostream& out, const XeProcess::Params& params)
{
    if (params.cwd.isProvided())
    {
        out << "cd " << xe_process_quote(params.cwd()) << ": ";
    }
    out << xe_process_quote(params.executable());
    for (const std::string& arg : params.args.get())
    {
        out << ' ' << xe_process_quote(arg);
    }
    return out;
}
