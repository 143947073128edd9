#pragma once

// A tree of service nodes answering requests addressed by slash-separated
// paths. Each node answers for its own path; a request walks the tree one
// segment at a time from a root, and a level may hold one wildcard child
// whose matched text is recorded in the request context under the key the
// wildcard was added with ("<message-name>" records "message-name").
//
// The message system walks such a tree with "/message/<name>" to find the
// handler of a message that arrived in structured form.

#include "xeexception.h"
#include "xepointer.h"
#include "xerefcount.h"
#include "xesd.h"

#include <cstdint>
#include <memory>
#include <string>

class XeHTTPNode
{
public:
    // Filled by describe: "description", "api", "input", "__file__",
    // "__line__".
    class Description
    {
    public:
        XeSD& operator[](const std::string& key) { return mInfo[key]; }
        const XeSD& getInfo() const { return mInfo; }

    private:
        XeSD mInfo = XeSD::newMap();
    };

    // The answer channel of one request.
    class Response : public XeRefCount
    {
    public:
        ~Response() override = default;
        virtual void result(const XeSD& value) = 0;
        virtual void resultWithCode(std::int32_t code, const XeSD& value) = 0;
        virtual void resultWithStatus(std::int32_t code, const std::string& message, const XeSD& value) = 0;
        virtual void status(std::int32_t code, const std::string& message) = 0;
        virtual void unknownError(std::int32_t code) { status(code, "Unknown Error"); }
        virtual void notFound() { status(404, "Not Found"); }
        virtual void notFound(const std::string& message) { status(404, message); }
        virtual void methodNotAllowed() { status(405, "Method Not Allowed"); }
        virtual void addHeader(const std::string& name, const std::string& value)
        {
            mHeaders[name] = value;
        }

        XeSD mHeaders = XeSD::newMap();
    };
    using ResponsePtr = XePointer<Response>;

    // Thrown by the simple operations a node does not implement; the verbs
    // turn it into 405.
    class NotImplemented : public XeException
    {
    public:
        NotImplemented() : XeException("XeHTTPNode::NotImplemented") {}
    };

    XeHTTPNode();
    virtual ~XeHTTPNode();
    XeHTTPNode(const XeHTTPNode&) = delete;
    XeHTTPNode& operator=(const XeHTTPNode&) = delete;

    virtual XeSD simpleGet() const;
    virtual XeSD simplePut(const XeSD& input) const;
    virtual XeSD simplePost(const XeSD& input) const;
    virtual XeSD simpleDel(const XeSD& context) const;

    virtual void get(ResponsePtr response, const XeSD& context) const;
    virtual void put(ResponsePtr response, const XeSD& context, const XeSD& input) const;
    virtual void post(ResponsePtr response, const XeSD& context, const XeSD& input) const;
    virtual void del(ResponsePtr response, const XeSD& context) const;
    virtual void options(ResponsePtr response, const XeSD& context) const;

    virtual XeHTTPNode* getChild(const std::string& name, XeSD& context) const;
    // True exactly when nothing of the path is left.
    virtual bool handles(const XeSD& remainder, XeSD& context) const;
    // Whether a wildcard child accepts the segment; the base accepts none.
    virtual bool validate(const std::string& name, XeSD& context) const;
    // Attaches the node at the path below this one, making plain nodes on
    // the way; the tree owns it from then on. A path that is already
    // handled is refused with a warning and the node deleted.
    virtual void addNode(const std::string& path, XeHTTPNode* node);
    virtual void describe(Description& desc) const;

    // The node that handles the path, or null; wildcard matches and the
    // unmatched rest ("request"/"remainder") are recorded in the context.
    const XeHTTPNode* traverse(const std::string& path, XeSD& context) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// Records the last status given to it.
class XeSimpleResponse : public XeHTTPNode::Response
{
public:
    static XePointer<XeSimpleResponse> create();

    void result(const XeSD& value) override;
    void resultWithCode(std::int32_t code, const XeSD& value) override;
    void resultWithStatus(std::int32_t code, const std::string& message, const XeSD& value) override;
    void status(std::int32_t code, const std::string& message) override;

    std::int32_t mCode = 0;
    std::string mMessage;
};
