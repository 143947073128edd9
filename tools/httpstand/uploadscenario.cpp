#include "uploadscenario.h"

#include <memory>
#include <mutex>
#include <set>

namespace httpstand
{
const char* const UPLOADER_PATH = "/uploader/";

std::string xmlMap(const std::string& entries)
{
    return "<?xml version=\"1.0\" ?><xesd><map>" + entries + "</map></xesd>";
}

namespace
{
struct UploadState
{
    std::mutex mutex;
    int next = 1;
    std::set<std::string> open;
};

Reply xmlReply(int status, const std::string& entries)
{
    Reply reply;
    reply.status = status;
    reply.reason = status == 200 ? "OK" : "Error";
    if (status == 200)
    {
        reply.headers.push_back("Content-Type: application/xesd+xml");
        reply.body = xmlMap(entries);
    }
    return reply;
}
} // namespace

Scenario upload(const std::string& base, UploadOptions options)
{
    auto state = std::make_shared<UploadState>();
    return [base, options, state](const Request& request)
    {
        if (request.method != "POST")
        {
            Reply reply;
            reply.status = 405;
            reply.reason = "Method Not Allowed";
            return reply;
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        if (request.target.rfind(UPLOADER_PATH, 0) == 0)
        {
            // Each uploader URL takes exactly one upload.
            if (state->open.erase(request.target) == 0)
            {
                Reply reply;
                reply.status = 404;
                reply.reason = "Not Found";
                return reply;
            }
            return xmlReply(options.finalStatus, options.finalEntries);
        }
        std::string entries = options.firstExtra;
        if (options.giveUploader && options.firstStatus == 200)
        {
            const std::string path = UPLOADER_PATH + std::to_string(state->next++);
            state->open.insert(path);
            entries = "<key>uploader</key><string>" + base + path + "</string>" + entries;
        }
        return xmlReply(options.firstStatus, entries);
    };
}
} // namespace httpstand
