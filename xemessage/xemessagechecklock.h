#pragma once

// Held for a frame's whole receive and upkeep pass: it owns the message
// system's reader mutex and makes the template reader the current reader,
// so the handlers that run inside the pass read the packet being handled.
// Not re-entrant: code running inside the pass must not take it again.

class XeMessageSystem;

class XeMessageCheckLock
{
public:
    explicit XeMessageCheckLock(XeMessageSystem* system);
    ~XeMessageCheckLock();
    XeMessageCheckLock(const XeMessageCheckLock&) = delete;
    XeMessageCheckLock& operator=(const XeMessageCheckLock&) = delete;

    XeMessageSystem* getMessageSystem() const { return mSystem; }

private:
    XeMessageSystem* mSystem;
};
