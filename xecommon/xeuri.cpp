#include "xeuri.h"

#include <algorithm>

#include "xeerror.h"
#include "xesd.h"
#include "xestringutil.h"

namespace
{
const std::string& unreservedSet()
{
    static const std::string set =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
        "abcdefghijklmnopqrstuvwxyz"
        "0123456789"
        "-._~";
    return set;
}

// Sorted once so that the common one-argument escape can binary-search it.
const std::string& sortedUnreserved()
{
    static const std::string sorted = [] {
        std::string s = unreservedSet();
        std::sort(s.begin(), s.end());
        return s;
    }();
    return sorted;
}

const std::string& subDelimiters()
{
    static const std::string set = "!$&'()*+,;=";
    return set;
}

const std::string& hostAndPortSet()
{
    static const std::string set = unreservedSet() + subDelimiters() + ":";
    return set;
}

const std::string& pathComponentSet()
{
    static const std::string set = unreservedSet() + subDelimiters() + ":@";
    return set;
}

const std::string& queryVariableSet()
{
    static const std::string set = unreservedSet() + ":@!$'()*+,";
    return set;
}

const std::string& queryValueSet()
{
    static const std::string set = unreservedSet() + ":@!$'()*+,=";
    return set;
}

const std::string& uriDataSet()
{
    static const std::string set = unreservedSet() + "%";
    return set;
}

// Every printable ASCII character except the space and the double quote.
const std::string& uriPathSet()
{
    static const std::string set = [] {
        std::string s;
        for (char c = 0x21; c < 0x7f; ++c)
        {
            if (c != '"')
            {
                s += c;
            }
        }
        return s;
    }();
    return set;
}

const std::string& uriQuerySet()
{
    static const std::string set = unreservedSet() + ":@?&$;*+=%/";
    return set;
}

const char kHexUpper[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char c)
{
    out += '%';
    out += kHexUpper[c >> 4];
    out += kHexUpper[c & 0x0f];
}

template <typename IsAllowed>
std::string escapeWith(const std::string& str, IsAllowed isAllowed)
{
    std::string out;
    out.reserve(str.size());
    for (char c : str)
    {
        if (isAllowed(c))
        {
            out += c;
        }
        else
        {
            appendEscaped(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

bool isHierarchical(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ftp" ||
           scheme == "outervale" || scheme == "x-grid-location-info";
}

// The authority splits as [userinfo@]host[:port].
struct AuthorityParts
{
    std::string user;
    std::string host;
    std::string port;
};

AuthorityParts splitAuthority(const std::string& authority)
{
    AuthorityParts parts;
    std::string::size_type hostStart = 0;
    const auto at = authority.find('@');
    if (at != std::string::npos)
    {
        parts.user = authority.substr(0, at);
        hostStart = at + 1;
    }
    const auto colon = authority.find(':', hostStart);
    if (colon == std::string::npos)
    {
        parts.host = authority.substr(hostStart);
    }
    else
    {
        parts.host = authority.substr(hostStart, colon - hostStart);
        parts.port = authority.substr(colon + 1);
    }
    return parts;
}
} // namespace

XeURI::XeURI(const std::string& escaped)
{
    const auto colon = escaped.find(':');
    // Text before no ':', or text that starts with one, has no scheme; the
    // whole text is the opaque part, so that the text form comes back whole
    // (an empty scheme would drop the leading ':' each time it is re-read).
    if (colon == std::string::npos || colon == 0)
    {
        mEscapedOpaque = escaped;
    }
    else
    {
        mScheme = escaped.substr(0, colon);
        mEscapedOpaque = escaped.substr(colon + 1);
    }

    if (isHierarchical(mScheme) && mEscapedOpaque.compare(0, 2, "//") == 0)
    {
        const auto slash = mEscapedOpaque.find('/', 2);
        const auto question = mEscapedOpaque.find('?', 2);
        if (slash != std::string::npos && (question == std::string::npos || question > slash))
        {
            mEscapedAuthority = mEscapedOpaque.substr(2, slash - 2);
            mEscapedPath = mEscapedOpaque.substr(slash);
        }
        else if (slash == std::string::npos && question == std::string::npos)
        {
            mEscapedAuthority = mEscapedOpaque.substr(2);
        }
        else
        {
            // A '?' before any '/': the path starts at the query.
            mEscapedAuthority = mEscapedOpaque.substr(2, question - 2);
            mEscapedPath = mEscapedOpaque.substr(question);
        }
    }
    else if (mScheme == "about")
    {
        mEscapedPath = mEscapedOpaque;
    }

    const auto query = mEscapedPath.find('?');
    if (query != std::string::npos)
    {
        mEscapedQuery = mEscapedPath.substr(query + 1);
        mEscapedPath.erase(query);
    }
}

std::string XeURI::asString() const
{
    if (mScheme.empty())
    {
        return mEscapedOpaque;
    }
    return mScheme + ":" + mEscapedOpaque;
}

std::string XeURI::authority() const
{
    return unescape(mEscapedAuthority);
}

std::string XeURI::hostName() const
{
    return unescape(splitAuthority(mEscapedAuthority).host);
}

std::string XeURI::userName() const
{
    const std::string user = splitAuthority(mEscapedAuthority).user;
    return unescape(user.substr(0, user.find(':')));
}

std::string XeURI::password() const
{
    const std::string user = splitAuthority(mEscapedAuthority).user;
    const auto colon = user.find(':');
    if (colon == std::string::npos)
    {
        return std::string();
    }
    return unescape(user.substr(colon + 1));
}

std::string XeURI::path() const
{
    return unescape(mEscapedPath);
}

std::string XeURI::query() const
{
    return unescape(mEscapedQuery);
}

const std::string& XeURI::unreserved()
{
    return unreservedSet();
}

std::string XeURI::escape(const std::string& str, const std::string& allowed, bool isAllowedSorted)
{
    if (isAllowedSorted)
    {
        return escapeWith(str, [&](char c) {
            return std::binary_search(allowed.begin(), allowed.end(), c);
        });
    }
    // A long text against a short set pays for sorting a copy of the set once.
    if (str.size() > 2 * allowed.size())
    {
        std::string sorted = allowed;
        std::sort(sorted.begin(), sorted.end());
        return escapeWith(str, [&](char c) {
            return std::binary_search(sorted.begin(), sorted.end(), c);
        });
    }
    return escapeWith(str, [&](char c) { return allowed.find(c) != std::string::npos; });
}

std::string XeURI::escape(const std::string& str)
{
    return escape(str, sortedUnreserved(), true);
}

std::string XeURI::unescape(const std::string& str)
{
    std::string out;
    out.reserve(str.size());
    const auto size = str.size();
    for (std::string::size_type i = 0; i < size; ++i)
    {
        const char c = str[i];
        if (c != '%')
        {
            out += c;
            continue;
        }
        // A trailing '%', or '%' and one hex digit at the end, is an
        // unfinished escape: it ends the output.
        if (i + 1 >= size)
        {
            break;
        }
        if (!is_hex_digit(str[i + 1]))
        {
            // Not an escape: keep '%' and let the next byte be copied as it is.
            out += '%';
            continue;
        }
        if (i + 2 >= size)
        {
            break;
        }
        const int high = hex_digit_value(str[i + 1]);
        if (is_hex_digit(str[i + 2]))
        {
            out += static_cast<char>(high * 16 + hex_digit_value(str[i + 2]));
        }
        else
        {
            // One digit only: its value, then the second byte as it stands.
            out += static_cast<char>(high * 16);
            out += str[i + 2];
        }
        i += 2;
    }
    return out;
}

std::string XeURI::escapeHostAndPort(const std::string& str)
{
    return escape(str, hostAndPortSet());
}

std::string XeURI::escapePathComponent(const std::string& str)
{
    return escape(str, pathComponentSet());
}

std::string XeURI::escapeQueryVariable(const std::string& str)
{
    return escape(str, queryVariableSet());
}

std::string XeURI::escapeQueryValue(const std::string& str)
{
    return escape(str, queryValueSet());
}

std::string XeURI::escapeUriData(const std::string& str)
{
    return escape(str, uriDataSet());
}

std::string XeURI::escapeUriPath(const std::string& str)
{
    return escape(str, uriPathSet());
}

std::string XeURI::escapeUriQuery(const std::string& str)
{
    return escape(str, uriQuerySet());
}

std::string XeURI::escapeWholeURI(const std::string& uri)
{
    std::string result;
    if (uri.compare(0, 5, "data:") != 0)
    {
        auto delim = uri.find('?');
        if (delim == std::string::npos)
        {
            delim = uri.find(';');
        }
        if (delim != std::string::npos)
        {
            const std::string prefix = uri.substr(0, delim + 1);
            std::string query;
            std::string fragment;
            const auto hash = uri.find('#', delim + 1);
            if (hash != std::string::npos)
            {
                query = uri.substr(delim + 1, hash - delim - 1);
                fragment = uri.substr(hash);
            }
            else
            {
                query = uri.substr(delim + 1);
            }
            result = escapeUriPath(prefix) + escapeUriQuery(query) + escapeUriPath(fragment);
        }
    }
    else
    {
        const auto comma = uri.find(',');
        if (comma != std::string::npos)
        {
            const std::string header = uri.substr(0, comma + 1);
            if (header.size() > 5 && header.find("base64") != std::string::npos)
            {
                result = uri;
            }
            else
            {
                result = header + escapeUriData(uri.substr(comma + 1));
            }
        }
    }
    if (result.empty())
    {
        result = escapeUriPath(uri);
    }
    return result;
}

// Building URLs from structured values.

XeURI XeURI::buildHTTP(const std::string& base, const XeSD& path)
{
    XeURI uri;
    if (base.size() < 3 || base.find("://") == std::string::npos)
    {
        uri.mScheme = "http";
        uri.mEscapedAuthority = escapeHostAndPort(base);
    }
    else
    {
        uri = XeURI(base);
    }

    switch (path.type())
    {
    case XeSD::TypeArray:
        for (auto it = path.arrayBegin(); it != path.arrayEnd(); ++it)
        {
            const std::string component = it->toString();
            XE_DEBUGS() << "PATH: inserting " << component;
            uri.mEscapedPath += '/';
            uri.mEscapedPath += escapePathComponent(component);
        }
        break;
    case XeSD::TypeString:
    {
        const std::string& text = path.stringRef();
        std::string::size_type start = 0;
        while (start <= text.size())
        {
            auto end = text.find('/', start);
            if (end == std::string::npos)
            {
                end = text.size();
            }
            if (end > start)
            {
                uri.mEscapedPath += '/';
                uri.mEscapedPath += escapePathComponent(text.substr(start, end - start));
            }
            start = end + 1;
        }
        if (!text.empty() && text.back() == '/')
        {
            uri.mEscapedPath += '/';
        }
        break;
    }
    case XeSD::TypeUndefined:
        break;
    default:
        XE_WARNS() << "Valid path arguments to buildHTTP are array, string, or undef, you passed type"
                   << static_cast<int>(path.type());
        break;
    }

    uri.mEscapedOpaque = "//" + uri.mEscapedAuthority + uri.mEscapedPath;
    return uri;
}

XeURI XeURI::buildHTTP(const std::string& base, const XeSD& path, const XeSD& query)
{
    XeURI uri = buildHTTP(base, path);
    const std::string queryString = mapToQueryString(query);
    uri.mEscapedOpaque += queryString;
    uri.mEscapedQuery = queryString.empty() ? std::string() : queryString.substr(1);
    return uri;
}

XeSD XeURI::pathArray() const
{
    XeSD segments;
    std::string::size_type start = 0;
    while (start <= mEscapedPath.size())
    {
        auto end = mEscapedPath.find('/', start);
        if (end == std::string::npos)
        {
            end = mEscapedPath.size();
        }
        if (end > start)
        {
            segments.pushBack(XeSD(mEscapedPath.substr(start, end - start)));
        }
        start = end + 1;
    }
    return segments;
}

XeSD XeURI::queryMap() const
{
    return queryMap(mEscapedQuery);
}

XeSD XeURI::queryMap(const std::string& escapedQuery)
{
    XE_DEBUGS() << "XeURI::queryMap query params: " << escapedQuery;

    XeSD result = XeSD::newArray();
    std::string::size_type start = 0;
    while (start < escapedQuery.size())
    {
        auto end = escapedQuery.find('&', start);
        if (end == std::string::npos)
        {
            end = escapedQuery.size();
        }
        const std::string tuple = escapedQuery.substr(start, end - start);
        start = end + 1;
        if (tuple.empty())
        {
            continue;
        }

        const auto equals = tuple.find('=');
        if (equals == std::string::npos)
        {
            const std::string key = unescape(tuple);
            XE_DEBUGS() << "inserting key " << key << " value true";
            result[key] = XeSD(true);
        }
        else
        {
            const std::string key = unescape(tuple.substr(0, equals));
            const std::string value = unescape(tuple.substr(equals + 1));
            XE_DEBUGS() << "inserting key " << key << " value " << value;
            result[key] = XeSD(value);
        }
    }
    return result;
}

std::string XeURI::mapToQueryString(const XeSD& queryMap)
{
    std::string out;
    if (!queryMap.isMap())
    {
        return out;
    }
    bool first = true;
    for (auto it = queryMap.mapBegin(); it != queryMap.mapEnd(); ++it)
    {
        out += first ? '?' : '&';
        first = false;
        out += escapeQueryVariable(it->first);
        if (it->second.isDefined())
        {
            out += '=';
            out += escapeQueryValue(it->second.toString());
        }
    }
    return out;
}
