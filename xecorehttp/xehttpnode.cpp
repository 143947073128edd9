#include "xehttpnode.h"

#include "xeerror.h"
#include "xesdserialize.h"

#include <boost/tokenizer.hpp>

#include <map>
#include <vector>

namespace
{
// Empty segments are skipped: leading, trailing and doubled slashes change
// nothing.
std::vector<std::string> split_path(const std::string& path)
{
    std::vector<std::string> segments;
    boost::char_separator<char> separator("/");
    boost::tokenizer<boost::char_separator<char>> tokens(path, separator);
    for (const std::string& segment : tokens)
    {
        segments.push_back(segment);
    }
    return segments;
}
} // namespace

struct XeHTTPNode::Impl
{
    std::map<std::string, std::unique_ptr<XeHTTPNode>> namedChildren;
    std::unique_ptr<XeHTTPNode> wildcardChild;
    std::string wildcardName;
    std::string wildcardKey;
    XeHTTPNode* parentNode = nullptr;

    // The child that already answers for the segment while adding.
    XeHTTPNode* findExisting(const std::string& segment) const
    {
        auto found = namedChildren.find(segment);
        if (found != namedChildren.end())
        {
            return found->second.get();
        }
        if (segment[0] == '*' || segment == wildcardName)
        {
            return wildcardChild.get();
        }
        return nullptr;
    }
};

XeHTTPNode::XeHTTPNode() : mImpl(std::make_unique<Impl>()) {}

XeHTTPNode::~XeHTTPNode()
{
    mImpl->namedChildren.clear();
    mImpl->wildcardChild.reset();
}

XeSD XeHTTPNode::simpleGet() const
{
    XE_THROW(NotImplemented());
}

XeSD XeHTTPNode::simplePut(const XeSD&) const
{
    XE_THROW(NotImplemented());
}

XeSD XeHTTPNode::simplePost(const XeSD&) const
{
    XE_THROW(NotImplemented());
}

XeSD XeHTTPNode::simpleDel(const XeSD&) const
{
    XE_THROW(NotImplemented());
}

void XeHTTPNode::get(ResponsePtr response, const XeSD&) const
{
    try
    {
        response->result(simpleGet());
    }
    catch (const NotImplemented&)
    {
        response->methodNotAllowed();
    }
}

void XeHTTPNode::put(ResponsePtr response, const XeSD&, const XeSD& input) const
{
    try
    {
        response->result(simplePut(input));
    }
    catch (const NotImplemented&)
    {
        response->methodNotAllowed();
    }
}

void XeHTTPNode::post(ResponsePtr response, const XeSD&, const XeSD& input) const
{
    try
    {
        response->result(simplePost(input));
    }
    catch (const NotImplemented&)
    {
        response->methodNotAllowed();
    }
}

void XeHTTPNode::del(ResponsePtr response, const XeSD& context) const
{
    try
    {
        response->result(simpleDel(context));
    }
    catch (const NotImplemented&)
    {
        response->methodNotAllowed();
    }
}

void XeHTTPNode::options(ResponsePtr response, const XeSD& context) const
{
    XE_DEBUGS("XeHTTPNode") << "context: " << context;
    const std::string host = context.get("request").get("headers").get("host").toString();
    if (host.empty())
    {
        response->status(400, "Bad Request -- need Host header");
        return;
    }
    const std::string address =
        "http://" + host + "/web/server/api" + context.get("request").get("path").toString();
    response->addHeader("X-Documentation-URL", address);
    response->status(200, "OK");
}

XeHTTPNode* XeHTTPNode::getChild(const std::string& name, XeSD& context) const
{
    auto found = mImpl->namedChildren.find(name);
    if (found != mImpl->namedChildren.end())
    {
        return found->second.get();
    }
    if (mImpl->wildcardChild && mImpl->wildcardChild->validate(name, context))
    {
        context["request"]["wildcard"][mImpl->wildcardKey] = name;
        return mImpl->wildcardChild.get();
    }
    return nullptr;
}

bool XeHTTPNode::handles(const XeSD& remainder, XeSD&) const
{
    return remainder.size() == 0;
}

bool XeHTTPNode::validate(const std::string&, XeSD&) const
{
    return false;
}

void XeHTTPNode::addNode(const std::string& path, XeHTTPNode* node)
{
    // Owned from here on, whether attached or refused.
    std::unique_ptr<XeHTTPNode> owned(node);
    const std::vector<std::string> segments = split_path(path);
    XeHTTPNode* current = this;
    std::size_t next = 0;
    while (next < segments.size())
    {
        XeHTTPNode* child = current->mImpl->findExisting(segments[next]);
        if (child == nullptr)
        {
            break;
        }
        current = child;
        ++next;
    }
    if (next == segments.size())
    {
        XE_WARNS() << "XeHTTPNode::addNode: already a node that handles " << path;
        return;
    }
    for (; next < segments.size(); ++next)
    {
        const std::string& segment = segments[next];
        std::unique_ptr<XeHTTPNode> attach =
            next + 1 == segments.size() ? std::move(owned) : std::make_unique<XeHTTPNode>();
        XeHTTPNode* attached = attach.get();
        Impl& impl = *current->mImpl;
        if (segment[0] == '*')
        {
            impl.wildcardChild = std::move(attach);
            if (impl.wildcardName.empty())
            {
                impl.wildcardName = segment;
            }
        }
        else if (segment[0] == '<')
        {
            impl.wildcardChild = std::move(attach);
            impl.wildcardName = segment;
            if (impl.wildcardKey.empty() && segment.size() >= 2)
            {
                impl.wildcardKey = segment.substr(1, segment.size() - 2);
            }
        }
        else
        {
            impl.namedChildren[segment] = std::move(attach);
        }
        attached->mImpl->parentNode = current;
        current = attached;
    }
}

void XeHTTPNode::describe(Description& desc) const
{
    desc["description"] = "unknown service (missing describe() method)";
}

const XeHTTPNode* XeHTTPNode::traverse(const std::string& path, XeSD& context) const
{
    const std::vector<std::string> segments = split_path(path);
    const XeHTTPNode* current = this;
    std::size_t next = 0;
    for (; next < segments.size(); ++next)
    {
        const XeHTTPNode* child = current->getChild(segments[next], context);
        if (child == nullptr)
        {
            XE_DEBUGS() << "XeHTTPNode::traverse: Couldn't find '" << segments[next] << "'";
            break;
        }
        XE_DEBUGS() << "XeHTTPNode::traverse: Found '" << segments[next] << "'";
        current = child;
    }
    XeSD& remainder = context["request"]["remainder"];
    remainder = XeSD();
    for (; next < segments.size(); ++next)
    {
        remainder.pushBack(segments[next]);
    }
    return current->handles(remainder, context) ? current : nullptr;
}

XePointer<XeSimpleResponse> XeSimpleResponse::create()
{
    return XePointer<XeSimpleResponse>(new XeSimpleResponse());
}

void XeSimpleResponse::result(const XeSD&)
{
    status(200, "OK");
}

void XeSimpleResponse::resultWithCode(std::int32_t code, const XeSD&)
{
    status(code, "(XeSD)");
}

void XeSimpleResponse::resultWithStatus(std::int32_t code, const std::string& message, const XeSD&)
{
    status(code, message);
}

void XeSimpleResponse::status(std::int32_t code, const std::string& message)
{
    mCode = code;
    mMessage = message;
}
