#pragma once

// A stand-in for a region's "RenderMaterials" capability on 127.0.0.1,
// built on the scripted HTTP server. It keeps a set of materials by 16-byte
// id and answers as a region does, every payload in a "Zipped" member (a
// zlib-compressed binary XeSD value):
//   GET   all its materials, an array of {"ID": binary, "Material": map};
//   POST  the known ones among the zipped id list of the request;
//   PUT   records the "FullMaterialsPerFace" entries and returns them as a
//         zipped array.
// Switches make it fail with a status, hold replies until released, or
// answer with a corrupt "Zipped" member; every request is logged with its
// unzipped payload.

#include "httpstandserver.h"

#include "xesd.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace httpstand
{
class RenderMaterialsStand
{
public:
    struct Received
    {
        std::string method;
        // The unzipped "Zipped" member of the body; undefined for a GET or a
        // body that could not be read.
        XeSD payload;
    };

    RenderMaterialsStand();
    RenderMaterialsStand(const RenderMaterialsStand&) = delete;
    RenderMaterialsStand& operator=(const RenderMaterialsStand&) = delete;

    // The capability's URL.
    std::string url() const;
    std::uint16_t port() const { return mServer.port(); }

    // Adds (or replaces) a material; id holds the 16 id bytes.
    void addMaterial(const std::string& id, const XeSD& material);

    // Answers requests of that method ("GET", "POST", "PUT", or "" for all)
    // with the status and no body; 0 answers normally again.
    void setFailureStatus(const std::string& method, int status);
    // Holds every reply until release() (then answers them all, and later
    // ones at once).
    void setHold(bool hold);
    void release() { mServer.release(); }
    // Sends bytes that are not zlib data in "Zipped".
    void setCorruptZip(bool corrupt);

    std::vector<Received> received() const;
    std::size_t count(const std::string& method) const;
    // Every face entry stored by a PUT, in arrival order.
    std::vector<XeSD> storedFaces() const;

private:
    Reply answer(const Request& request);
    Reply zippedReply(const XeSD& payload) const;

    mutable std::mutex mMutex;
    std::map<std::string, XeSD> mMaterials;
    std::map<std::string, int> mFailures;
    bool mHold = false;
    bool mCorruptZip = false;
    std::vector<Received> mReceived;
    std::vector<XeSD> mStoredFaces;
    // Last, so that it stops before the state its thread reads goes away.
    Server mServer;
};
} // namespace httpstand
