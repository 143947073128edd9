#include "rendermaterialsstand.h"

#include "xesdserialize.h"
#include "xesdxmlformatter.h"
#include "xesdzip.h"

#include <climits>
#include <sstream>

namespace httpstand
{
namespace
{
const char* const CAP_PATH = "/cap/RenderMaterials";

std::string toXML(const XeSD& value)
{
    // A bare document, the way a region sends it: no serialization header.
    std::ostringstream out;
    XeSDXMLFormatter().format(value, out, XeSDFormatter::FORMAT_PLAIN);
    return out.str();
}

// The unzipped "Zipped" member of an XML body, or undefined.
XeSD unzipBody(const std::string& body)
{
    XeSD parsed;
    std::istringstream in(body);
    if (!XeSDSerialize::deserialize(parsed, in))
    {
        return XeSD();
    }
    const XeSD::Binary& zipped = parsed.at("Zipped").toBinary();
    XeSD payload;
    if (zipped.size() > std::size_t(INT32_MAX) ||
        unzip_xesd(payload, zipped.data(), std::int32_t(zipped.size())) != UNZIP_OK)
    {
        return XeSD();
    }
    return payload;
}

XeSD materialEntry(const std::string& id, const XeSD& material)
{
    XeSD entry = XeSD::newMap();
    entry["ID"] = XeSD::Binary(id.begin(), id.end());
    entry["Material"] = material;
    return entry;
}
} // namespace

RenderMaterialsStand::RenderMaterialsStand() : mServer([this](const Request& request) { return answer(request); })
{
}

std::string RenderMaterialsStand::url() const
{
    return mServer.url(CAP_PATH);
}

void RenderMaterialsStand::addMaterial(const std::string& id, const XeSD& material)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mMaterials[id] = material;
}

void RenderMaterialsStand::setFailureStatus(const std::string& method, int status)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFailures[method] = status;
}

void RenderMaterialsStand::setHold(bool hold)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mHold = hold;
}

void RenderMaterialsStand::setCorruptZip(bool corrupt)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCorruptZip = corrupt;
}

std::vector<RenderMaterialsStand::Received> RenderMaterialsStand::received() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReceived;
}

std::size_t RenderMaterialsStand::count(const std::string& method) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::size_t n = 0;
    for (const auto& r : mReceived)
    {
        n += r.method == method ? 1 : 0;
    }
    return n;
}

std::vector<XeSD> RenderMaterialsStand::storedFaces() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStoredFaces;
}

Reply RenderMaterialsStand::zippedReply(const XeSD& payload) const
{
    std::string zipped = mCorruptZip ? std::string("this is not zlib data") : zip_xesd(payload);
    XeSD body = XeSD::newMap();
    body["Zipped"] = XeSD::Binary(zipped.begin(), zipped.end());
    Reply reply;
    reply.headers.push_back("Content-Type: application/xesd+xml");
    reply.body = toXML(body);
    reply.hold = mHold;
    return reply;
}

Reply RenderMaterialsStand::answer(const Request& request)
{
    std::lock_guard<std::mutex> lock(mMutex);
    Received received{request.method, request.method == "GET" ? XeSD() : unzipBody(request.body)};
    mReceived.push_back(received);

    for (const std::string& key : {request.method, std::string()})
    {
        auto failure = mFailures.find(key);
        if (failure != mFailures.end() && failure->second != 0)
        {
            Reply reply;
            reply.status = failure->second;
            reply.reason = "Failure";
            reply.hold = mHold;
            return reply;
        }
    }
    if (request.target != CAP_PATH)
    {
        Reply reply;
        reply.status = 404;
        reply.reason = "Not Found";
        return reply;
    }

    XeSD out = XeSD::newArray();
    if (request.method == "GET")
    {
        for (const auto& [id, material] : mMaterials)
        {
            out.pushBack(materialEntry(id, material));
        }
    }
    else if (request.method == "POST")
    {
        for (auto it = received.payload.arrayBegin(); it != received.payload.arrayEnd(); ++it)
        {
            const XeSD::Binary& bytes = it->toBinary();
            auto known = mMaterials.find(std::string(bytes.begin(), bytes.end()));
            if (known != mMaterials.end())
            {
                out.pushBack(materialEntry(known->first, known->second));
            }
        }
    }
    else if (request.method == "PUT")
    {
        const XeSD& faces = received.payload.at("FullMaterialsPerFace");
        for (auto it = faces.arrayBegin(); it != faces.arrayEnd(); ++it)
        {
            mStoredFaces.push_back(*it);
            out.pushBack(*it);
        }
    }
    else
    {
        Reply reply;
        reply.status = 405;
        reply.reason = "Method Not Allowed";
        return reply;
    }
    return zippedReply(out);
}
} // namespace httpstand
