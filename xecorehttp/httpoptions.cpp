#include "httpoptions.h"

namespace XeCore
{
std::atomic<bool> HttpOptions::sDefaultVerifyPeer{true};

HttpOptions::HttpOptions() : mVerifyPeer(sDefaultVerifyPeer.load()) {}

void HttpOptions::setHeadersOnly(bool nobody)
{
    mNoBody = nobody;
    if (nobody)
    {
        mWantHeaders = true;
    }
}
} // namespace XeCore
