#pragma once

// The concrete log recorders: the log file, standard error (coloured on a
// terminal), the attached debugger, an in-memory line buffer and a generic
// recorder around any callable. The installing operations in xeerror.h
// (setLogFile, enableStderrOutput, setLineBufferOutput) keep each built-in
// kind to one instance; attachRecorder itself does not check kinds.

#include "xeerror.h"
#include "xefile.h"

#include <string>
#include <utility>

class XeLineBuffer;

namespace XeError
{
    // Appends every record as one line to a file. Flushes after each record
    // when the settings ask for alwaysFlush (read at every record).
    class RecordToFile : public Recorder
    {
    public:
        // Opens the file for appending. A failure is reported as an info
        // record; the caller checks okay() before attaching.
        explicit RecordToFile(const std::string& filename);
        ~RecordToFile() override;

        void record(ELevel level, const std::string& message) override;

        bool okay() const { return mFile.good(); }
        const std::string& getFilename() const { return mFilename; }

    private:
        std::string mFilename;
        xeofstream mFile;
    };

    // Writes records to standard error, each in its level's colour when
    // standard error is a terminal and XE_NO_ANSI_COLOR is not set.
    // Switched by bit 0x04 of recorderMask.
    class RecordToStderr : public Recorder
    {
    public:
        RecordToStderr();

        bool isEnabled() const override;
        void record(ELevel level, const std::string& message) override;

        bool usesAnsi() const { return mUseAnsi; }

    private:
        const bool mUseAnsi;
    };

    // Appends records to a line buffer it does not own; the buffer must
    // outlive the recorder's place in the list. Switched by bit 0x08.
    class RecordToFixedBuffer : public Recorder
    {
    public:
        explicit RecordToFixedBuffer(XeLineBuffer* buffer);

        bool isEnabled() const override;
        void record(ELevel level, const std::string& message) override;

        XeLineBuffer* buffer() const { return mBuffer; }

    private:
        XeLineBuffer* mBuffer;
    };

    // Sends records to an attached debugger. This platform has no debugger
    // output channel, so records are received and dropped; the first
    // construction says so once in the log. Switched by bit 0x10.
    class RecordToWinDebug : public Recorder
    {
    public:
        RecordToWinDebug();

        bool isEnabled() const override;
        void record(ELevel level, const std::string& message) override;
    };

    // Hands every record, level and assembled text, to a callable. Exceptions
    // from the callable are not caught.
    template <typename CALLABLE>
    class GenericRecorder : public Recorder
    {
    public:
        explicit GenericRecorder(CALLABLE callable) : mCallable(std::move(callable)) {}

        void record(ELevel level, const std::string& message) override
        {
            mCallable(level, message);
        }

    private:
        CALLABLE mCallable;
    };
} // namespace XeError
