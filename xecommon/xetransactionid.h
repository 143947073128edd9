#pragma once

#include "xeuuid.h"

// The id of one upload. The asset that the upload creates gets an id derived
// from the transaction and the uploader's secure session, so the server can
// tell it in advance and nobody else can forge it.
class XeTransactionID : public XeUUID
{
public:
    constexpr XeTransactionID() = default;
    explicit XeTransactionID(const XeUUID& id) : XeUUID(id) {}

    // The null id for a null transaction; otherwise the MD5 digest of this
    // id's 16 bytes followed by the session id's 16 bytes.
    XeUUID deriveAssetId(const XeUUID& session) const { return combine(session); }
};
