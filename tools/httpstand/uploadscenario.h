#pragma once

// A region's upload capabilities (new item or update item), as a scenario of
// the HTTP stand-in. The first POST, to any path but the uploader's, is
// answered with {"uploader": <one-time URL>} (or an error, or a map without
// "uploader"); a POST of the raw data to that URL is answered with the final
// reply. A used or unknown uploader URL is a 404, any other method a 405.
// The server records both bodies.

#include "httpstandserver.h"

#include <string>

namespace httpstand
{
struct UploadOptions
{
    // Status of the first reply; a status other than 200 sends no body.
    int firstStatus = 200;
    // Whether the first reply names an uploader URL.
    bool giveUploader = true;
    // More "<key>..</key><value>" pairs of the first reply's map.
    std::string firstExtra;
    int finalStatus = 200;
    // The pairs of the final reply's map.
    std::string finalEntries =
        "<key>state</key><string>complete</string>"
        "<key>new_asset</key><uuid>0b8e9b0c-54a1-4c1e-9a3a-3f0b6d2c7e11</uuid>"
        "<key>new_inventory_item</key><uuid>7d2b1f4e-9e0a-4c55-8f31-2a6c9b4d0e22</uuid>";
};

// The path every uploader URL begins with.
extern const char* const UPLOADER_PATH;

// base is the server's "http://127.0.0.1:port".
Scenario upload(const std::string& base, UploadOptions options = UploadOptions());

// An XML document of one map with these pairs.
std::string xmlMap(const std::string& entries);
} // namespace httpstand
