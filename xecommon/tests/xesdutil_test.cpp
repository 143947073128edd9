#include "xesdutil.h"

#include "sdtestutil.h"
#include "xedate.h"
#include "xelogcapture.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>

namespace
{
XeSD binaryOf(std::initializer_list<std::uint8_t> bytes)
{
    return XeSD(XeSD::Binary(bytes));
}

struct EqualsCase
{
    const char* name;
    XeSD lhs;
    XeSD rhs;
    int bits;
    bool equal;
};

TEST(XeSDEquals, ComparesKindsAndContents)
{
    const XeSD a1 = xesd::map_from_pairs("a", 1);
    const XeSD a1b2 = xesd::map_from_pairs("a", 1, "b", 2);
    const XeSD a2 = xesd::map_from_pairs("a", 2);
    const XeSD b1 = xesd::map_from_pairs("b", 1);
    const XeUUID id("01234567-89ab-cdef-0123-456789abcdef");

    const EqualsCase cases[] = {
        {"integer vs real", XeSD(1), XeSD(1.0), -1, false},
        {"integer vs string", XeSD(1), XeSD("1"), -1, false},
        {"undefined", XeSD(), XeSD(), -1, true},
        {"booleans", XeSD(true), XeSD(true), -1, true},
        {"booleans differ", XeSD(true), XeSD(false), -1, false},
        {"integers differ", XeSD(1), XeSD(2), -1, false},
        {"reals exact", XeSD(0.5), XeSD(0.5), -1, true},
        {"nan never equal", XeSD(std::numeric_limits<double>::quiet_NaN()),
         XeSD(std::numeric_limits<double>::quiet_NaN()), -1, false},
        {"strings", XeSD("abc"), XeSD("abc"), -1, true},
        {"strings differ", XeSD("abc"), XeSD("abd"), -1, false},
        {"uuids", XeSD(id), XeSD(XeUUID(id)), -1, true},
        {"uuids differ", XeSD(id), XeSD(XeUUID()), -1, false},
        {"dates", XeSD(XeDate(5.0)), XeSD(XeDate(5.0)), -1, true},
        {"dates differ", XeSD(XeDate(5.0)), XeSD(XeDate(6.0)), -1, false},
        {"uris", XeSD(XeURI("http://h/p")), XeSD(XeURI("http://h/p")), -1, true},
        {"uris differ", XeSD(XeURI("http://h/p")), XeSD(XeURI("http://h/q")), -1, false},
        {"binaries", binaryOf({1, 2}), binaryOf({1, 2}), -1, true},
        {"binaries differ in length", binaryOf({1, 2}), binaryOf({1, 2, 3}), -1, false},
        {"empty maps", XeSD::newMap(), XeSD::newMap(), -1, true},
        {"maps", a1b2, xesd::map_from_pairs("b", 2, "a", 1), -1, true},
        {"map with fewer keys", a1, a1b2, -1, false},
        {"map with more keys", a1b2, a1, -1, false},
        {"map values differ", a1, a2, -1, false},
        {"map keys differ", a1, b1, -1, false},
        {"arrays", sd_array({1, "x"}), sd_array({1, "x"}), -1, true},
        {"shorter array", sd_array({1}), sd_array({1, 2}), -1, false},
        {"longer array", sd_array({1, 2}), sd_array({1}), -1, false},
        {"array elements differ", sd_array({1, 2}), sd_array({1, 3}), -1, false},
        {"map vs array", XeSD::newMap(), XeSD::newArray(), -1, false},
        {"reals 2 bits", XeSD(1.0), XeSD(1.2), 2, true},
        {"reals 3 bits", XeSD(1.0), XeSD(1.2), 3, true},
        {"reals 4 bits", XeSD(1.0), XeSD(1.2), 4, false},
        {"reals exact 1.0 vs 1.2", XeSD(1.0), XeSD(1.2), -1, false},
        {"reals a whole unit apart", XeSD(1.0), XeSD(2.0), 0, false},
        {"reals 0 bits", XeSD(1.0), XeSD(1.9), 0, true},
        {"bits reach nested reals", sd_array({xesd::map_from_pairs("r", 1.0)}),
         sd_array({xesd::map_from_pairs("r", 1.2)}), 3, true},
        {"bits reach nested reals, too coarse", sd_array({xesd::map_from_pairs("r", 1.0)}),
         sd_array({xesd::map_from_pairs("r", 1.2)}), 4, false},
        {"many bits do not overflow", XeSD(1.0), XeSD(1.0 + 1e-12), 62, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(xesd_equals(c.lhs, c.rhs, c.bits), c.equal) << c.name;
    }
}

struct MatchCase
{
    const char* name;
    XeSD prototype;
    XeSD data;
    std::string prefix;
    std::string message;
};

TEST(XeSDMatches, ExplainsTheFirstMismatch)
{
    const XeSD twoKeys = xesd::map_from_pairs("a", 0, "b", 0);
    const XeSD onlyC = xesd::map_from_pairs("c", 1);
    const XeSD nested = xesd::map_from_pairs("outer", sd_array({XeSD(0)}));

    const MatchCase cases[] = {
        {"undefined matches anything", XeSD(), XeSD::newMap(), "", ""},
        {"integer takes string", XeSD(0), XeSD("5"), "", ""},
        {"string takes uri", XeSD(""), XeSD(XeURI("http://h")), "", ""},
        {"same kind", binaryOf({}), binaryOf({1}), "", ""},
        {"binary takes nothing else", binaryOf({}), XeSD("x"), "", "Binary required instead of String"},
        {"uuid needs uuid or string", XeSD(XeUUID()), XeSD(1), "p",
         "p: UUID (or String) required instead of Integer"},
        {"string lists all it takes", XeSD(""), XeSD::newArray(), "",
         "String (or Boolean, Integer, Real, UUID, Date, URI) required instead of Array"},
        {"missing keys", twoKeys, onlyC, "", "Map missing keys: a, b"},
        {"missing keys with prefix", twoKeys, onlyC, "args", "args: Map missing keys: a, b"},
        {"map needed", twoKeys, XeSD(), "", "Map required instead of Undefined"},
        {"extra keys ignored", xesd::map_from_pairs("a", 0),
         xesd::map_from_pairs("a", 1, "z", XeSD::newMap()), "", ""},
        {"map entry mismatch", xesd::map_from_pairs("a", 0), xesd::map_from_pairs("a", XeSD::newMap()), "top",
         "['a']: Integer (or Boolean, Real, String) required instead of Map"},
        {"array needed", sd_array({0}), XeSD(1), "", "Array required instead of Integer"},
        {"array too short", sd_array({0, 0}), sd_array({1}), "",
         "Array size 2 required instead of Array size 1"},
        {"array element mismatch", sd_array({0}), sd_array({XeSD::newMap()}), "",
         "[0]: Integer (or Boolean, Real, String) required instead of Map"},
        {"extra elements ignored", sd_array({0}), sd_array({1, XeSD::newMap()}), "", ""},
        {"nested prefix is the innermost subscript", nested,
         xesd::map_from_pairs("outer", sd_array({binaryOf({})})), "",
         "[0]: Integer (or Boolean, Real, String) required instead of Binary"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(xesd_matches(c.prototype, c.data, c.prefix), c.message) << c.name;
    }
}

TEST(XeSDDrill, CreatesWhatThePathNeeds)
{
    XeSD root;
    XeSD& entry = xesd::drill_ref(root, XeSD("a"));
    EXPECT_TRUE(root.isMap());
    EXPECT_TRUE(root.hasKey("a"));
    EXPECT_TRUE(entry.isUndefined());
    entry = 5;
    EXPECT_EQ(root["a"].toInteger(), 5);

    XeSD tree;
    xesd::drill_ref(tree, sd_array({0, "x"})) = "leaf";
    ASSERT_TRUE(tree.isArray());
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_TRUE(tree.at(0).isMap());
    EXPECT_EQ(tree.at(0).at("x").stringRef(), "leaf");

    // An index past the end grows the array; a negative one means element 0.
    xesd::drill_ref(tree, sd_array({2})) = 2;
    xesd::drill_ref(tree, sd_array({-4, "y"})) = "y";
    EXPECT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree.at(2).toInteger(), 2);
    EXPECT_EQ(tree.at(0).at("y").stringRef(), "y");
}

TEST(XeSDDrill, CopyLeavesSharedValuesAlone)
{
    XeSD root = xesd::map_from_pairs("a", xesd::map_from_pairs("b", 1));
    const XeSD shared = root;

    EXPECT_EQ(xesd::drill(root, sd_array({"a", "b"})).toInteger(), 1);
    EXPECT_TRUE(xesd_equals(xesd::drill(root, XeSD()), root));

    xesd::drill_ref(root, sd_array({"a", "b"})) = 2;
    EXPECT_EQ(shared.at("a").at("b").toInteger(), 1);
    EXPECT_EQ(root.at("a").at("b").toInteger(), 2);

    // The plain copy still creates the missing entries along its walk.
    EXPECT_TRUE(xesd::drill(root, sd_array({"a", "new"})).isUndefined());
    EXPECT_TRUE(root.at("a").hasKey("new"));
}

TEST(XeSDDrillDeathTest, BadPathStepIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::resetSettings();
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeSD root;
            xesd::drill_ref(root, sd_array({"a", 1.5}));
        },
        "#xesdutil#.*drill\\(.*\\): path\\[1\\] bad type Real");
}

TEST(XeSDMapFromPairs, BuildsMapsOfAnyValueKind)
{
    const std::string group = "grp";
    const std::string key = "k";
    XeSD request = xesd::map_from_pairs("op", "get", "group", group, "key", key);
    ASSERT_TRUE(request.isMap());
    EXPECT_EQ(request.size(), 3u);
    EXPECT_EQ(request["op"].stringRef(), "get");
    EXPECT_EQ(request["group"].stringRef(), "grp");
    EXPECT_EQ(request["key"].stringRef(), "k");

    XeSD repeated = xesd::map_from_pairs("a", "x", "a", "y");
    EXPECT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated["a"].stringRef(), "y");

    XeSD kinds =
        xesd::map_from_pairs(std::string("b"), true, "i", 3, "r", 0.5, "m", xesd::map_from_pairs("in", 1));
    EXPECT_TRUE(kinds["b"].isBoolean());
    EXPECT_TRUE(kinds["i"].isInteger());
    EXPECT_TRUE(kinds["r"].isReal());
    EXPECT_EQ(kinds["m"]["in"].toInteger(), 1);
}

TEST(XeSDClone, FiltersMapEntriesAtEveryDepth)
{
    const XeSD value = xesd::map_from_pairs("a", 1, "b", 2);
    struct FilterCase
    {
        const char* name;
        XeSD filter;
        XeSD expected;
    };
    const FilterCase cases[] = {
        {"named key", xesd::map_from_pairs("a", true), xesd::map_from_pairs("a", 1)},
        {"wildcard with exclusion", xesd::map_from_pairs("*", true, "b", false),
         xesd::map_from_pairs("a", 1)},
        {"empty filter keeps nothing", XeSD::newMap(), XeSD::newMap()},
        {"undefined filter keeps all", XeSD(), value},
        {"non-map filter keeps all", XeSD(false), value},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(xesd_equals(xesd_clone(value, c.filter), c.expected)) << c.name;
        EXPECT_TRUE(xesd_equals(xesd_shallow(value, c.filter), c.expected)) << c.name;
    }

    const XeSD tree =
        xesd::map_from_pairs("keep", sd_array({xesd::map_from_pairs("keep", 1, "drop", 2)}), "drop", 3);
    const XeSD filter = xesd::map_from_pairs("keep", 1, "drop", 0);
    EXPECT_TRUE(xesd_equals(xesd_clone(tree, filter),
                            xesd::map_from_pairs("keep", sd_array({xesd::map_from_pairs("keep", 1)}))));
    // The shallow copy filters the top level only and shares what is below.
    EXPECT_TRUE(xesd_equals(xesd_shallow(tree, filter), xesd::map_from_pairs("keep", tree.at("keep"))));
}

TEST(XeSDClone, DeepCopyOwnsItsBytesAndContainers)
{
    XeSD original = xesd::map_from_pairs("bin", binaryOf({1, 2}), "list", sd_array({1}));
    XeSD deep = xesd_clone(original);
    XeSD shallow = xesd_shallow(original);

    EXPECT_NE(deep["bin"].toBinary().data(), original["bin"].toBinary().data());
    EXPECT_EQ(shallow["bin"].toBinary().data(), original["bin"].toBinary().data());

    deep["list"].pushBack(2);
    shallow["list"].pushBack(3);
    EXPECT_EQ(original["list"].size(), 1u);
    EXPECT_TRUE(xesd_equals(deep, xesd::map_from_pairs("bin", binaryOf({1, 2}), "list", sd_array({1, 2}))));

    // Scalars come back as they are.
    EXPECT_EQ(xesd_clone(XeSD("s")).stringRef(), "s");
    EXPECT_TRUE(xesd_clone(XeSD()).isUndefined());
}

TEST(XeSDByteOrder, ReadsAndWritesNetworkOrder)
{
    EXPECT_EQ(xesd_u32_from_binary(binaryOf({0, 0, 1, 2})), 258u);
    EXPECT_EQ(xesd_u32_from_binary(binaryOf({0xff, 0, 0, 1, 9})), 0xff000001u);
    EXPECT_EQ(xesd_u32_from_binary(binaryOf({0, 1, 2})), 0u);
    EXPECT_EQ(xesd_u32_from_binary(XeSD("abcd")), 0u);
    EXPECT_EQ(xesd_u64_from_binary(binaryOf({1, 2, 3, 4, 5, 6, 7, 8})), 0x0102030405060708ull);
    EXPECT_EQ(xesd_u64_from_binary(binaryOf({1, 2, 3, 4, 5, 6, 7})), 0u);
    EXPECT_EQ(xesd_ipaddr_from_binary(binaryOf({1, 2, 3})), 0u);

    EXPECT_EQ(xesd_binary_from_u64(1).toBinary(), (XeSD::Binary{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(xesd_binary_from_u32(0x01020304u).toBinary(), (XeSD::Binary{1, 2, 3, 4}));

    for (std::uint64_t v : {0ull, 1ull, 0x8000000000000001ull, 0x0123456789abcdefull})
    {
        EXPECT_EQ(xesd_u64_from_binary(xesd_binary_from_u64(v)), v);
    }

    // Addresses are already in network order and keep their byte layout.
    const XeSD address = binaryOf({192, 168, 0, 7});
    const std::uint32_t ip = xesd_ipaddr_from_binary(address);
    EXPECT_EQ(std::memcmp(&ip, address.toBinary().data(), 4), 0);
    EXPECT_EQ(xesd_binary_from_ipaddr(ip).toBinary(), address.toBinary());
}

TEST(XeSDDumps, WriteXmlAndNotation)
{
    const XeSD value = xesd::map_from_pairs("a", 1, "bin", binaryOf({0xab}));
    const std::string compact = xesd_print_xml(value);
    EXPECT_NE(compact.find("<key>a</key><integer>1</integer>"), std::string::npos) << compact;
    EXPECT_EQ(compact.find('\n'), compact.size() - 1) << "one line";

    const std::string pretty = xesd_pretty_print_xml(value);
    EXPECT_NE(pretty.find('\n'), std::string::npos);
    EXPECT_NE(pretty.find("<key>a</key>"), std::string::npos);

    EXPECT_EQ(xesd_to_notation_string(value), "{'a':i1,'bin':b16\"AB\"}");
}

TEST(XeSDDumps, LongTextIsCutToTheBuffer)
{
    const XeSD big(std::string(200000, 'x'));
    const char* compact = xesd_print_xml(big);
    EXPECT_EQ(std::strlen(compact), 10239u);
    const char* pretty = xesd_pretty_print_xml(big);
    EXPECT_EQ(std::strlen(pretty), 102399u);
}

TEST(XeSDDumps, BuffersBelongToTheCallingThread)
{
    const char* mine = xesd_print_xml(XeSD("main"));
    std::string theirs;
    std::thread worker([&] { theirs = xesd_print_xml(XeSD("worker")); });
    worker.join();
    EXPECT_NE(std::string(mine).find("main"), std::string::npos);
    EXPECT_NE(theirs.find("worker"), std::string::npos);
}
} // namespace
