// Child processes on Linux: fork and exec with the program's arguments as a
// vector, pipes for the standard streams, waitpid for the end.
//
// APR's own process creation has no hook that runs in the child before exec,
// and binding the child to the viewer's lifetime needs one (the parent-death
// signal), so the process is started here; APR only wraps the pipe ends.

#include "xeprocess_platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace XeProcessPlatform
{
namespace
{
// Writing to a child that has closed its stdin must fail with EPIPE rather
// than kill the viewer.
void ignoreSigpipeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

bool isExecutableFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The file to execute: a name with a slash as it is, a bare name from the
// PATH (an empty entry meaning the current directory). Done before fork so
// that the child only calls execv.
int resolveProgram(const std::string& executable, std::string& path)
{
    if (executable.empty())
    {
        return ENOENT;
    }
    if (executable.find('/') != std::string::npos)
    {
        path = executable;
        return 0;
    }
    const char* env = std::getenv("PATH");
    const std::string dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size())
    {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
        {
            end = dirs.size();
        }
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + executable;
        if (isExecutableFile(candidate))
        {
            path = candidate;
            return 0;
        }
        start = end + 1;
    }
    return ENOENT;
}

// A descriptor moved to 3 or above, close-on-exec, so that it can never be
// mistaken for one of the child's standard streams.
int highFd(int fd)
{
    if (fd >= 3)
    {
        return fd;
    }
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

void closeIfOpen(int& fd)
{
    if (fd >= 0)
    {
        ::close(fd);
        fd = -1;
    }
}

struct Pipes
{
    int child[3] = {-1, -1, -1};
    int viewer[3] = {-1, -1, -1};

    void closeAll()
    {
        for (int slot = 0; slot < 3; ++slot)
        {
            closeIfOpen(child[slot]);
            closeIfOpen(viewer[slot]);
        }
    }
};

int makePipes(const LaunchSpec& spec, Pipes& pipes)
{
    for (int slot = 0; slot < 3; ++slot)
    {
        if (!spec.pipe[slot])
        {
            continue;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
        {
            return errno;
        }
        ends[0] = highFd(ends[0]);
        ends[1] = highFd(ends[1]);
        // stdin: the child reads, the viewer writes; the others the reverse.
        const int childEnd = slot == 0 ? ends[0] : ends[1];
        const int viewerEnd = slot == 0 ? ends[1] : ends[0];
        pipes.child[slot] = childEnd;
        pipes.viewer[slot] = viewerEnd;
        if (childEnd < 0 || viewerEnd < 0)
        {
            return EMFILE;
        }
        int flags = ::fcntl(viewerEnd, F_GETFL);
        if (flags < 0 || ::fcntl(viewerEnd, F_SETFL, flags | O_NONBLOCK) != 0)
        {
            return errno;
        }
    }
    return 0;
}

[[noreturn]] void childFail(int reportFd, int error)
{
    while (::write(reportFd, &error, sizeof(error)) < 0 && errno == EINTR)
    {
    }
    ::_exit(127);
}

void closeAbove2Except(int keep)
{
    if (::close_range(3, keep - 1, 0) == 0 && ::close_range(keep + 1, ~0U, 0) == 0)
    {
        return;
    }
    long maxFd = ::sysconf(_SC_OPEN_MAX);
    if (maxFd < 0 || maxFd > 65536)
    {
        maxFd = 65536;
    }
    for (int fd = 3; fd < maxFd; ++fd)
    {
        if (fd != keep)
        {
            ::close(fd);
        }
    }
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void runChild(const LaunchSpec& spec, const char* path, char* const* argv,
                           const Pipes& pipes, int reportFd, pid_t parent)
{
    if (spec.autokill)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The viewer may have ended before the request took hold.
        if (::getppid() != parent)
        {
            ::_exit(127);
        }
    }
    // The program starts with ordinary signal handling, whatever the viewer
    // ignores or blocks.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    for (int slot = 0; slot < 3; ++slot)
    {
        if (pipes.child[slot] >= 0 && ::dup2(pipes.child[slot], slot) < 0)
        {
            childFail(reportFd, errno);
        }
    }
    if (spec.hasCwd && ::chdir(spec.cwd.c_str()) != 0)
    {
        childFail(reportFd, errno);
    }
    // The child inherits its standard streams and nothing else of ours.
    closeAbove2Except(reportFd);
    ::execv(path, argv);
    childFail(reportFd, errno);
}

int waitForReport(int reportFd)
{
    int error = 0;
    ssize_t got;
    do
    {
        got = ::read(reportFd, &error, sizeof(error));
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof(error)) ? error : 0;
}

void reapBlocking(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

int launch(const LaunchSpec& spec, Launched& launched)
{
    ignoreSigpipeOnce();

    std::string path;
    if (int error = resolveProgram(spec.executable, path))
    {
        return error;
    }
    std::vector<char*> argv;
    argv.reserve(spec.argv.size() + 1);
    for (const std::string& arg : spec.argv)
    {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    Pipes pipes;
    if (int error = makePipes(spec, pipes))
    {
        pipes.closeAll();
        return error;
    }
    // The child reports a failure before exec through this pipe; a
    // successful exec closes it without a word.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
    {
        int error = errno;
        pipes.closeAll();
        return error;
    }
    report[0] = highFd(report[0]);
    report[1] = highFd(report[1]);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        runChild(spec, path.c_str(), argv.data(), pipes, report[1], parent);
    }
    int error = pid < 0 ? errno : 0;
    ::close(report[1]);
    for (int slot = 0; slot < 3; ++slot)
    {
        closeIfOpen(pipes.child[slot]);
    }
    if (pid > 0)
    {
        error = waitForReport(report[0]);
        if (error != 0)
        {
            reapBlocking(pid);
        }
    }
    ::close(report[0]);
    if (error != 0)
    {
        pipes.closeAll();
        return error;
    }
    launched.pid = pid;
    for (int slot = 0; slot < 3; ++slot)
    {
        launched.fds[slot] = pipes.viewer[slot];
    }
    return 0;
}

Poll poll(std::int32_t pid, int& waitStatus)
{
    for (;;)
    {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
        {
            waitStatus = status;
            return Poll::Ended;
        }
        if (got == 0)
        {
            return Poll::Running;
        }
        if (errno != EINTR)
        {
            return Poll::Lost;
        }
    }
}

Decoded decode(int waitStatus)
{
    if (WIFSIGNALED(waitStatus))
    {
        return {false, WTERMSIG(waitStatus)};
    }
    if (WIFEXITED(waitStatus))
    {
        return {true, WEXITSTATUS(waitStatus)};
    }
    return {true, waitStatus};
}

int kill(std::int32_t pid)
{
    return ::kill(pid, SIGKILL) == 0 ? 0 : errno;
}
} // namespace XeProcessPlatform
