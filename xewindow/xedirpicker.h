#pragma once

// The system's folder chooser. On Linux it is a child program (zenity when
// installed) whose first output line is the chosen folder; that line is only
// data: it is checked to be one absolute path and never reaches a shell.
// XeDirPickerThread runs the chooser on a thread of its own and hands the
// result to a callback on the main thread, from the application's idle
// processing (clearDead).

#include "xeevents.h"
#include "xethread.h"

#include <boost/signals2.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class XeMutex;

// One run of the chooser program: its standard output is read through a
// pipe, its standard input is empty. Closing it from another thread ends the
// program and makes the run count as cancelled.
class XeDirChooserChild
{
public:
    XeDirChooserChild() = default;
    ~XeDirChooserChild();
    XeDirChooserChild(const XeDirChooserChild&) = delete;
    XeDirChooserChild& operator=(const XeDirChooserChild&) = delete;

    // Starts the program (looked up on PATH when it has no slash) with the
    // arguments as they are, without a shell. False when it could not start.
    bool start(const std::vector<std::string>& argv);
    // Reads the output (at most MAX_OUTPUT bytes are kept) until the program
    // ends and reaps it. True when it exited with 0 and was not closed.
    bool wait(std::string* output);
    // Ends a running program; the run then counts as cancelled.
    void close();

    static constexpr std::size_t MAX_OUTPUT = 65536;

private:
    std::mutex mMutex;
    int mPid = 0; // 0 once reaped
    int mReadFd = -1;
    bool mClosed = false;
};

class XeDirPicker
{
public:
    XeDirPicker();
    ~XeDirPicker();
    XeDirPicker(const XeDirPicker&) = delete;
    XeDirPicker& operator=(const XeDirPicker&) = delete;

    // Shows the chooser and waits for it. The path is not used. Blocking
    // callers (the main thread) pause the agent around it; others instead
    // listen on "XeApp" so that quitting closes the open chooser. True with
    // the folder in getDirName.
    bool getDir(const std::string* path = nullptr, bool blocking = true);
    // The part of getDir that needs the main thread (the settings and the
    // event pumps live there): reads the setting and, when not blocking,
    // listens on "XeApp". getDir does it itself unless it was done before,
    // so a picker used on another thread is prepared on the main thread.
    void prepare(bool blocking);
    const std::string& getDirName() const { return mDir; }

    // Ends the open chooser, if any, as if cancelled.
    void closeDialog();

    // The agent pause and resume of the viewer, installed from above.
    static void setAgentPauseHooks(std::function<void()> pause, std::function<void()> resume);
    // The chooser program and its arguments; empty restores the default
    // (zenity, looked up on PATH).
    static void setChooserCommand(const std::vector<std::string>& argv);
    static std::vector<std::string> getChooserCommand();

    // The first line of the chooser's output as a folder: empty when the line
    // is empty, relative or holds a control character.
    static std::string acceptChosenPath(const std::string& output);

private:
    bool runChooser();

    // The open chooser, shared with the "XeApp" listener, which may still be
    // running on another thread while this picker goes away.
    struct DialogSlot
    {
        std::mutex mMutex;
        std::shared_ptr<XeDirChooserChild> mDialog;
        void close();
    };

    std::string mDir;
    std::shared_ptr<DialogSlot> mDialog;
    bool mPrepared = false;
    bool mEnabled = false;
    XeTempBoundListener mEventListener;
};

class XeDirPickerThread : public XeThread
{
public:
    using DirPickedSignal = boost::signals2::signal<void(const std::vector<std::string>&, std::string)>;
    using Callback = DirPickedSignal::slot_type;

    explicit XeDirPickerThread(const Callback& callback);
    ~XeDirPickerThread() override;

    // Fires the dir-picked signal when there is a folder.
    virtual void notify(const std::vector<std::string>& dirs);

    static void initClass();
    // Main thread, every frame: calls back and deletes the finished threads,
    // in the order they finished.
    static void clearDead();
    static void cleanupClass();
    // Finished threads waiting for clearDead.
    static std::size_t deadCount();

protected:
    void run() override;

private:
    std::vector<std::string> mResponses;
    std::string mProposedName;
    std::unique_ptr<DirPickedSignal> mSignal;
    // Made and prepared on the main thread, used and dropped by run.
    std::unique_ptr<XeDirPicker> mPicker;

    static std::deque<XeDirPickerThread*> sDeadQ;
    static XeMutex* sMutex;
};
