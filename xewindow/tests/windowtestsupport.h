#pragma once

// Recorders for the window tests: a callbacks receiver that writes down every
// report it gets, one short text per call, and a splash screen that writes
// down what the facade asked of it.

#include "xewindow.h"
#include "xewindowcallbacks.h"

#include <string>
#include <vector>

class RecordingCallbacks : public XeWindowCallbacks
{
public:
    bool handleTranslatedKeyDown(KEY key, MASK mask, bool repeated) override
    {
        add("keydown " + std::to_string(key) + " m" + std::to_string(mask) + (repeated ? " repeat" : ""));
        return true;
    }
    bool handleTranslatedKeyUp(KEY key, MASK mask) override
    {
        add("keyup " + std::to_string(key) + " m" + std::to_string(mask));
        return true;
    }
    void handleScanKey(KEY key, bool keyDown, bool keyUp, bool keyLevel) override
    {
        add("scan " + std::to_string(key) + " " + flag(keyDown) + flag(keyUp) + flag(keyLevel));
    }
    bool handleUnicodeChar(char32_t uniChar, MASK mask) override
    {
        add("char " + std::to_string(static_cast<unsigned>(uniChar)) + " m" + std::to_string(mask));
        return mCharResult;
    }
    bool handleMouseDown(XeWindow*, XeCoordGL position, MASK mask) override
    {
        add("down " + at(position, mask));
        return true;
    }
    bool handleMouseUp(XeWindow*, XeCoordGL position, MASK mask) override
    {
        add("up " + at(position, mask));
        return true;
    }
    bool handleRightMouseDown(XeWindow*, XeCoordGL position, MASK mask) override
    {
        add("rdown " + at(position, mask));
        return true;
    }
    void handleMouseMove(XeWindow*, XeCoordGL position, MASK mask) override
    {
        add("move " + at(position, mask));
    }

    bool handleRightMouseUp(XeWindow*, XeCoordGL position, MASK mask) override
    {
        add("rup " + at(position, mask));
        return true;
    }
    bool handleMiddleMouseDown(XeWindow*, XeCoordGL position, MASK mask) override
    {
        add("mdown " + at(position, mask));
        return true;
    }
    bool handleMiddleMouseUp(XeWindow*, XeCoordGL position, MASK mask) override
    {
        add("mup " + at(position, mask));
        return true;
    }
    bool handleOtherMouseDown(XeWindow*, XeCoordGL position, MASK mask, std::int32_t button) override
    {
        add("xdown" + std::to_string(button) + " " + at(position, mask));
        return true;
    }
    bool handleOtherMouseUp(XeWindow*, XeCoordGL position, MASK mask, std::int32_t button) override
    {
        add("xup" + std::to_string(button) + " " + at(position, mask));
        return true;
    }
    bool handleDoubleClick(XeWindow*, XeCoordGL position, MASK mask) override
    {
        add("dblclick " + at(position, mask));
        return true;
    }
    bool handleActivate(XeWindow*, bool activated) override
    {
        add("activate " + flag(activated));
        return true;
    }
    bool handleActivateApp(XeWindow*, bool activating) override
    {
        add("activateapp " + flag(activating));
        return true;
    }
    void handleResize(XeWindow*, std::int32_t width, std::int32_t height) override
    {
        add("resize " + std::to_string(width) + "x" + std::to_string(height));
    }
    void handleScrollWheel(XeWindow*, std::int32_t clicks) override { add("wheel " + std::to_string(clicks)); }
    void handleScrollHWheel(XeWindow*, std::int32_t clicks) override { add("hwheel " + std::to_string(clicks)); }
    void handleFocus(XeWindow*) override { add("focus"); }
    void handleFocusLost(XeWindow*) override { add("focuslost"); }
    bool handleCloseRequest(XeWindow*) override
    {
        add("closerequest");
        return mCloseResult;
    }
    void handleQuit(XeWindow*) override { add("quit"); }
    bool handleTimerEvent(XeWindow*) override
    {
        add("timer");
        return true;
    }
    bool handleDeviceChange(XeWindow*) override
    {
        add("device");
        return true;
    }
    bool handlePaint(XeWindow*, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override
    {
        add("paint " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
            std::to_string(height));
        return true;
    }
    bool handleDisplayChanged() override
    {
        add("display");
        return true;
    }
    XeDragNDropResult handleDragNDrop(XeWindow*, XeCoordGL position, MASK mask, XeDragNDropAction action,
                                      const std::string& data) override
    {
        add("drag" + std::to_string(action) + " " + at(position, mask) + " " + data);
        return XeDragNDropResult(mDropResult);
    }

    static std::string flag(bool on) { return on ? "1" : "0"; }
    static std::string at(const XeCoordGL& position, MASK mask)
    {
        return std::to_string(position.mX) + "," + std::to_string(position.mY) + " m" + std::to_string(mask);
    }

    void add(const std::string& call) { mCalls.push_back(call); }

    std::vector<std::string> mCalls;
    bool mCharResult = true;
    bool mCloseResult = true;
    std::int32_t mDropResult = DROP_LINK;
};

class SplashRecorder : public XeSplashScreen
{
public:
    explicit SplashRecorder(std::vector<std::string>* log) : mLog(log) {}

protected:
    void showImpl() override { mLog->push_back("show"); }
    void updateImpl(const std::string& text) override { mLog->push_back("update " + text); }
    void hideImpl() override { mLog->push_back("hide"); }

private:
    std::vector<std::string>* mLog;
};
