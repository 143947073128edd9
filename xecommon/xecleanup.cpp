#include "xecleanup.h"

#include "xeerror.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>

namespace
{
// One call site per level, made on first use. They live until exit, as every
// call site does.
XeError::CallSite& cleanupSite(XeError::ELevel level)
{
    static const char* const tags[] = {"Cleanup"};
    static XeError::CallSite* const sites[] = {
        new XeError::CallSite(XeError::LEVEL_DEBUG, __FILE__, __LINE__, typeid(XeError::NoClassInfo),
                              "log_subsystem_cleanup", false, tags, 1),
        new XeError::CallSite(XeError::LEVEL_INFO, __FILE__, __LINE__, typeid(XeError::NoClassInfo),
                              "log_subsystem_cleanup", false, tags, 1),
        new XeError::CallSite(XeError::LEVEL_WARN, __FILE__, __LINE__, typeid(XeError::NoClassInfo),
                              "log_subsystem_cleanup", false, tags, 1),
        new XeError::CallSite(XeError::LEVEL_ERROR, __FILE__, __LINE__, typeid(XeError::NoClassInfo),
                              "log_subsystem_cleanup", false, tags, 1),
    };
    return *sites[level];
}
} // namespace

void log_subsystem_cleanup(int level, const char* file, int line, const char* function,
                           const char* className)
{
    // Negative levels count as large ones: anything past WARNING is ERROR.
    const unsigned index = static_cast<unsigned>(level) > 3u ? 3u : static_cast<unsigned>(level);
    XeError::CallSite& site = cleanupSite(static_cast<XeError::ELevel>(index));

    auto writeMessage = [&](std::ostream& out) {
        out << XeError::shortSourcePath(file ? file : "") << "(" << line << "): calling "
            << (className ? className : "") << "::cleanupClass() in " << (function ? function : "");
    };

    if (index == XeError::LEVEL_ERROR)
    {
        XeError::FatalRecord record(site);
        writeMessage(record.stream());
        record.end();
    }
    if (site.shouldLog())
    {
        XeError::RecordStream record(site);
        writeMessage(record.stream());
        record.flush();
    }
}

void XeIdListUtil::computeAddedRemoved(const uuid_vec_t& newList, const uuid_vec_t& currentList,
                                       uuid_vec_t& added, uuid_vec_t& removed)
{
    uuid_vec_t sortedNew(newList);
    uuid_vec_t sortedCurrent(currentList);
    std::sort(sortedNew.begin(), sortedNew.end());
    std::sort(sortedCurrent.begin(), sortedCurrent.end());

    removed.clear();
    std::set_difference(sortedCurrent.begin(), sortedCurrent.end(), sortedNew.begin(), sortedNew.end(),
                        std::back_inserter(removed));
    added.clear();
    std::set_difference(sortedNew.begin(), sortedNew.end(), sortedCurrent.begin(), sortedCurrent.end(),
                        std::back_inserter(added));
}
