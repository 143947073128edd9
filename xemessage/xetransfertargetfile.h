#pragma once

// The file target: received data goes into a named local file, which is
// removed again when the transfer fails or is aborted.

#include "xetransfermanager.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct XeTransferTargetFileParams : public XeTransferTargetParamsBase
{
    using CompletionCallback = void (*)(std::int32_t status, void* user_data);

    XeTransferTargetFileParams() : XeTransferTargetParamsBase(TTGT_FILE) {}

    std::string mFilename;
    CompletionCallback mCompleteCallback = nullptr;
    void* mUserData = nullptr;
};

class XeTransferTargetFile : public XeTransferTarget
{
public:
    XeTransferTargetFile(const XeUUID& transfer_id, std::int32_t source_type);
    ~XeTransferTargetFile() override;

    bool readParams(XeDataPacker&) override { return true; }
    void applyParams(XeTransferTargetParamsBase& params) override;
    XeTransferStatus dataCallback(std::int32_t packet_id, const std::uint8_t* data,
                                  std::int32_t size) override;
    void completionCallback(XeTransferStatus status) override;

    const XeTransferTargetFileParams& getParams() const { return mParams; }

private:
    XeTransferTargetFileParams mParams;
    std::FILE* mFP = nullptr;
};
