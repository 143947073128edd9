#include "xetransfertargetfile.h"

#include "xeerror.h"
#include "xefile.h"

XeTransferTargetFile::XeTransferTargetFile(const XeUUID& transfer_id, std::int32_t source_type)
    : XeTransferTarget(TTGT_FILE, transfer_id, source_type)
{
}

XeTransferTargetFile::~XeTransferTargetFile()
{
    if (mFP)
    {
        std::fclose(mFP);
        mFP = nullptr;
        XE_ERRS() << "XeTransferTargetFile::~XeTransferTargetFile - Should have been cleaned up in "
                     "completion callback";
    }
}

void XeTransferTargetFile::applyParams(XeTransferTargetParamsBase& params)
{
    if (params.getType() != mType)
    {
        XE_WARNS() << "Target parameter type doesn't match!";
        return;
    }
    mParams = static_cast<const XeTransferTargetFileParams&>(params);
}

XeTransferStatus XeTransferTargetFile::dataCallback(std::int32_t, const std::uint8_t* data, std::int32_t size)
{
    if (!mFP)
    {
        mFP = XeFile::fopen(mParams.mFilename, "wb");
        if (!mFP)
        {
            XE_WARNS() << "Failure opening " << mParams.mFilename << " for write by XeTransferTargetFile";
            return TS_ERROR;
        }
    }
    if (size <= 0)
    {
        return TS_OK;
    }
    if (std::fwrite(data, 1, static_cast<std::size_t>(size), mFP) != static_cast<std::size_t>(size))
    {
        XE_WARNS() << "Failure in XeTransferTargetFile::dataCallback!";
        return TS_ERROR;
    }
    return TS_OK;
}

void XeTransferTargetFile::completionCallback(XeTransferStatus status)
{
    XE_INFOS() << "XeTransferTargetFile::completionCallback";
    const bool opened = mFP != nullptr;
    if (mFP)
    {
        std::fclose(mFP);
        mFP = nullptr;
    }
    if (status == TS_ERROR || status == TS_ABORT)
    {
        XE_WARNS() << "Aborting file transfer for " << mParams.mFilename;
        if (opened)
        {
            XeFile::remove(mParams.mFilename);
        }
    }
    if (mParams.mCompleteCallback)
    {
        mParams.mCompleteCallback(status, mParams.mUserData);
    }
}
