#include "commoncontrol.h"

#include "xeevents.h"

namespace Xe
{
namespace CommonControl
{
XeSD access(const XeSD& request)
{
    XeSD answer;
    XeSD query(request);
    {
        // A fixed reply pump name could be taken by a LEAP child's "newpump",
        // which would make every later call fail; an invented name cannot.
        XeEventStream replyPump(XeEventPump::inventName("CommonControlReply"));
        XeTempBoundListener connection = replyPump.listen("listener",
                                                          [&answer](const XeSD& event)
                                                          {
                                                              answer = event;
                                                              return false;
                                                          });
        query["reply"] = replyPump.getName();
        // Posting by name creates no pump: a plain stream made here would take
        // the name from the settings-control API installed later.
        XeEventPumps::getInstance()->post("XeViewerControl", query);
    }
    if (answer.isUndefined())
    {
        throw NoListener("No XeViewerControl listener instantiated");
    }
    if (answer.at("error").isDefined())
    {
        throw ParamError(answer.at("error").toString());
    }
    answer.erase("error");
    answer.erase("reqid");
    return answer;
}

XeSD getValue(const std::string& group, const std::string& key)
{
    XeSD request;
    request["op"] = "get";
    request["group"] = group;
    request["key"] = key;
    return access(request).get("value");
}
} // namespace CommonControl
} // namespace Xe
