#pragma once

// The watched log-control file: an XML log settings map applied through
// XeError::applyLogSettings whenever it changes. A file that cannot be read
// or holds no settings changes nothing.

#include "xelivefile.h"

#include <string>

class LogControlFile : public XeLiveFile
{
public:
    XE_LOG_CLASS(LogControlFile);

    static constexpr float REFRESH_PERIOD = 5.0f;

    explicit LogControlFile(const std::string& filename, float refreshPeriod = REFRESH_PERIOD)
        : XeLiveFile(filename, refreshPeriod)
    {
    }

    // "logcontrol-dev.xml" of the user directory when it exists, otherwise
    // "logcontrol.xml" of the application directory (which may not exist).
    static std::string locate(const std::string& userDir, const std::string& appDir);

    // Reads and applies the file; false (with a warning) changes nothing.
    bool loadFile() override;
};
