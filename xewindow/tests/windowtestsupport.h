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

    static std::string flag(bool on) { return on ? "1" : "0"; }
    static std::string at(const XeCoordGL& position, MASK mask)
    {
        return std::to_string(position.mX) + "," + std::to_string(position.mY) + " m" + std::to_string(mask);
    }

    void add(const std::string& call) { mCalls.push_back(call); }

    std::vector<std::string> mCalls;
    bool mCharResult = true;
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
