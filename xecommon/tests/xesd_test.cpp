#include "xesd.h"

#include "xedate.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The keys of a map in iteration order.
std::vector<std::string> keysOf(const XeSD& map)
{
    std::vector<std::string> keys;
    for (auto it = map.mapBegin(); it != map.mapEnd(); ++it)
    {
        keys.push_back(it->first);
    }
    return keys;
}

// The elements of an array as text, "-" for Undefined.
std::vector<std::string> elements(const XeSD& array)
{
    std::vector<std::string> out;
    for (auto it = array.arrayBegin(); it != array.arrayEnd(); ++it)
    {
        out.push_back(it->isUndefined() ? "-" : it->toString());
    }
    return out;
}

XeSD::TypeCounts sharedCounts(const XeSD& v)
{
    XeSD::TypeCounts counts{};
    XeSD::TypeCounts shared{};
    v.calcStats(counts, shared);
    return shared;
}

// ---------------------------------------------------------------------------
// Conversions

struct ScalarRow
{
    const char* what;
    XeSD value;
    bool asBoolean;
    XeSD::Integer asInteger;
    double asReal; // NaN: expect NaN
    std::string asString;
};

TEST(XeSDConversion, ScalarTable)
{
    const XeSD::Integer lowest = std::numeric_limits<XeSD::Integer>::min();
    const std::vector<ScalarRow> rows = {
        {"undefined", XeSD(), false, 0, 0.0, ""},
        {"true", XeSD(true), true, 1, 1.0, "true"},
        {"false", XeSD(false), false, 0, 0.0, ""},
        {"integer 0", XeSD(0), false, 0, 0.0, "0"},
        {"integer -5", XeSD(-5), true, -5, -5.0, "-5"},
        {"integer max", XeSD(2147483647), true, 2147483647, 2147483647.0, "2147483647"},
        {"real 2.9", XeSD(2.9), true, 2, 2.9, "2.9"},
        {"real -2.9", XeSD(-2.9), true, -2, -2.9, "-2.9"},
        {"real 0.1", XeSD(0.1), true, 0, 0.1, "0.1"},
        {"real 0.0", XeSD(0.0), false, 0, 0.0, "0"},
        {"real 123456789", XeSD(123456789.0), true, 123456789, 123456789.0, "1.23457e+08"},
        {"real 3e10", XeSD(3.0e10), true, lowest, 3.0e10, "3e+10"},
        {"real -3e10", XeSD(-3.0e10), true, lowest, -3.0e10, "-3e+10"},
        {"real infinity", XeSD(std::numeric_limits<double>::infinity()), true, lowest,
         std::numeric_limits<double>::infinity(), "inf"},
        {"real NaN", XeSD(kNaN), false, 0, kNaN, "nan"},
        {"string 12", XeSD("12"), true, 12, 12.0, "12"},
        {"string leading space", XeSD(" 12"), true, 12, 12.0, " 12"},
        {"string trailing space", XeSD("12 "), true, 0, 0.0, "12 "},
        {"string 1.9", XeSD("1.9"), true, 1, 1.9, "1.9"},
        {"string -1.9", XeSD("-1.9"), true, -1, -1.9, "-1.9"},
        {"string 1e3", XeSD("1e3"), true, 1000, 1000.0, "1e3"},
        {"string abc", XeSD("abc"), true, 0, 0.0, "abc"},
        {"string 12abc", XeSD("12abc"), true, 0, 0.0, "12abc"},
        {"string empty", XeSD(""), false, 0, 0.0, ""},
        {"string false", XeSD("false"), true, 0, 0.0, "false"},
        {"string 0", XeSD("0"), true, 0, 0.0, "0"},
        {"string 1e20", XeSD("1e20"), true, lowest, 1e20, "1e20"},
        {"binary", XeSD(XeSD::Binary{1, 2}), false, 0, 0.0, ""},
        {"empty map", XeSD::newMap(), false, 0, 0.0, ""},
        {"empty array", XeSD::newArray(), false, 0, 0.0, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.value.toBoolean(), row.asBoolean);
        EXPECT_EQ(row.value.toInteger(), row.asInteger);
        if (std::isnan(row.asReal))
        {
            EXPECT_TRUE(std::isnan(row.value.toReal()));
        }
        else
        {
            EXPECT_DOUBLE_EQ(row.value.toReal(), row.asReal);
        }
        EXPECT_EQ(row.value.toString(), row.asString);
    }
}

TEST(XeSDConversion, ContainersAreTrueWhenNotEmpty)
{
    XeSD map;
    map["k"] = XeSD();
    XeSD array;
    array.pushBack(XeSD());
    EXPECT_TRUE(map.toBoolean());
    EXPECT_TRUE(array.toBoolean());
    EXPECT_EQ(map.toInteger(), 0);
    EXPECT_EQ(array.toString(), "");
}

TEST(XeSDConversion, TypedKinds)
{
    const std::string idText = "0123abcd-4567-89ab-cdef-0123456789ab";
    const XeUUID id(idText);

    XeSD uuid(id);
    EXPECT_EQ(uuid.type(), XeSD::TypeUUID);
    EXPECT_EQ(uuid.toUUID(), id);
    EXPECT_EQ(uuid.toString(), idText);
    EXPECT_FALSE(uuid.toBoolean());
    EXPECT_EQ(uuid.toInteger(), 0);

    // Upper-case text is still an id; printing gives lower case.
    XeSD idString("0123ABCD-4567-89AB-CDEF-0123456789AB");
    EXPECT_EQ(idString.toUUID(), id);
    EXPECT_TRUE(XeSD("not an id").toUUID().isZero());
    EXPECT_TRUE(XeSD(42).toUUID().isZero());

    XeSD date(XeDate(981173106.0));
    EXPECT_EQ(date.type(), XeSD::TypeDate);
    EXPECT_EQ(date.toString(), "2001-02-03T04:05:06Z");
    EXPECT_EQ(date.toInteger(), 981173106);
    EXPECT_DOUBLE_EQ(date.toReal(), 981173106.0);
    EXPECT_FALSE(date.toBoolean());
    EXPECT_EQ(XeSD(XeDate(-2.5)).toInteger(), -2);
    EXPECT_EQ(XeSD(XeDate(1e12)).toInteger(), std::numeric_limits<XeSD::Integer>::min());
    EXPECT_DOUBLE_EQ(XeSD("2001-02-03T04:05:06Z").toDate().secondsSinceEpoch(), 981173106.0);
    EXPECT_DOUBLE_EQ(XeSD(981173106).toDate().secondsSinceEpoch(), 0.0);

    const std::string uriText = "https://example.org/a/b?c=d";
    XeSD uri(XeURI{uriText});
    EXPECT_EQ(uri.type(), XeSD::TypeURI);
    EXPECT_EQ(uri.toString(), uriText);
    EXPECT_EQ(uri.toURI().asString(), uriText);
    EXPECT_EQ(XeSD(uriText).toURI().hostName(), "example.org");
    EXPECT_EQ(XeSD(true).toURI().asString(), "");
    EXPECT_EQ(uri.toReal(), 0.0);

    const XeSD::Binary bytes{0x00, 0xFF, 0x10};
    XeSD binary(bytes);
    EXPECT_EQ(binary.type(), XeSD::TypeBinary);
    EXPECT_EQ(binary.toBinary(), bytes);
    EXPECT_EQ(binary.size(), 0u);
}

TEST(XeSDConversion, ReferencesOfOtherKindsAreEmpty)
{
    EXPECT_TRUE(XeSD("abc").toBinary().empty());
    EXPECT_TRUE(XeSD(12).stringRef().empty());
    EXPECT_TRUE(XeSD().stringRef().empty());
    XeSD s("abc");
    EXPECT_EQ(s.stringRef(), "abc");
    EXPECT_EQ(&s.stringRef(), &s.stringRef()); // no copy is made
}

// ---------------------------------------------------------------------------
// Construction, queries and assignment

TEST(XeSDBasics, NullCStringIsAnEmptyString)
{
    const char* none = nullptr;
    XeSD constructed(none);
    EXPECT_EQ(constructed.type(), XeSD::TypeString);
    EXPECT_EQ(constructed.toString(), "");

    XeSD assigned(5);
    assigned.assign(none);
    EXPECT_EQ(assigned.type(), XeSD::TypeString);
    EXPECT_EQ(assigned.size(), 0u);
}

TEST(XeSDBasics, TypeStrings)
{
    const char* names[] = {"Undefined", "Boolean", "Integer", "Real", "String", "UUID",
                           "Date",      "URI",     "Binary",  "Map",  "Array"};
    for (int t = 0; t < XeSD::TypeCount; ++t)
    {
        EXPECT_EQ(XeSD::typeString(t), names[t]);
    }
    EXPECT_EQ(XeSD::typeString(11), "** invalid type value 11");
    EXPECT_EQ(XeSD::typeString(-1), "** invalid type value -1");
}

TEST(XeSDBasics, SizeByKind)
{
    XeSD map;
    map["a"] = 1;
    map["b"] = 2;
    XeSD array;
    array[2] = true;
    EXPECT_EQ(XeSD("abc").size(), 3u);
    EXPECT_EQ(XeSD(std::string("a\0b", 3)).size(), 3u);
    EXPECT_EQ(XeSD(12).size(), 0u);
    EXPECT_EQ(XeSD().size(), 0u);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(array.size(), 3u);
}

TEST(XeSDBasics, AssignReplacesTheKind)
{
    XeSD v;
    v.assign(true);
    EXPECT_EQ(v.type(), XeSD::TypeBoolean);
    v.assign(7);
    EXPECT_EQ(v.type(), XeSD::TypeInteger);
    v.assign(1.5);
    EXPECT_EQ(v.type(), XeSD::TypeReal);
    v.assign(std::string("text"));
    EXPECT_EQ(v.stringRef(), "text");
    v.assign(XeSD::Binary{9});
    EXPECT_EQ(v.toBinary().size(), 1u);
    v.assign(XeURI("http://h/"));
    EXPECT_EQ(v.type(), XeSD::TypeURI);
    v.assign(XeDate(5.0));
    EXPECT_EQ(v.type(), XeSD::TypeDate);
    v.assign(XeUUID::null);
    EXPECT_EQ(v.type(), XeSD::TypeUUID);
    v.clear();
    EXPECT_EQ(v.type(), XeSD::TypeUndefined);
    EXPECT_TRUE(v.isUndefined());
}

TEST(XeSDBasics, UnsharedSameKindAssignIsInPlace)
{
    XeSD v(1);
    XeSD s("a");
    XeSD b(XeSD::Binary{1});
    const auto allocations = XeSD::implAllocationCount();
    v.assign(2);
    s.assign("bb");
    s.assign(std::string("ccc"));
    b.assign(XeSD::Binary{1, 2});
    EXPECT_EQ(XeSD::implAllocationCount(), allocations);
    EXPECT_EQ(v.toInteger(), 2);
    EXPECT_EQ(s.stringRef(), "ccc");
    EXPECT_EQ(b.toBinary().size(), 2u);

    // Another kind needs a new object.
    v.assign(2.5);
    EXPECT_EQ(XeSD::implAllocationCount(), allocations + 1);
}

TEST(XeSDBasics, MovedFromIsUndefined)
{
    XeSD a("x");
    XeSD b(std::move(a));
    EXPECT_TRUE(a.isUndefined());
    EXPECT_EQ(b.stringRef(), "x");
    XeSD c;
    c = std::move(b);
    EXPECT_TRUE(b.isUndefined());
    EXPECT_EQ(c.stringRef(), "x");
    c = c; // self-assignment keeps the value
    EXPECT_EQ(c.stringRef(), "x");
}

TEST(XeSDBasics, HandleIsOnePointer)
{
    EXPECT_EQ(sizeof(XeSD), sizeof(void*));
}

// ---------------------------------------------------------------------------
// Sharing and copy on write

TEST(XeSDSharing, CopiesShareOneObject)
{
    XeSD a(5);
    XeSD b = a;
    EXPECT_EQ(sharedCounts(a)[XeSD::TypeInteger], 1);
    b.clear();
    EXPECT_EQ(sharedCounts(a)[XeSD::TypeInteger], 0);
}

TEST(XeSDSharing, ScalarAssignThroughOneHandleLeavesTheOther)
{
    XeSD a(5);
    XeSD b = a;
    b.assign(6);
    EXPECT_EQ(a.toInteger(), 5);
    EXPECT_EQ(b.toInteger(), 6);

    XeSD s("one");
    XeSD t = s;
    t.assign("two");
    EXPECT_EQ(s.stringRef(), "one");
    EXPECT_EQ(t.stringRef(), "two");
}

TEST(XeSDSharing, ModifyingContainerOperationsNeverChangeASharedValue)
{
    XeSD original;
    original["a"] = 1;
    original["list"].pushBack("x");

    struct Case
    {
        const char* what;
        void (*change)(XeSD&);
    };
    const Case cases[] = {
        {"subscript adds a key", [](XeSD& v) { v["new"] = 2; }},
        {"subscript overwrites", [](XeSD& v) { v["a"] = 2; }},
        {"insert", [](XeSD& v) { v.insert("z", 3); }},
        {"erase", [](XeSD& v) { v.erase("a"); }},
        {"nested subscript", [](XeSD& v) { v["list"][0] = "y"; }},
        {"nested push", [](XeSD& v) { v["list"].pushBack("y"); }},
        {"nested in-place assign", [](XeSD& v) { v["a"].assign(9); }},
        {"iterator", [](XeSD& v) { v.mapBegin()->second = 0; }},
        {"array subscript", [](XeSD& v) { v[0] = 1; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        XeSD copy = original;
        c.change(copy);
        EXPECT_EQ(original.size(), 2u);
        EXPECT_EQ(original.at("a").toInteger(), 1);
        EXPECT_FALSE(original.hasKey("new"));
        ASSERT_EQ(original.at("list").size(), 1u);
        EXPECT_EQ(original.at("list").at(0).stringRef(), "x");
    }
}

TEST(XeSDSharing, ArrayChangesOnACopyLeaveTheOriginal)
{
    XeSD original;
    original.pushBack(1);
    original.pushBack(XeSD::newArray());

    XeSD copy = original;
    copy.set(0, 5);
    copy.insert(0, "front");
    copy.erase(1);
    copy[1].pushBack(true);
    copy.arrayBegin()->assign(0.5);

    ASSERT_EQ(original.size(), 2u);
    EXPECT_EQ(original.at(0).toInteger(), 1);
    EXPECT_EQ(original.at(1).size(), 0u);
    EXPECT_EQ(elements(copy), (std::vector<std::string>{"0.5", ""}));
    EXPECT_EQ(copy.at(1).size(), 1u);
}

TEST(XeSDSharing, CopyOnWriteIsShallow)
{
    XeSD tree;
    tree["big"]["inner"] = "kept";
    tree["small"] = 1;
    XeSD copy = tree;
    copy["small"] = 2; // copies the top map only

    // Both top maps still hold one shared "big" map.
    EXPECT_EQ(sharedCounts(tree)[XeSD::TypeMap], 1);
    EXPECT_EQ(&tree.at("big").at("inner"), &copy.at("big").at("inner"));
}

// ---------------------------------------------------------------------------
// Kind replacement by modifying operations

TEST(XeSDKinds, ModifyingOperationsReplaceOtherKinds)
{
    XeSD array;
    array.pushBack(1);
    array.pushBack(2);
    array["key"] = "v";
    EXPECT_EQ(array.type(), XeSD::TypeMap);
    EXPECT_EQ(keysOf(array), std::vector<std::string>{"key"});

    XeSD map;
    map["k"] = 1;
    map[0] = 2;
    EXPECT_EQ(map.type(), XeSD::TypeArray);
    EXPECT_EQ(map.size(), 1u);

    XeSD integer(5);
    integer.set(-1, "ignored");
    EXPECT_EQ(integer.type(), XeSD::TypeArray);
    EXPECT_EQ(integer.size(), 0u);

    XeSD text("abc");
    text.erase("abc");
    EXPECT_EQ(text.type(), XeSD::TypeMap);
    EXPECT_EQ(text.size(), 0u);

    XeSD real(1.0);
    real.insert(-3, 1);
    EXPECT_EQ(real.type(), XeSD::TypeArray);
    EXPECT_EQ(real.size(), 0u);
}

TEST(XeSDKinds, ReadOnlyOperationsKeepTheKind)
{
    XeSD array;
    array.pushBack(1);
    const XeSD& ro = array;
    EXPECT_FALSE(ro.hasKey("x"));
    EXPECT_TRUE(ro.at("x").isUndefined());
    EXPECT_TRUE(ro.get("x").isUndefined());
    EXPECT_EQ(ro.keys().type(), XeSD::TypeArray);
    EXPECT_EQ(ro.keys().size(), 0u);
    EXPECT_EQ(ro.mapBegin(), ro.mapEnd());
    EXPECT_EQ(array.type(), XeSD::TypeArray);

    XeSD map;
    map["x"] = 1;
    const XeSD& mro = map;
    EXPECT_TRUE(mro.at(0).isUndefined());
    EXPECT_TRUE(mro.get(0).isUndefined());
    EXPECT_EQ(mro.arrayBegin(), mro.arrayEnd());
    EXPECT_EQ(map.type(), XeSD::TypeMap);
}

// ---------------------------------------------------------------------------
// Maps

TEST(XeSDMap, OrderIsUnsignedBytes)
{
    XeSD map;
    for (const char* key : {"b", "a", "ab", "B", "\xC3\xA9", "z", ""})
    {
        map[key] = true;
    }
    const std::vector<std::string> expected = {"", "B", "a", "ab", "b", "z", "\xC3\xA9"};
    EXPECT_EQ(keysOf(map), expected);

    XeSD keys = map.keys();
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(keys.at(i).stringRef(), expected[i]);
    }
}

TEST(XeSDMap, KeysAreCharacterRanges)
{
    XeSD map;
    const char buffer[] = {'k', 'e', 'y', 'X'}; // no terminating NUL
    map[std::string_view(buffer, 3)] = 1;
    map[std::string_view("a\0b", 3)] = 2;
    map["a"] = 3;
    EXPECT_TRUE(map.hasKey("key"));
    EXPECT_EQ(map.at(std::string_view("a\0b", 3)).toInteger(), 2);
    EXPECT_EQ(map.at("a").toInteger(), 3);
    EXPECT_EQ(map.at(std::string("key")).toInteger(), 1);
    EXPECT_EQ(map.size(), 3u);
}

TEST(XeSDMap, LookupsAndEdits)
{
    XeSD map = XeSD::newMap();
    EXPECT_EQ(map.type(), XeSD::TypeMap);
    EXPECT_TRUE(map.at("missing").isUndefined());
    EXPECT_EQ(map.size(), 0u);
    map["missing"];
    EXPECT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.hasKey("missing"));

    map.insert("a", 1).insert("b", 2).insert("a", 99);
    EXPECT_EQ(map.at("a").toInteger(), 1); // an existing entry keeps its value
    EXPECT_EQ(map.get("b").toInteger(), 2);
    EXPECT_TRUE(map.get("c").isUndefined());

    map.erase("a");
    map.erase("not there");
    EXPECT_FALSE(map.hasKey("a"));
    EXPECT_EQ(map.size(), 2u);

    for (auto it = map.mapBegin(); it != map.mapEnd(); ++it)
    {
        it->second = it->first;
    }
    EXPECT_EQ(map.at("b").stringRef(), "b");
}

TEST(XeSDMap, ReadOnlyLookupsAllocateNothing)
{
    XeSD map;
    map["present"] = 1;
    XeSD array;
    array.pushBack(1);
    const XeSD& m = map;
    const XeSD& a = array;

    // The shared Undefined value that misses return counts once, when the
    // first miss creates it.
    (void)m.at("warm up");

    const auto handles = XeSD::allocationCount();
    const auto objects = XeSD::implAllocationCount();
    EXPECT_TRUE(m.at("absent").isUndefined());
    EXPECT_FALSE(m.hasKey("absent"));
    EXPECT_EQ(m.at("present").toInteger(), 1);
    EXPECT_TRUE(a.at(7).isUndefined());
    EXPECT_TRUE(a.at("key").isUndefined());
    EXPECT_EQ(m.mapBegin()->first, "present");
    EXPECT_EQ(a.mapBegin(), a.mapEnd());
    EXPECT_TRUE(a.stringRef().empty());
    EXPECT_EQ(XeSD::allocationCount(), handles);
    EXPECT_EQ(XeSD::implAllocationCount(), objects);
}

// ---------------------------------------------------------------------------
// Arrays

TEST(XeSDArray, SubscriptGrowsAndClampsTheIndex)
{
    XeSD array = XeSD::newArray();
    array[5];
    EXPECT_EQ(array.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(array.at(i).isUndefined());
    }

    XeSD other;
    other[4294967295u] = "first";
    EXPECT_EQ(other.size(), 1u);
    EXPECT_EQ(other.at(0).stringRef(), "first");
    other[2147483648u] = "again";
    EXPECT_EQ(other.size(), 1u);
    EXPECT_EQ(other.at(0).stringRef(), "again");
}

TEST(XeSDArray, OutOfRangeReadsAreUndefined)
{
    XeSD array;
    array.pushBack(1);
    array.pushBack(2);
    EXPECT_TRUE(array.at(2147483648u).isUndefined());
    EXPECT_TRUE(array.at(2).isUndefined());
    EXPECT_TRUE(array.get(-1).isUndefined());
    EXPECT_TRUE(array.get(2).isUndefined());
    EXPECT_EQ(array.get(1).toInteger(), 2);
    EXPECT_EQ(array.at(1).toInteger(), 2);
}

TEST(XeSDArray, InsertSetAndErase)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> start;
        void (*change)(XeSD&);
        std::vector<std::string> expected;
    };
    using V = std::vector<std::string>;
    const Case cases[] = {
        {"insert past the end leaves one Undefined after", {}, [](XeSD& a) { a.insert(3, "v"); },
         V{"-", "-", "-", "v", "-"}},
        {"insert inside shifts", {"a", "b"}, [](XeSD& a) { a.insert(1, "v"); }, V{"a", "v", "b"}},
        {"insert at the front", {"a"}, [](XeSD& a) { a.insert(0, "v"); }, V{"v", "a"}},
        {"insert at the size", {"a"}, [](XeSD& a) { a.insert(1, "v"); }, V{"a", "v", "-"}},
        {"insert negative", {"a"}, [](XeSD& a) { a.insert(-1, "v"); }, V{"a"}},
        {"set grows", {"a"}, [](XeSD& a) { a.set(2, "v"); }, V{"a", "-", "v"}},
        {"set overwrites", {"a", "b"}, [](XeSD& a) { a.set(0, "v"); }, V{"v", "b"}},
        {"set negative", {"a"}, [](XeSD& a) { a.set(-1, "v"); }, V{"a"}},
        {"erase shifts", {"a", "b", "c"}, [](XeSD& a) { a.erase(0); }, V{"b", "c"}},
        {"erase past the end", {"a"}, [](XeSD& a) { a.erase(1); }, V{"a"}},
        {"erase negative", {"a"}, [](XeSD& a) { a.erase(-1); }, V{"a"}},
        {"push back", {"a"}, [](XeSD& a) { a.pushBack("v").assign("w"); }, V{"a", "w"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        XeSD array = XeSD::newArray();
        for (const auto& s : c.start)
        {
            array.pushBack(s);
        }
        c.change(array);
        EXPECT_EQ(elements(array), c.expected);
    }
}

TEST(XeSDArray, IteratorsWriteThroughAPrivateArray)
{
    XeSD array;
    array.pushBack(1);
    array.pushBack(2);
    XeSD copy = array;
    for (auto it = copy.arrayBegin(); it != copy.arrayEnd(); ++it)
    {
        it->assign(it->toInteger() * 10);
    }
    EXPECT_EQ(elements(array), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(elements(copy), (std::vector<std::string>{"10", "20"}));

    XeSD scalar(3);
    EXPECT_EQ(scalar.arrayBegin(), scalar.arrayEnd());
    EXPECT_EQ(scalar.type(), XeSD::TypeArray);
}

// A value taken from inside the tree being changed must survive the change.
TEST(XeSDArray, ValuesFromTheSameTreeStayValid)
{
    XeSD array;
    array.pushBack("first");
    array.pushBack(XeSD::newMap());

    array.pushBack(array[0]);
    array.set(20, array[0]);
    array.insert(40, array[0]);
    array.insert(0, array[1]);
    ASSERT_EQ(array.size(), 43u);
    EXPECT_TRUE(array.at(0).isMap());
    for (std::size_t i : {1u, 3u, 21u, 41u})
    {
        EXPECT_EQ(array.at(i).stringRef(), "first") << i;
    }

    XeSD map;
    map["x"] = "inner";
    XeSD shared = map;
    map.insert("y", map["x"]);
    EXPECT_EQ(map.at("y").stringRef(), "inner");

    // Moving an element over its own container.
    XeSD nested;
    nested[0]["leaf"] = 7;
    nested = std::move(nested[0]);
    EXPECT_EQ(nested.at("leaf").toInteger(), 7);

    // A value added to itself is added as it was before the change, so no
    // container ever holds itself (the leak checker would see a cycle).
    XeSD self;
    self.pushBack(1);
    self.pushBack(self);
    ASSERT_EQ(self.size(), 2u);
    EXPECT_EQ(self.at(1).size(), 1u);
    XeSD scalar(5);
    scalar.set(0, scalar);
    EXPECT_EQ(scalar.at(0).toInteger(), 5);
    XeSD selfMap;
    selfMap["a"] = 1;
    selfMap.insert("me", selfMap);
    EXPECT_EQ(selfMap.at("me").size(), 1u);

    XeSD text;
    text["s"] = "payload";
    text.assign(text["s"].stringRef());
    EXPECT_EQ(text.stringRef(), "payload");
}

// ---------------------------------------------------------------------------
// Lifetime and diagnostics

TEST(XeSDLifetime, CountersBalance)
{
    const auto handles = XeSD::outstandingCount();
    const auto objects = XeSD::implOutstandingCount();
    {
        XeSD tree;
        tree["a"][3] = "x";
        tree["b"] = tree["a"];
        XeSD copy = tree;
        copy["c"] = 1.5;
        EXPECT_GT(XeSD::outstandingCount(), handles);
        EXPECT_GT(XeSD::implOutstandingCount(), objects);

        // Clearing or reassigning a handle keeps it alive.
        XeSD scalar(1);
        const auto before = XeSD::outstandingCount();
        scalar.clear();
        scalar.assign("s");
        scalar = tree;
        EXPECT_EQ(XeSD::outstandingCount(), before);
    }
    EXPECT_EQ(XeSD::outstandingCount(), handles);
    EXPECT_EQ(XeSD::implOutstandingCount(), objects);
}

TEST(XeSDLifetime, DeepTreesAreFreedWithoutDeepRecursion)
{
    const auto objects = XeSD::implOutstandingCount();
    {
        XeSD root;
        XeSD* cursor = &root;
        for (int depth = 0; depth < 200000; ++depth)
        {
            cursor = depth % 2 ? &(*cursor)[0] : &(*cursor)["k"];
        }
        cursor->assign("leaf");
        EXPECT_GT(XeSD::implOutstandingCount(), objects + 199999);
    }
    EXPECT_EQ(XeSD::implOutstandingCount(), objects);
}

TEST(XeSDStats, CountsAndDump)
{
    XeSD map;
    map["a"] = 1;
    map["b"] = "x";
    map["c"][0] = XeSD();
    XeSD alias = map["a"];

    XeSD::TypeCounts counts{};
    XeSD::TypeCounts shared{};
    map.calcStats(counts, shared);
    EXPECT_EQ(counts[XeSD::TypeMap], 1);
    EXPECT_EQ(counts[XeSD::TypeInteger], 1);
    EXPECT_EQ(counts[XeSD::TypeString], 1);
    EXPECT_EQ(counts[XeSD::TypeArray], 1);
    EXPECT_EQ(counts[XeSD::TypeUndefined], 1);
    EXPECT_EQ(shared[XeSD::TypeInteger], 1);
    EXPECT_EQ(shared[XeSD::TypeMap], 0);

    testing::internal::CaptureStdout();
    map.dumpStats();
    const std::string dump = testing::internal::GetCapturedStdout();
    const std::string globals = "Map size: 3\nXeSD Net Objects: ";
    EXPECT_EQ(dump.rfind(globals, 0), 0u) << dump;
    for (const char* line : {"\nXeSD allocations: ", "\nXeSD::Impl Net Objects: ",
                             "\nXeSD::Impl allocations: ",
                             "\nUndefined type 1 objects, 0 shared\n",
                             "\nInteger type 1 objects, 1 shared\n",
                             "\nMap type 1 objects, 0 shared\n",
                             "\nArray type 1 objects, 0 shared\n"})
    {
        EXPECT_NE(dump.find(line), std::string::npos) << line;
    }

    testing::internal::CaptureStdout();
    XeSD(2.5).dumpStats();
    const std::string scalar = testing::internal::GetCapturedStdout();
    EXPECT_EQ(scalar.rfind("Undefined type 0 objects, 0 shared\nBoolean type", 0), 0u) << scalar;
    EXPECT_NE(scalar.find("\nReal type 1 objects, 0 shared\n"), std::string::npos);
}
} // namespace

namespace
{
struct XmlRpcCase
{
    const char* name;
    XeSD value;
    std::string expected;
};

TEST(XeSDXmlRpc, WritesEveryKindAsOneValueElement)
{
    XeSD withUndefinedEntry;
    withUndefinedEntry["key"] = XeSD();
    XeSD nested;
    nested["a<b"] = XeSD(true);
    nested["list"].pushBack(XeSD(1));
    nested["list"].pushBack(XeSD::newMap());

    const XmlRpcCase cases[] = {
        {"undefined", XeSD(), "<value><nil/></value>"},
        {"true", XeSD(true), "<value><boolean>1</boolean></value>"},
        {"false", XeSD(false), "<value><boolean>0</boolean></value>"},
        {"negative integer", XeSD(-12), "<value><int>-12</int></value>"},
        {"zero", XeSD(0), "<value><int>0</int></value>"},
        {"real", XeSD(1.5), "<value><double>1.500000</double></value>"},
        {"large real", XeSD(-1e22),
         "<value><double>-10000000000000000000000.000000</double></value>"},
        {"escaped string", XeSD("a<b&\"c'>"),
         "<value><string>a&lt;b&amp;\"c'&gt;</string></value>"},
        {"uuid", XeSD(XeUUID("0123ABCD-0000-4000-8000-00000000FFFF")),
         "<value><string>0123abcd-0000-4000-8000-00000000ffff</string></value>"},
        {"epoch", XeSD(XeDate(0.0)),
         "<value><dateTime.iso8601>1970-01-01T00:00:00</dateTime.iso8601></value>"},
        {"fractional date", XeSD(XeDate(86400.75)),
         "<value><dateTime.iso8601>1970-01-02T00:00:00</dateTime.iso8601></value>"},
        {"uri", XeSD(XeURI("http://h/p?a=1&b=<")),
         "<value><string>http://h/p?a=1&amp;b=&lt;</string></value>"},
        {"empty binary", XeSD(XeSD::Binary()), "<value><base64></base64></value>"},
        {"binary", XeSD(XeSD::Binary{'a', 'b', 'c'}), "<value><base64>YWJj</base64></value>"},
        {"empty map", XeSD::newMap(), "<value><struct></struct></value>"},
        {"empty array", XeSD::newArray(), "<value><array><data></data></array></value>"},
        {"undefined member", withUndefinedEntry,
         "<value><struct><member><name>key</name><value><nil/></value></member></struct></value>"},
        {"nested", nested,
         "<value><struct>"
         "<member><name>a&lt;b</name><value><boolean>1</boolean></value></member>"
         "<member><name>list</name><value><array><data>"
         "<value><int>1</int></value><value><struct></struct></value>"
         "</data></array></value></member>"
         "</struct></value>"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.value.toXMLRPCValue(), c.expected) << c.name;
    }

    // Fixed notation of the largest reals runs past three hundred digits.
    const std::string huge = XeSD(1e300).toXMLRPCValue();
    EXPECT_EQ(huge.size(), std::string("<value><double>.000000</double></value>").size() + 301);
    EXPECT_EQ(huge.rfind(".000000</double></value>"), huge.size() - 24);
}
} // namespace
