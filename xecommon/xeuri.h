#pragma once

#include <string>

class XeSD;

// A URI held in escaped form and split into scheme, opaque part, authority,
// path and query. Also the escaping and unescaping of text for URIs.
//
// Only the hierarchical schemes http, https, ftp, outervale and
// x-grid-location-info (matched case-sensitively) get an authority and a path;
// "about" keeps its whole opaque part as the path. A fragment is not split
// off: it stays part of the path or the query.
class XeURI
{
public:
    XeURI() = default;
    explicit XeURI(const std::string& escaped);

    // scheme + ":" + opaque part; the opaque part alone without a scheme.
    std::string asString() const;
    bool operator!=(const XeURI& other) const { return asString() != other.asString(); }
    bool operator==(const XeURI& other) const { return asString() == other.asString(); }

    const std::string& scheme() const { return mScheme; }
    const std::string& escapedOpaque() const { return mEscapedOpaque; }
    const std::string& escapedAuthority() const { return mEscapedAuthority; }
    const std::string& escapedPath() const { return mEscapedPath; }
    const std::string& escapedQuery() const { return mEscapedQuery; }

    // Unescaped parts. The authority splits as userinfo@host:port; the user
    // information splits at its first ':' into user name and password.
    std::string authority() const;
    std::string hostName() const;
    std::string userName() const;
    std::string password() const;
    std::string path() const;
    std::string query() const;

    // Escapes every byte not in `allowed` as '%' and two upper-case hex
    // digits. `isAllowedSorted` promises that `allowed` is in ascending order.
    static std::string escape(const std::string& str, const std::string& allowed,
                              bool isAllowedSorted = false);
    // Escapes with the unreserved set.
    static std::string escape(const std::string& str);
    // Decodes %-escapes; see the rules in the source for malformed escapes.
    static std::string unescape(const std::string& str);

    static std::string escapeHostAndPort(const std::string& str);
    static std::string escapePathComponent(const std::string& str);
    static std::string escapeQueryVariable(const std::string& str);
    static std::string escapeQueryValue(const std::string& str);
    static std::string escapeUriData(const std::string& str);
    static std::string escapeUriPath(const std::string& str);
    static std::string escapeUriQuery(const std::string& str);

    // Escapes a complete URI part by part, keeping its structural characters
    // ('?', '&', '=', '#', ...) and leaving base64 data URLs untouched.
    static std::string escapeWholeURI(const std::string& uri);

    // The characters allowed unescaped everywhere: A-Z a-z 0-9 - . _ ~
    static const std::string& unreserved();

    // An HTTP URL from a base, path components and query parameters.
    //
    // A base of fewer than 3 characters or without "://" is taken as
    // host[:port] under the scheme http; any other base is parsed and keeps
    // its own path (and query field). The path is an Array of components
    // (each one escaped as a single segment, so a '/' inside becomes %2F), a
    // String split at '/' (empty pieces dropped, a trailing '/' kept) or
    // Undefined; any other kind is logged as a warning and ignored.
    static XeURI buildHTTP(const std::string& base, const XeSD& path);
    // As above, then the query map (see mapToQueryString) is appended; the
    // query field becomes that string without its '?'.
    static XeURI buildHTTP(const std::string& base, const XeSD& path, const XeSD& query);

    // The non-empty segments of the escaped path, still escaped, as an Array
    // of Strings; Undefined when there is none.
    XeSD pathArray() const;
    // The escaped query as a map; see the static form.
    XeSD queryMap() const;
    // Splits "k1=v1&k2&..." into a Map: keys and values are unescaped, a key
    // without '=' holds true, a repeated key keeps its last value. Empty
    // pieces are skipped; a query without any key gives an empty Array.
    static XeSD queryMap(const std::string& escapedQuery);
    // "?k1=v1&k2..." from a Map, in key order; a key whose value is Undefined
    // is written without '='. Anything but a non-empty Map gives "".
    static std::string mapToQueryString(const XeSD& queryMap);

private:
    std::string mScheme;
    std::string mEscapedOpaque;
    std::string mEscapedAuthority;
    std::string mEscapedPath;
    std::string mEscapedQuery;
};
