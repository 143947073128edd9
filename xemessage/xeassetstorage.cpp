#include "xeassetstorage.h"

const char* XeAssetStorage::getErrorString(std::int32_t status)
{
    switch (status)
    {
    case ERR_NONE:
        return "No error";
    case ERR_ASSET_REQUEST_FAILED:
        return "Asset request: failed";
    case ERR_ASSET_NONEXISTENT_FILE:
        return "Asset request: non-existent file";
    case ERR_ASSET_NOT_IN_DATABASE:
        return "Asset request: asset not found in database";
    case ERR_END_OF_FILE:
        return "End of file";
    case ERR_CANNOT_OPEN_FILE:
        return "Cannot open file";
    case ERR_FILE_NOT_FOUND:
        return "File not found";
    case ERR_TRANSFER_TIMEOUT:
        return "File transfer timeout";
    case ERR_CIRCUIT_GONE:
        return "Circuit gone";
    case ERR_PRICE_MISMATCH:
        return "Viewer and server do not agree on price";
    default:
        return "Unknown status";
    }
}
