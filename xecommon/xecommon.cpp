#include "xecommon.h"

#include "xeapr.h"
#include "xecleanup.h"
#include "xeerror.h"
#include "xemainthread.h"
#include "xetracethreadrecorder.h"
#include "xetimer.h"

namespace
{
// APR or the master recorder may have been set up by someone else (a tool,
// a test harness) before the application object exists. Only what this class
// started is shut down here: tearing down another owner's pools or recorder
// would leave it using freed memory.
bool sAPRInitialized = false;
XeTrace::ThreadRecorder* sMasterThreadRecorder = nullptr;
} // namespace

void XeCommon::initClass()
{
    if (!sAPRInitialized && !xe_apr_is_ready())
    {
        xe_init_apr();
        sAPRInitialized = true;
    }
    XeTimer::createGlobalTimer();
    assert_main_thread();
    if (!sMasterThreadRecorder && !XeTrace::mainRecorder())
    {
        sMasterThreadRecorder = new XeTrace::ThreadRecorder();
        XeTrace::installMasterRecorder(sMasterThreadRecorder);
    }
}

void XeCommon::cleanupClass()
{
    if (sMasterThreadRecorder)
    {
        delete sMasterThreadRecorder;
        sMasterThreadRecorder = nullptr;
        XeTrace::installMasterRecorder(nullptr);
    }

    log_subsystem_cleanup(XeError::LEVEL_DEBUG, __FILE__, __LINE__, __func__, "XeTimer");
    XeTimer::destroyGlobalTimer();

    if (sAPRInitialized)
    {
        xe_cleanup_apr();
        sAPRInitialized = false;
    }
}
