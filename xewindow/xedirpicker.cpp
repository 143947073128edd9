#include "xedirpicker.h"

#include "commoncontrol.h"
#include "xeerror.h"
#include "xeframestopwatch.h"
#include "xemutex.h"

#include <algorithm>

namespace
{
struct PickerHooks
{
    std::mutex mMutex;
    std::function<void()> mPause;
    std::function<void()> mResume;
    std::vector<std::string> mCommand;
};

PickerHooks& hooks()
{
    static PickerHooks state;
    return state;
}

std::vector<std::string> defaultCommand()
{
    return {"zenity", "--file-selection", "--directory", "--title=Choose a folder"};
}

// Local browsing can be switched off by the settings; when they cannot be
// read the chooser stays closed rather than open by accident.
bool browsingEnabled()
{
    try
    {
        return Xe::CommonControl::getValue("Global", "LocalFileSystemBrowsingEnabled").toBoolean();
    }
    catch (const Xe::CommonControl::Error& error)
    {
        XE_WARNS("Window") << "Can't check 'LocalFileSystemBrowsingEnabled': " << error.what();
        return false;
    }
}

void callHook(std::function<void()> PickerHooks::*which)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(hooks().mMutex);
        hook = hooks().*which;
    }
    if (hook)
    {
        hook();
    }
}
} // namespace

XeDirPicker::XeDirPicker() : mDialog(std::make_shared<DialogSlot>()) {}

XeDirPicker::~XeDirPicker()
{
    // The listener may still be delivering on another thread: disconnect it
    // before the dialog it reaches goes away.
    mEventListener.disconnect();
}

void XeDirPicker::setAgentPauseHooks(std::function<void()> pause, std::function<void()> resume)
{
    std::lock_guard<std::mutex> lock(hooks().mMutex);
    hooks().mPause = std::move(pause);
    hooks().mResume = std::move(resume);
}

void XeDirPicker::setChooserCommand(const std::vector<std::string>& argv)
{
    std::lock_guard<std::mutex> lock(hooks().mMutex);
    hooks().mCommand = argv;
}

std::vector<std::string> XeDirPicker::getChooserCommand()
{
    std::lock_guard<std::mutex> lock(hooks().mMutex);
    return hooks().mCommand.empty() ? defaultCommand() : hooks().mCommand;
}

std::string XeDirPicker::acceptChosenPath(const std::string& output)
{
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r')
    {
        line.pop_back();
    }
    if (line.empty() || line.front() != '/')
    {
        return {};
    }
    const bool control = std::any_of(line.begin(), line.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return control ? std::string() : line;
}

void XeDirPicker::DialogSlot::close()
{
    std::shared_ptr<XeDirChooserChild> dialog;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        dialog = std::move(mDialog);
    }
    if (dialog)
    {
        dialog->close();
    }
}

void XeDirPicker::closeDialog()
{
    mDialog->close();
}

void XeDirPicker::prepare(bool blocking)
{
    mPrepared = true;
    mEnabled = browsingEnabled();
    if (mEnabled && !blocking && !mEventListener.connected())
    {
        mEventListener = XeEventPumps::getInstance()->obtain("XeApp").listen(
            "DirPicker",
            [slot = mDialog](const XeSD& event)
            {
                if (event.at("status").toString() != "running")
                {
                    slot->close();
                }
                return false;
            });
    }
}

bool XeDirPicker::getDir(const std::string* /*path*/, bool blocking)
{
    if (!mPrepared)
    {
        prepare(blocking);
    }
    // The next call reads the setting again.
    mPrepared = false;
    if (!mEnabled)
    {
        mDir.clear();
        return false;
    }
    if (blocking)
    {
        callHook(&PickerHooks::mPause);
    }

    const bool result = runChooser();

    if (blocking)
    {
        callHook(&PickerHooks::mResume);
    }
    XeFrameTimer::updateFrameClock();
    return result;
}

bool XeDirPicker::runChooser()
{
    auto dialog = std::make_shared<XeDirChooserChild>();
    {
        std::lock_guard<std::mutex> lock(mDialog->mMutex);
        mDialog->mDialog = dialog;
    }
    std::string output;
    bool result = dialog->start(getChooserCommand()) && dialog->wait(&output);
    {
        std::lock_guard<std::mutex> lock(mDialog->mMutex);
        mDialog->mDialog.reset();
    }
    if (result)
    {
        const std::string chosen = acceptChosenPath(output);
        if (chosen.empty())
        {
            XE_WARNS("Window") << "Folder chooser gave no absolute folder; ignored";
            result = false;
        }
        else
        {
            mDir = chosen;
        }
    }
    return result;
}

std::deque<XeDirPickerThread*> XeDirPickerThread::sDeadQ;
XeMutex* XeDirPickerThread::sMutex = nullptr;

XeDirPickerThread::XeDirPickerThread(const Callback& callback)
    : XeThread("dir picker"), mSignal(std::make_unique<DirPickedSignal>()),
      mPicker(std::make_unique<XeDirPicker>())
{
    mSignal->connect(callback);
    mPicker->prepare(false);
}

XeDirPickerThread::~XeDirPickerThread() = default;

void XeDirPickerThread::run()
{
    if (mPicker->getDir(nullptr, false))
    {
        mResponses.push_back(mPicker->getDirName());
    }
    // The picker (and its "XeApp" listener) goes before the thread is handed
    // over, so that no status event reaches it afterwards.
    mPicker.reset();
    XeMutexLock lock(sMutex);
    sDeadQ.push_back(this);
}

void XeDirPickerThread::notify(const std::vector<std::string>& dirs)
{
    if (!dirs.empty())
    {
        (*mSignal)(dirs, mProposedName);
    }
}

void XeDirPickerThread::initClass()
{
    if (!sMutex)
    {
        sMutex = new XeMutex();
    }
}

void XeDirPickerThread::clearDead()
{
    if (!sMutex)
    {
        return;
    }
    XeMutexLock lock(sMutex);
    while (!sDeadQ.empty())
    {
        XeDirPickerThread* thread = sDeadQ.front();
        sDeadQ.pop_front();
        thread->notify(thread->mResponses);
        delete thread;
    }
}

void XeDirPickerThread::cleanupClass()
{
    clearDead();
    delete sMutex;
    sMutex = nullptr;
}

std::size_t XeDirPickerThread::deadCount()
{
    if (!sMutex)
    {
        return 0;
    }
    XeMutexLock lock(sMutex);
    return sDeadQ.size();
}
