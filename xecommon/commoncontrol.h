#pragma once

// Read the viewer's settings from low-level code without linking to the
// settings store: requests go to the event API on the pump "XeViewerControl",
// which a higher library installs and which answers before the post returns.

#include "xeexception.h"
#include "xesd.h"

#include <string>

namespace Xe
{
namespace CommonControl
{
class Error : public XeException
{
public:
    explicit Error(const std::string& what) : XeException(what) {}
};

// Nobody answered the request.
class NoListener : public Error
{
public:
    explicit NoListener(const std::string& what) : Error(what) {}
};

// The answer carried an error text.
class ParamError : public Error
{
public:
    explicit ParamError(const std::string& what) : Error(what) {}
};

// Sends the request and returns the answer without "error" and "reqid".
XeSD access(const XeSD& request);
// The value of the control key in the group.
XeSD getValue(const std::string& group, const std::string& key);
} // namespace CommonControl
} // namespace Xe
