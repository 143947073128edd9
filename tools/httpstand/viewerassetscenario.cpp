#include "viewerassetscenario.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace httpstand
{
namespace
{
bool isTypeName(const std::string& text)
{
    if (text.empty() || text.size() > 32)
    {
        return false;
    }
    for (const char c : text)
    {
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
              c == '_' || c == '-'))
        {
            return false;
        }
    }
    return true;
}

bool isUuidText(const std::string& text)
{
    if (text.size() != 36)
    {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
        {
            return false;
        }
    }
    return true;
}

Reply status(int code, const char* reason)
{
    Reply reply;
    reply.status = code;
    reply.reason = reason;
    return reply;
}
} // namespace

bool parseViewerAssetTarget(const std::string& target, std::string& type, std::string& id)
{
    const std::size_t query = target.find('?');
    if (query == std::string::npos)
    {
        return false;
    }
    const std::string pair = target.substr(query + 1);
    const std::size_t equals = pair.find('=');
    static const std::string suffix = "_id";
    if (equals == std::string::npos || equals < suffix.size() ||
        pair.compare(equals - suffix.size(), suffix.size(), suffix) != 0)
    {
        return false;
    }
    type = pair.substr(0, equals - suffix.size());
    id = pair.substr(equals + 1);
    return isTypeName(type) && isUuidText(id);
}

Scenario viewerAsset(const std::string& fixtureDir, ViewerAssetOptions options)
{
    return [fixtureDir, options](const Request& request) {
        if (request.method != "GET")
        {
            return status(405, "Method Not Allowed");
        }
        std::string type;
        std::string id;
        if (!parseViewerAssetTarget(request.target, type, id))
        {
            return status(400, "Bad Request");
        }
        std::ifstream file(fixtureDir + "/" + id + "." + type, std::ios::binary);
        Reply reply = file ? status(200, "OK") : status(404, "Not Found");
        if (file)
        {
            reply.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            if (!options.contentType.empty())
            {
                reply.headers.push_back("Content-Type: " + options.contentType);
            }
        }
        reply.hold = options.hold;
        return reply;
    };
}
} // namespace httpstand
