#pragma once

// A file that the program rereads when it changes on disk. A derived class
// supplies loadFile(); the watcher decides, at most once per refresh period,
// whether the file was created, deleted or given a later modification time,
// and then asks for a reload. The owner drives the checks with
// reloadIfChanged(), or hands them to the main loop with startWatching().

#include "xeerror.h"
#include "xeeventtimer.h"

#include <memory>
#include <string>

class XeLiveFile
{
public:
    XE_LOG_CLASS(XeLiveFile);

    // Nothing is read yet; the first check always runs.
    XeLiveFile(const std::string& filename, float refreshPeriodSeconds);
    virtual ~XeLiveFile();
    XeLiveFile(const XeLiveFile&) = delete;
    XeLiveFile& operator=(const XeLiveFile&) = delete;

    // True when the file changed and loadFile() took the new content. A
    // failed load is retried at the next check after the period.
    bool reloadIfChanged();

    std::string filename() const;

    // Checks the file once per refresh period from the main loop's event
    // timers (XeEventTimer::updateClass) until the watcher is destroyed.
    void startWatching();
    // The same under the name other code uses.
    void addToEventTimer() { startWatching(); }

    class Impl;

protected:
    // Rereads the file; true when the new content was taken.
    virtual bool loadFile() = 0;
    // Called after a successful reload.
    virtual void onReloaded() {}

private:
    std::unique_ptr<Impl> mImpl;
};

// The periodic check of one live file.
class LiveFileEventTimer : public XeEventTimer
{
public:
    LiveFileEventTimer(XeLiveFile& file, float refreshPeriodSeconds);
    // Reloads the file when it changed; the timer keeps running.
    bool tick() override;

private:
    XeLiveFile& mLiveFile;
};
