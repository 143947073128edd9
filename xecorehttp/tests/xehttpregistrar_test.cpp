#include "xehttpregistrar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> sBuilt;

template <int N>
class TaggedNode : public XeHTTPNode
{
public:
    TaggedNode() { sBuilt.push_back(std::to_string(N)); }
    bool validate(const std::string&, XeSD&) const override { return true; }
};

// Registered during static start-up, as node classes do.
XeHTTPRegistration<TaggedNode<1>> sNamed("/registrar-test/Foo");
XeHTTPRegistration<TaggedNode<2>> sWildcard("/registrar-test/<name>");
XeHTTPRegistration<TaggedNode<3>> sFirst("/registrar-test/Twice");
XeHTTPRegistration<TaggedNode<4>> sLater("/registrar-test/Twice");

TEST(HTTPRegistrarTest, BuildsOneNodePerPathInPathOrderLaterFactoryWinning)
{
    sBuilt.clear();
    XeHTTPNode root;
    XeHTTPRegistrar::buildAllServices(root);
    // '<' sorts before letters: the wildcard is added first.
    EXPECT_EQ(sBuilt, (std::vector<std::string>{"2", "1", "4"}));

    XeSD context = XeSD::newMap();
    EXPECT_NE(dynamic_cast<const TaggedNode<4>*>(root.traverse("/registrar-test/Twice", context)), nullptr);
    EXPECT_NE(dynamic_cast<const TaggedNode<2>*>(root.traverse("/registrar-test/Other", context)), nullptr);
    EXPECT_EQ(context["request"]["wildcard"]["name"].toString(), "Other");
}
} // namespace
