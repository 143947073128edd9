// The system-information objects that exist for the whole run. They live in
// their own file so that only programs that use the start-up snapshot carry
// them (and the frame watch that comes with it).

#include "xesys.h"

XeMemoryInfo gSysMemory = XeMemoryInfo().refresh();
XeCPUInfo gSysCPU;

namespace
{
// Connected to "mainloop" from static initialisation to static destruction.
FrameWatcher sFrameWatcher;
} // namespace
