#pragma once

// The operating-system side of child processes (xeprocess_linux.cpp): start a
// program from an argument vector, ask whether it has ended, end it.

#include <cstdint>
#include <string>
#include <vector>

namespace XeProcessPlatform
{
// What to start. The program and its arguments travel as a vector straight
// to the system: no shell ever sees them.
struct LaunchSpec
{
    std::string executable;        // a bare name is searched for on the PATH
    std::vector<std::string> argv; // argv[0] is the executable
    bool hasCwd = false;
    std::string cwd;
    bool pipe[3] = {false, false, false}; // stdin, stdout, stderr
    bool autokill = false;                // end the child when this process ends
};

struct Launched
{
    std::int32_t pid = 0;
    // This process's ends of the requested pipes, non-blocking and closed on
    // exec; -1 where the slot is inherited.
    int fds[3] = {-1, -1, -1};
};

// Starts the child. Returns 0, or the errno that kept it from running the
// program (a missing program, a bad directory, a failed fork); nothing is
// left open or running after a failure.
int launch(const LaunchSpec& spec, Launched& launched);

enum class Poll
{
    Running,
    Ended, // waitStatus holds the status the system reported
    Lost   // the child is not ours to wait for any more
};
// Collects the child without blocking.
Poll poll(std::int32_t pid, int& waitStatus);

// A normal exit gives exited = true and the exit code; death by a signal
// gives exited = false and the signal number.
struct Decoded
{
    bool exited = true;
    std::int32_t data = 0;
};
Decoded decode(int waitStatus);

// Sends SIGKILL; 0 or an errno.
int kill(std::int32_t pid);
} // namespace XeProcessPlatform
