#include "xehttpnode.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
int sLiveNodes = 0;

// Counts its instances, so that a node nobody keeps shows as a leak, and
// accepts every name as a wildcard.
class CountedNode : public XeHTTPNode
{
public:
    explicit CountedNode(std::string tag = "") : mTag(std::move(tag)) { ++sLiveNodes; }
    ~CountedNode() override { --sLiveNodes; }
    bool validate(const std::string&, XeSD&) const override { return true; }
    XeSD simplePost(const XeSD&) const override { return mTag; }
    std::string mTag;
};

std::string tagOf(const XeHTTPNode* node)
{
    const auto* counted = dynamic_cast<const CountedNode*>(node);
    return counted ? counted->mTag : std::string(node ? "plain" : "null");
}

class HTTPNodeTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        sLiveNodes = 0;
    }
    void TearDown() override
    {
        LogRecordsTest::TearDown();
        EXPECT_EQ(sLiveNodes, 0) << "every node belongs to the tree and dies with it";
    }
};

TEST_F(HTTPNodeTest, AddingRefusesHandledPathsAndDeletesWhatNobodyKeeps)
{
    XeHTTPNode root;
    for (const char* path : {"", "///"})
    {
        root.addNode(path, new CountedNode("dup"));
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeHTTPNode::addNode: already a node that handles "), 2u);

    root.addNode("/a/b", new CountedNode("b"));
    XeSD context = XeSD::newMap();
    const XeHTTPNode* a = root.traverse("/a", context);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(tagOf(a), "plain");
    EXPECT_EQ(tagOf(root.traverse("/a/b", context)), "b");

    root.addNode("/a/b", new CountedNode("again"));
    EXPECT_EQ(tagOf(root.traverse("a//b/", context)), "b");
    EXPECT_EQ(count(XeError::LEVEL_WARN, "already a node that handles /a/b"), 1u);
    EXPECT_EQ(sLiveNodes, 1);

    // A later wildcard of another name replaces the first one, which goes;
    // the key first set at the level stays.
    root.addNode("/w/<first>", new CountedNode("first"));
    root.addNode("/w/<second>", new CountedNode("second"));
    EXPECT_EQ(sLiveNodes, 2);
    XeSD wild = XeSD::newMap();
    EXPECT_EQ(tagOf(root.traverse("/w/anything", wild)), "second");
    EXPECT_EQ(wild["request"]["wildcard"]["first"].toString(), "anything");
}

TEST_F(HTTPNodeTest, TraversalPrefersNamedChildrenAndRecordsWildcardsAndRemainder)
{
    XeHTTPNode root;
    root.addNode("/message/<message-name>", new CountedNode("bridge"));
    root.addNode("/message//Foo/", new CountedNode("foo"));

    struct Case
    {
        const char* path;
        const char* found;
        const char* wildcard; // "" when no wildcard entry is expected
        std::vector<std::string> remainder;
    };
    const Case cases[] = {
        {"/message/Foo", "foo", "", {}},
        {"/message/Bar", "bridge", "Bar", {}},
        {"/message/Foo/extra", "null", "", {"extra"}},
        {"/nothing/here", "null", "", {"nothing", "here"}},
    };
    for (const Case& c : cases)
    {
        XeSD context = XeSD::newMap();
        EXPECT_EQ(tagOf(root.traverse(c.path, context)), c.found) << c.path;
        const XeSD wildcard = context.get("request").get("wildcard").get("message-name");
        EXPECT_EQ(wildcard.toString(), c.wildcard) << c.path;
        const XeSD remainder = context.get("request").get("remainder");
        if (c.remainder.empty())
        {
            EXPECT_TRUE(remainder.isUndefined()) << c.path;
        }
        else
        {
            ASSERT_EQ(remainder.size(), c.remainder.size()) << c.path;
            for (std::size_t i = 0; i < c.remainder.size(); ++i)
            {
                EXPECT_EQ(remainder.get(static_cast<XeSD::Integer>(i)).toString(), c.remainder[i]);
            }
        }
    }
}

TEST_F(HTTPNodeTest, VerbsAnswerThroughTheResponse)
{
    XeHTTPNode plain;
    CountedNode posting("value");
    XeSD context = XeSD::newMap();
    struct Case
    {
        const char* name;
        std::function<void(XeHTTPNode::ResponsePtr)> call;
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"get", [&](auto r) { plain.get(r, context); }, 405, "Method Not Allowed"},
        {"put", [&](auto r) { plain.put(r, context, XeSD()); }, 405, "Method Not Allowed"},
        {"post", [&](auto r) { plain.post(r, context, XeSD()); }, 405, "Method Not Allowed"},
        {"del", [&](auto r) { plain.del(r, context); }, 405, "Method Not Allowed"},
        {"implemented post", [&](auto r) { posting.post(r, context, XeSD()); }, 200, "OK"},
        {"options without host", [&](auto r) { plain.options(r, context); }, 400,
         "Bad Request -- need Host header"},
        {"resultWithCode", [](auto r) { r->resultWithCode(500, XeSD()); }, 500, "(XeSD)"},
        {"notFound", [](auto r) { r->notFound(); }, 404, "Not Found"},
        {"unknownError", [](auto r) { r->unknownError(503); }, 503, "Unknown Error"},
    };
    for (const Case& c : cases)
    {
        XePointer<XeSimpleResponse> response = XeSimpleResponse::create();
        c.call(response);
        EXPECT_EQ(response->mCode, c.code) << c.name;
        EXPECT_EQ(response->mMessage, c.message) << c.name;
    }

    XeSD request = XeSD::newMap();
    request["request"]["headers"]["host"] = "example.test";
    request["request"]["path"] = "/message/Foo";
    XePointer<XeSimpleResponse> response = XeSimpleResponse::create();
    plain.options(response, request);
    EXPECT_EQ(response->mCode, 200);
    EXPECT_EQ(response->mHeaders.get("X-Documentation-URL").toString(),
              "http://example.test/web/server/api/message/Foo");
}
} // namespace
