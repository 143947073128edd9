#include "xecallstacks.h"

#include "xeerror.h"

#include <mutex>
#include <string>
#include <vector>

namespace
{
struct Trail
{
    std::recursive_mutex mMutex;
    std::vector<std::string> mMarks; // oldest first
};

// Never destroyed: threads may still trace while the process exits.
Trail& trail()
{
    static Trail* const sTrail = new Trail;
    return *sTrail;
}
} // namespace

void XeError::XeCallStacks::add(std::string_view function, int line)
{
    Trail& state = trail();
    std::unique_lock<std::recursive_mutex> lock(state.mMutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
        return;
    }
    if (state.mMarks.size() >= MAX_MARKS)
    {
        state.mMarks.clear();
    }
    std::string mark(function);
    mark += " line ";
    mark += std::to_string(line);
    mark += ' ';
    state.mMarks.push_back(std::move(mark));
}

void XeError::XeCallStacks::print()
{
    Trail& state = trail();
    std::unique_lock<std::recursive_mutex> lock(state.mMutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
        return;
    }
    if (!state.mMarks.empty())
    {
        XE_INFOS() << " ************* PRINT OUT XE CALL STACKS ************* ";
        for (auto mark = state.mMarks.rbegin(); mark != state.mMarks.rend(); ++mark)
        {
            XE_INFOS() << *mark;
        }
        XE_INFOS() << " *************** END OF XE CALL STACKS *************** ";
    }
    state.mMarks.clear();
}

void XeError::XeCallStacks::clear()
{
    Trail& state = trail();
    std::lock_guard<std::recursive_mutex> lock(state.mMutex);
    state.mMarks.clear();
}
