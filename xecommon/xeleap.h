#pragma once

// LEAP: a child program that takes part in the event system. The child's
// standard input receives length-prefixed binary XeSD messages {"pump",
// "data"}; whatever it writes to its standard output must be length-prefixed
// notation messages of the same shape, whose "data" is posted on the named
// pump; its standard error is copied into the log line by line.
//
//   XeLeap::create("", "python3 \"my dir/plugin.py\" -v", false);
//
// A handle owns itself once created and goes away when the child ends; the
// live ones can be enumerated through the instance tracker.

#include "xeexception.h"
#include "xeinstancetracker.h"
#include "xeprocess.h"

#include <string>
#include <vector>

class XeLeap : public XeInstanceTracker<XeLeap>
{
public:
    class Error : public XeException
    {
    public:
        explicit Error(const std::string& what) : XeException(what) {}
    };

    // The first word is the program, the others its arguments.
    static XeLeap* create(const std::string& desc, const std::vector<std::string>& plugin,
                          bool exc = true);
    // The command line is split at white space; quotes group, and a backslash
    // makes the next character literal.
    static XeLeap* create(const std::string& desc, const std::string& plugin, bool exc = true);
    // With exc false a failed launch gives null instead of XeLeap::Error.
    static XeLeap* create(const XeSDParamAdapter<XeProcess::Params>& params, bool exc = true);

    ~XeLeap() override = default;

    // The child's description: the given one, or the program's file name
    // (the script's when the program is a python interpreter).
    static std::string describe(const XeProcess::Params& params);

protected:
    XeLeap() = default;
};
