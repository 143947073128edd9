#pragma once

// Deferred deletion for objects that code up the call stack may still be
// using when they stop being wanted (views, chiefly). markDead() puts the
// object on a list; the main loop deletes everything on it once per idle
// pass with deleteDeadObjects(). During shutdown the class is switched to
// delete at once.
//
// Main thread only: the list and the flags are not synchronised. Objects must
// come from new.

#include <list>

class XeMortician
{
public:
    XeMortician() = default;
    // Removes the object from the list, however it dies.
    virtual ~XeMortician();
    XeMortician(const XeMortician&) = delete;
    XeMortician& operator=(const XeMortician&) = delete;

    // Schedules the object's deletion, or deletes it at once when the class
    // deletes immediately. Marking a dead object again does nothing.
    void markDead();

    // Deletes every dead object, including those marked dead by the
    // destructors it runs; returns with the list empty.
    static void deleteDeadObjects();

    static void setDeleteImmediately(bool immediately);

private:
    static std::list<XeMortician*>& deadObjects();
    static bool sDeleteImmediately;

    bool mIsDead = false;
};
