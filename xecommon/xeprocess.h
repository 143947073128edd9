#pragma once

// Child processes: start a program from a parameter block, watch it once per
// frame from the "mainloop" pump, talk to its standard streams through pipes
// and hear of its end on a pump of the owner's choosing.
//
//   XeProcess::Params params;
//   params.executable = "cat";
//   params.files.add(XeProcess::FileParam("pipe"));
//   params.files.add(XeProcess::FileParam("pipe"));
//   params.postend = "catended";
//   XeProcessPtr cat = XeProcess::create(params);
//   cat->getPipe<XeProcess::WritePipe>(XeProcess::STDIN).get_ostream() << "hello\n";
//
// The program and its arguments are handed to the system as a vector; no
// shell is involved. Everything here runs on the main thread.

#include "xeerror.h"
#include "xeexception.h"
#include "xeinitparam.h"
#include "xeparamsdparser.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct apr_pool_t;
class XeEventPump;
class XeProcess;
class XeProcessListener;

typedef std::shared_ptr<XeProcess> XeProcessPtr;

// A launch failure.
class XeProcessError : public XeException
{
public:
    explicit XeProcessError(const std::string& what) : XeException(what) {}
};

class XeProcess : public std::enable_shared_from_this<XeProcess>
{
public:
    XE_LOG_CLASS(XeProcess);

    // One standard stream: an empty type inherits the viewer's own stream,
    // "pipe" makes a pipe between viewer and child.
    struct FileParam : XeInitParam::Block<FileParam>
    {
        Optional<std::string> type{"type"};
        Optional<std::string> name{"name"};

        // Each of the two counts as given only when it is not empty.
        FileParam(const std::string& tp = "", const std::string& nm = "")
        {
            if (!tp.empty())
            {
                type = tp;
            }
            if (!nm.empty())
            {
                name = nm;
            }
        }
    };

    struct Params : XeInitParam::Block<Params>
    {
        Mandatory<std::string> executable{"executable"};
        Multiple<std::string> args{"args"};
        Optional<std::string> cwd{"cwd"};
        // Bound to the viewer's lifetime: ended by the system when the
        // viewer's process ends.
        Optional<bool> autokill{"autokill", true};
        // Killed when its XeProcess is destroyed; when not given, autokill
        // decides.
        Optional<bool> attached{"attached", true};
        // stdin, stdout, stderr in that order; missing ones are inherited.
        Multiple<FileParam, XeInitParam::AtMost<3>> files{"files"};
        Optional<std::string> postend{"postend"};
        Optional<std::string> desc{"desc"};
    };

    enum FILESLOT
    {
        STDIN = 0,
        STDOUT = 1,
        STDERR = 2
    };
    static constexpr std::size_t NSLOTS = 3;

    enum state
    {
        UNSTARTED = 0,
        RUNNING = 1,
        EXITED = 2, // mData is the exit code
        KILLED = 3  // mData is what ended the child (a signal number here)
    };

    struct Status
    {
        std::int32_t mState = UNSTARTED;
        std::int32_t mData = 0;
    };

    // Thrown by getPipe.
    class NoPipe : public XeException
    {
    public:
        explicit NoPipe(const std::string& what) : XeException(what) {}
    };

    class BasePipe
    {
    public:
        typedef std::size_t size_type;
        static constexpr size_type npos = std::numeric_limits<size_type>::max();

        virtual ~BasePipe() = default;
        // Bytes buffered.
        virtual size_type size() const = 0;
    };

    // The child's stdin. Writing only fills a buffer; the bytes go to the
    // child on the following frames.
    class WritePipe : public BasePipe
    {
    public:
        static const char* typeName() { return "WritePipe"; }
        virtual std::ostream& get_ostream() = 0;
    };

    // The child's stdout or stderr. Each frame the pipe reads what the child
    // wrote into its buffer and announces the buffer on its pump; the
    // operations below only take from the buffer. Positions count from the
    // first unconsumed byte.
    class ReadPipe : public BasePipe
    {
    public:
        static const char* typeName() { return "ReadPipe"; }

        // Reading from it consumes bytes.
        virtual std::istream& get_istream() = 0;
        // Up to the next line feed, which is dropped, without trailing
        // carriage returns (a line of nothing but carriage returns is kept
        // whole); everything buffered when there is no line feed.
        virtual std::string getline() = 0;
        // Consumes and returns at most len bytes.
        virtual std::string read(size_type len) = 0;
        // Copies without consuming; npos as len means up to the end.
        virtual std::string peek(size_type offset = 0, size_type len = npos) const = 0;
        virtual size_type find(char seek, size_type offset = 0) const = 0;
        // An empty string is found at the offset itself unless the offset
        // is the size.
        virtual size_type find(const std::string& seek, size_type offset = 0) const = 0;
        // Its events: "data" (at most the limit from the start of the
        // buffer), "len", "slot", "name", "desc", "eof".
        virtual XeEventPump& getPump() = 0;
        virtual void setLimit(size_type limit) = 0;
        virtual size_type getLimit() const = 0;
    };

    // Launches the child. A launch failure is logged, announced on
    // "postend" (when given) as {"desc", "state": 0, "string"}, and gives a
    // null pointer.
    static XeProcessPtr create(const XeSDParamAdapter<Params>& params);

    virtual ~XeProcess();
    XeProcess(const XeProcess&) = delete;
    XeProcess& operator=(const XeProcess&) = delete;

    // Asks the system to end a running child; whether it is no longer
    // running. The end itself is reported by a later poll.
    bool kill(const std::string& who = "");
    static bool kill(const XeProcessPtr& process, const std::string& who = "");

    // No polling happens here.
    bool isRunning() const { return mStatus.mState == RUNNING; }
    static bool isRunning(const XeProcessPtr& process);

    Status getStatus() const { return mStatus; }
    std::string getStatusString() const;
    static std::string getStatusString(const std::string& desc, const Status& status);

    // "<desc> (<pid>)" once launched.
    const std::string& getDesc() const { return mDesc; }
    std::int32_t getProcessID() const { return mPid; }

    // desc if given, else the basename of executable.
    static std::string getDesc(const Params& params);
    // After the last slash or backslash; the whole string without one.
    static std::string basename(const std::string& path);
    // "stdin", "stdout", "stderr", or "file slot <n>".
    static std::string whichfile(int slot);

    template <class PIPETYPE>
    PIPETYPE& getPipe(FILESLOT slot)
    {
        std::string error;
        PIPETYPE* pipe = getPipePtr<PIPETYPE>(error, slot);
        if (!pipe)
        {
            throwNoPipe(error);
        }
        return *pipe;
    }

    // The pipe of that slot if it is one of the requested kind (error
    // cleared); else null and the reason in error.
    template <class PIPETYPE>
    PIPETYPE* getPipePtr(std::string& error, FILESLOT slot)
    {
        BasePipe* base = basePipe(error, slot);
        if (!base)
        {
            return nullptr;
        }
        PIPETYPE* pipe = dynamic_cast<PIPETYPE*>(base);
        if (!pipe)
        {
            error = mDesc + " " + whichfile(slot) + " not a " + PIPETYPE::typeName();
            return nullptr;
        }
        error.clear();
        return pipe;
    }

private:
    friend class XeProcessListener;

    explicit XeProcess(const Params& params);

    void launch(const Params& params);
    BasePipe* basePipe(std::string& error, FILESLOT slot);
    [[noreturn]] static void throwNoPipe(const std::string& error);
    // From the poll: the system's news of this child.
    void handle_status(int reason, int status);

    std::string mDesc;
    std::string mPostend;
    std::int32_t mPid = 0;
    bool mAutokill = true;
    bool mAttached = true;
    Status mStatus;
    std::vector<std::unique_ptr<BasePipe>> mPipes;
    apr_pool_t* mPool = nullptr;
};

// The command line, for logs and error texts: "cd <cwd>: " when a directory
// is given, then the executable and the arguments, each quoted when it
// holds a space or a double quote.
std::ostream& operator<<(std::ostream& out, const XeProcess::Params& params);

// Quotes one word of a command line as operator<< does.
std::string xe_process_quote(const std::string& word);
