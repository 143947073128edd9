#pragma once

// Shutdown helpers of the common library.
//
// log_subsystem_cleanup writes the record that precedes a class's
// cleanupClass() at shutdown, so that the log shows which subsystem was being
// cleaned up when a shutdown stalls or crashes. Call sites use the macro,
// which logs and then cleans up:
//
//   XE_CLEANUP_CLASS(XeError::LEVEL_INFO, XeViewerObject);
//
// XeIdListUtil::computeAddedRemoved tells which identifiers a list gained and
// lost, for views that update their rows in place.

#include "xeuuid.h"

#include <vector>

// level: 0 DEBUG, 1 INFO, 2 WARNING, anything else ERROR (which, like every
// error record, ends the program). Tag "Cleanup"; the record reads
// "<file>(<line>): calling <className>::cleanupClass() in <function>".
void log_subsystem_cleanup(int level, const char* file, int line, const char* function,
                           const char* className);

#define XE_CLEANUP_CLASS(level, ClassName)                                        \
    do                                                                            \
    {                                                                             \
        log_subsystem_cleanup((level), __FILE__, __LINE__, __func__, #ClassName); \
        ClassName::cleanupClass();                                                \
    } while (0)

class XeIdListUtil
{
public:
    using uuid_vec_t = std::vector<XeUUID>;

    // added = new - current, removed = current - new, both sorted. With
    // duplicates, an id present k times on one side and m times on the
    // other appears max(k - m, 0) times. What the outputs held is replaced.
    static void computeAddedRemoved(const uuid_vec_t& newList, const uuid_vec_t& currentList,
                                    uuid_vec_t& added, uuid_vec_t& removed);
};
