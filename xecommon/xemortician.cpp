#include "xemortician.h"

bool XeMortician::sDeleteImmediately = false;

std::list<XeMortician*>& XeMortician::deadObjects()
{
    // Never destroyed, so that objects dying during exit can still unlink.
    static auto* sDeadObjects = new std::list<XeMortician*>;
    return *sDeadObjects;
}

XeMortician::~XeMortician()
{
    deadObjects().remove(this);
}

void XeMortician::markDead()
{
    if (sDeleteImmediately)
    {
        mIsDead = true;
        delete this;
        return;
    }
    if (mIsDead)
    {
        return;
    }
    mIsDead = true;
    deadObjects().push_back(this);
}

void XeMortician::deleteDeadObjects()
{
    std::list<XeMortician*>& dead = deadObjects();
    while (!dead.empty())
    {
        delete dead.front(); // its destructor unlinks it
    }
}

void XeMortician::setDeleteImmediately(bool immediately)
{
    sDeleteImmediately = immediately;
}
