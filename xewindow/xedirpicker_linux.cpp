// The folder chooser as a child process: posix_spawn with the arguments as
// given (no shell), output through a pipe, waited for without reaping first so
// that closing it can never signal a recycled process id.

#include "xedirpicker.h"

#include "xeerror.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

XeDirChooserChild::~XeDirChooserChild()
{
    close();
    std::string ignored;
    wait(&ignored);
}

bool XeDirChooserChild::start(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv.front().empty())
    {
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        XE_WARNS("Window") << "Folder chooser: no pipe: " << std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (std::string& arg : args)
    {
        raw.push_back(arg.data());
    }
    raw.push_back(nullptr);

    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, raw.front(), &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0)
    {
        ::close(fds[0]);
        XE_WARNS("Window") << "Folder chooser '" << argv.front() << "' did not start: " << std::strerror(error);
        return false;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mPid = pid;
    mReadFd = fds[0];
    if (mClosed)
    {
        ::kill(mPid, SIGTERM);
    }
    return true;
}

bool XeDirChooserChild::wait(std::string* output)
{
    int fd;
    pid_t pid;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        fd = mReadFd;
        pid = mPid;
        mReadFd = -1;
    }
    if (fd >= 0)
    {
        char buffer[4096];
        for (;;)
        {
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            if (got <= 0)
            {
                break;
            }
            const std::size_t room = MAX_OUTPUT - std::min(MAX_OUTPUT, output->size());
            output->append(buffer, std::min(room, static_cast<std::size_t>(got)));
        }
        ::close(fd);
    }
    if (pid <= 0)
    {
        return false;
    }
    // Wait for the end without reaping, so that close() may still signal the
    // id safely until it is marked gone under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR)
    {
    }
    int status = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        mPid = 0;
        if (mClosed)
        {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void XeDirChooserChild::close()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mClosed)
    {
        return;
    }
    mClosed = true;
    if (mPid > 0)
    {
        ::kill(mPid, SIGTERM);
    }
}
