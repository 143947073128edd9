#pragma once

// The "ViewerAsset" capability of a region, as a scenario of the HTTP
// stand-in: GET "<any path>?<type>_id=<uuid>" answers with the file
// "<uuid>.<type>" of a fixture directory. A missing file is a 404, an
// empty file an empty 200; replies can be held until released and carry a
// chosen content type. Anything that is not such a GET is refused (405 for
// another method, 400 for a malformed query), so a request never names a
// file outside the directory.

#include "httpstandserver.h"

#include <string>

namespace httpstand
{
struct ViewerAssetOptions
{
    std::string contentType = "application/octet-stream";
    // Hold every reply until the server's release().
    bool hold = false;
};

// The type's short name and the asset id from a request target; false when
// the query is not exactly one "<type>_id=<36-character id>" pair.
bool parseViewerAssetTarget(const std::string& target, std::string& type, std::string& id);

Scenario viewerAsset(const std::string& fixtureDir, ViewerAssetOptions options = ViewerAssetOptions());
} // namespace httpstand
