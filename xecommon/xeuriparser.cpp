#include "xeuriparser.h"

#include <stdexcept>

#include <boost/url/parse.hpp>

#include "xeerror.h"

namespace
{
const std::string kTmpScheme = "http://";
} // namespace

XeUriParser::XeUriParser(const std::string& uri)
{
    if (uri.size() < 3 || uri.find("://") == std::string::npos)
    {
        mNormalizedUri = kTmpScheme;
        mTmpScheme = true;
    }
    mNormalizedUri += uri;
    mResult = parse();
}

bool XeUriParser::parse()
{
    try
    {
        auto parsed = boost::urls::parse_uri(mNormalizedUri);
        if (parsed)
        {
            mUrl = *parsed;
            mResult = true;
        }
        else
        {
            mUrl.clear();
            mResult = false;
        }
    }
    catch (const std::length_error&)
    {
        XE_WARNS() << "Failed to parse uri due to exceeding uri_view max_size";
        mUrl.clear();
        mResult = false;
    }
    return mResult;
}

bool XeUriParser::normalizeForm()
{
    mNormalizedTmp = mTmpScheme;
    if (mResult)
    {
        mUrl.normalize_scheme();
        mUrl.normalize_authority();
        const std::string text(mUrl.buffer());
        mNormalizedUri = mTmpScheme ? text.substr(kTmpScheme.size()) : text;
    }
    else if (mTmpScheme && mNormalizedUri.size() > kTmpScheme.size())
    {
        // Give back the text as it was given.
        mNormalizedUri.erase(0, kTmpScheme.size());
    }
    mTmpScheme = false;
    return mResult;
}

void XeUriParser::splitParts()
{
    if (mTmpScheme || mNormalizedTmp)
    {
        mScheme.clear();
    }
    else
    {
        mScheme = std::string(mUrl.scheme());
    }
    mHost = mUrl.encoded_host().decode();
    mPort = std::string(mUrl.port());
    mQuery = mUrl.encoded_query().decode();
    mFragment = mUrl.encoded_fragment().decode();
    mPath = mUrl.encoded_path().decode();
}

void XeUriParser::joinSchemeHost(std::string& out, bool withScheme) const
{
    if (withScheme && !mScheme.empty())
    {
        out = mScheme + "://";
    }
    else
    {
        out.clear();
    }
    out += mHost;
}
