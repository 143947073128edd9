#pragma once

#include <string>

#include <boost/url/url.hpp>

// Parses a URL as a person or a web page wrote it, often without a scheme
// ("example.com/page"). Such text is parsed with a temporary "http://" in
// front, which is never reported as its scheme and is removed again from the
// normalised text.
//
// Typical use: construct, normalizeForm() and, only when that succeeds,
// splitParts(); or construct, splitParts() and read the host.
class XeUriParser
{
public:
    explicit XeUriParser(const std::string& uri);

    // Parses the current normalised text; true when it is an absolute URI.
    bool parse();
    // Lower-cases the scheme and host and normalises the escapes of the
    // authority; the path, query and fragment stay as written. Afterwards the
    // normalised text is the normalised URL without any temporary scheme, or,
    // when the text did not parse, the input as given. Returns the parse
    // result.
    bool normalizeForm();
    // Fills the parts from the parsed URL, percent-decoded except the port.
    // All stay empty when the text did not parse.
    void splitParts();
    // out = scheme + "://" + host when the scheme is wanted and not empty,
    // otherwise the host alone.
    void joinSchemeHost(std::string& out, bool withScheme) const;

    const std::string& scheme() const { return mScheme; }
    const std::string& host() const { return mHost; }
    const std::string& port() const { return mPort; }
    const std::string& path() const { return mPath; }
    const std::string& query() const { return mQuery; }
    const std::string& fragment() const { return mFragment; }
    const std::string& normalizedUri() const { return mNormalizedUri; }

private:
    std::string mScheme;
    std::string mHost;
    std::string mPort;
    std::string mPath;
    std::string mQuery;
    std::string mFragment;
    std::string mNormalizedUri;
    boost::urls::url mUrl;
    bool mResult = false;
    bool mTmpScheme = false;
    bool mNormalizedTmp = false;
};
