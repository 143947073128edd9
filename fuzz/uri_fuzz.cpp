// URIs from outside (links in chat and profiles, service addresses in
// replies): the general URI type with its parts, query maps and escaping,
// and the URI parser with its normal form.

#include "xefuzzsupport.h"
#include "xeuri.h"
#include "xeuriparser.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    const std::string text(xefuzz::asText(data, size));

    const XeURI uri(text);
    uri.asString();
    uri.authority();
    uri.hostName();
    uri.userName();
    uri.password();
    uri.path();
    uri.query();
    const XeSD path = uri.pathArray();
    const XeSD query = uri.queryMap();
    XeURI::mapToQueryString(query);
    XeURI::buildHTTP(text, path, query);
    xefuzz::require(XeURI(uri.asString()).asString() == uri.asString(), "a URI's text does not read back",
                    uri.asString());

    xefuzz::require(XeURI::unescape(XeURI::escape(text)) == text, "unescape does not undo escape");
    xefuzz::require(XeURI::unescape(XeURI::escapePathComponent(text)) == text,
                    "unescape does not undo path escaping");
    xefuzz::require(XeURI::unescape(XeURI::escapeQueryValue(text)) == text,
                    "unescape does not undo query escaping");
    XeURI::unescape(text);
    XeURI::escapeHostAndPort(text);
    XeURI::escapeQueryVariable(text);
    XeURI::escapeUriData(text);
    XeURI::escapeUriPath(text);
    XeURI::escapeUriQuery(text);
    XeURI::escapeWholeURI(text);

    XeUriParser normalized(text);
    normalized.parse();
    if (normalized.normalizeForm())
    {
        normalized.splitParts();
    }
    XeUriParser split(text);
    split.splitParts();
    std::string joined;
    split.joinSchemeHost(joined, true);
    split.joinSchemeHost(joined, false);
    return 0;
}
