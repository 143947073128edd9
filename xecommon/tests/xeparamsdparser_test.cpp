#include "xeparamsdparser.h"

#include "sdtestutil.h"
#include "xedate.h"
#include "xelogcapture.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace XeInitParam;

namespace
{
struct Filter : Block<Filter>
{
    Optional<std::string> name{"name"};
    Optional<bool> visible{"visible"};
};

struct Settings : Block<Settings>
{
    Optional<std::string> name{"name"};
    Optional<bool> visible{"visible"};
    Optional<Flag> marker{"marker"};
    Optional<int32_t> number{"number", 5};
    Optional<uint32_t> mask{"mask"};
    Optional<float> scale{"scale"};
    Optional<double> ratio{"ratio"};
    Optional<XeUUID> id{"id"};
    Optional<XeDate> when{"when"};
    Optional<XeURI> link{"link"};
    Optional<XeSD> extra{"extra"};
    Optional<Filter> main{"main"};
    Multiple<Filter> filters{"filter"};
    Multiple<std::string> words{"word"};

    Settings() { addSynonym(number, "count"); }
};

std::vector<std::string> keysOf(const XeSD& map)
{
    std::vector<std::string> keys;
    for (auto it = map.mapBegin(); it != map.mapEnd(); ++it)
    {
        keys.push_back(it->first);
    }
    return keys;
}
} // namespace

// ---------------------------------------------------------------------------
// Reading

TEST(ParamSDReading, ScalarKeysSetAndProvideTheirParameters)
{
    ScopedLogCapture log;
    Settings block;
    XeParamSDParser parser;
    parser.fromSD(sd_map({{"name", "x"}, {"visible", true}}), block);
    EXPECT_EQ(block.name(), "x");
    EXPECT_TRUE(block.visible());
    EXPECT_TRUE(block.name.isProvided());
    EXPECT_TRUE(block.visible.isProvided());
    EXPECT_FALSE(block.number.isProvided());
    EXPECT_TRUE(log.empty());
}

TEST(ParamSDReading, UndefinedLeafIsAFlagOrTheConversionOfUndefined)
{
    ScopedLogCapture log;
    Settings block;
    XeParamSDParser parser;
    parser.fromSD(sd_map({{"marker", XeSD()}, {"number", XeSD()}}), block);
    EXPECT_TRUE(block.marker.isProvided());
    EXPECT_TRUE(block.number.isProvided());
    EXPECT_EQ(block.number(), 0);

    // A real value is not a flag.
    Settings other;
    parser.fromSD(sd_map({{"marker", true}}), other);
    EXPECT_FALSE(other.marker.isProvided());
    EXPECT_EQ(log.count("Failed to parse parameter \"sd[marker]\""), 1);
}

TEST(ParamSDReading, ArraysFillMultipleParameters)
{
    Settings block;
    XeParamSDParser parser;
    const XeSD sd = sd_map({
        {"filter", sd_array({sd_map({{"name", "a"}, {"visible", true}}), sd_map({{"name", "b"}})})},
        {"word", sd_array({"one", "two", "three"})},
        {"main", sd_map({{"name", "m"}})},
    });
    parser.fromSD(sd, block);
    ASSERT_EQ(block.filters.numValues(), 2u);
    EXPECT_EQ(block.filters[0].name(), "a");
    EXPECT_TRUE(block.filters[0].visible());
    EXPECT_EQ(block.filters[1].name(), "b");
    EXPECT_FALSE(block.filters[1].visible.isProvided());
    EXPECT_EQ(block.words.get(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(block.main().name(), "m");
    EXPECT_TRUE(block.main.isProvided());
}

TEST(ParamSDReading, EmptyContainersLeaveTheBlockUntouched)
{
    ScopedLogCapture log;
    XeParamSDParser parser;
    for (const XeSD& sd : {XeSD::newMap(), XeSD::newArray(),
                           sd_map({{"filter", XeSD::newArray()}, {"main", XeSD::newMap()}})})
    {
        Settings block;
        parser.fromSD(sd, block);
        EXPECT_FALSE(block.isProvided());
        EXPECT_TRUE(block.filters.empty());
        EXPECT_FALSE(block.main.isProvided());
    }
    EXPECT_TRUE(log.empty());
}

TEST(ParamSDReading, UnknownKeysWarnWithTheirPathUnlessSilent)
{
    ScopedLogCapture log;
    XeParamSDParser parser;
    const XeSD sd = sd_map({
        {"foo", 1},
        {"name", "kept"},
        {"filter", sd_array({"not a map"})},
    });
    Settings block;
    parser.fromSD(sd, block);
    EXPECT_EQ(block.name(), "kept");
    EXPECT_TRUE(block.filters.empty()) << "a failed read adds no element";
    EXPECT_EQ(log.count("Failed to parse parameter \"sd[foo]\""), 1);
    EXPECT_EQ(log.count("Failed to parse parameter \"sd[filter][]\""), 1);
    EXPECT_EQ(log.records().size(), 2u);

    Settings quiet;
    parser.fromSD(sd, quiet, true);
    EXPECT_EQ(quiet.name(), "kept");
    EXPECT_EQ(log.records().size(), 2u);

    // The adapter reads silently.
    XeSDParamAdapter<Settings> adapted(sd);
    EXPECT_EQ(adapted.name(), "kept");
    EXPECT_EQ(log.records().size(), 2u);
}

TEST(ParamSDReading, ReadersOutsideFromSDReadNothing)
{
    XeParamSDParser parser;
    int32_t value = 3;
    EXPECT_FALSE(parser.readValue(value));
    EXPECT_EQ(value, 3);
    Parser::NameStack names;
    EXPECT_FALSE(parser.writeValue(value, names));
}

// ---------------------------------------------------------------------------
// Writing

TEST(ParamSDWriting, DefaultRuleWritesProvidedValuesOnly)
{
    XeParamSDParser parser;
    Settings block;
    XeSD out;
    parser.toSD(out, block);
    EXPECT_TRUE(out.isUndefined());

    block.name("only");
    parser.toSD(out, block);
    ASSERT_TRUE(out.isMap());
    EXPECT_EQ(keysOf(out), (std::vector<std::string>{"name"}));
    EXPECT_TRUE(out["name"].isString());
    EXPECT_EQ(out["name"].toString(), "only");
}

TEST(ParamSDWriting, SynonymsListsAndNestedBlocks)
{
    XeParamSDParser parser;
    Settings block;
    block.number(7);
    block.filters.add().name("a").visible(true);
    block.filters.add().name("b");
    block.words.add("w");
    Filter main;
    main.name("m");
    block.main.set(main);

    XeSD out;
    parser.toSD(out, block);
    EXPECT_EQ(keysOf(out), (std::vector<std::string>{"count", "filter", "main", "number", "word"}));
    EXPECT_EQ(out["count"].toInteger(), 7);
    EXPECT_EQ(out["number"].toInteger(), 7);
    const XeSD& filters = out["filter"];
    ASSERT_TRUE(filters.isArray());
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_TRUE(filters.at(size_t(0)).isMap());
    EXPECT_EQ(filters.at(size_t(0)).at("name").toString(), "a");
    EXPECT_TRUE(filters.at(size_t(0)).at("visible").toBoolean());
    EXPECT_EQ(keysOf(filters.at(size_t(1))), (std::vector<std::string>{"name"}));
    EXPECT_EQ(out["word"].size(), 1u);
    EXPECT_EQ(out["main"]["name"].toString(), "m");
}

TEST(ParamSDWriting, EveryValueTypeRoundTrips)
{
    XeParamSDParser parser;
    Settings block;
    const XeUUID id("01234567-89ab-cdef-0123-456789abcdef");
    const XeDate when(1234567890.0);
    const XeURI link("http://example.com/path?q=1");
    block.name("n").visible(false).number(-12).mask(0xFFFFFFFFu).scale(1.5f).ratio(0.25);
    block.id(id).when(when).link(link).extra(sd_map({{"deep", sd_array({1, "two"})}}));
    block.marker(Flag());

    XeSD out;
    parser.toSD(out, block);
    EXPECT_TRUE(out["mask"].isInteger());
    EXPECT_EQ(out["mask"].toInteger(), -1);
    EXPECT_TRUE(out.hasKey("marker"));
    EXPECT_TRUE(out["marker"].isUndefined());

    Settings back;
    parser.fromSD(out, back);
    EXPECT_EQ(back.name(), "n");
    EXPECT_TRUE(back.visible.isProvided());
    EXPECT_FALSE(back.visible());
    EXPECT_EQ(back.number(), -12);
    EXPECT_EQ(back.mask(), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(back.scale(), 1.5f);
    EXPECT_DOUBLE_EQ(back.ratio(), 0.25);
    EXPECT_EQ(back.id(), id);
    EXPECT_EQ(back.when(), when);
    EXPECT_EQ(back.link(), link);
    EXPECT_TRUE(back.marker.isProvided());
    // A structured value keeps its kinds through the round trip.
    const XeSD& deep = back.extra().at("deep");
    ASSERT_EQ(deep.size(), 2u);
    EXPECT_TRUE(deep.at(size_t(0)).isInteger());
    EXPECT_EQ(deep.at(size_t(1)).toString(), "two");
}

TEST(ParamSDWriting, ReferenceBlockSuppliedForRulesThatCompareWithIt)
{
    XeParamSDParser parser;
    Settings block;
    block.number(5).name("n"); // 5 is the default
    const uint32_t differs = WriteRule::predicateMask(WritePredicate::Provided) &
                             ~WriteRule::predicateMask(WritePredicate::MatchesReference);
    XeSD out;
    parser.toSD(out, block, WriteRule(differs));
    EXPECT_EQ(keysOf(out), (std::vector<std::string>{"name"}));
}

TEST(ParamSDWriting, WriteNodeAddressesMapsAndArrayElements)
{
    // Names select map entries, creating them; every entry used is marked
    // as no longer new.
    XeSD nested;
    Parser::NameStack path = {{"a", true}, {"b", true}};
    XeParamSDParser::writeNode(nested, {path.begin(), path.end()}) = "v";
    EXPECT_EQ(nested["a"]["b"].toString(), "v");
    EXPECT_FALSE(path[0].second);
    EXPECT_FALSE(path[1].second);

    // A new entry appends; a used one rewrites the last element.
    XeSD root;
    Parser::NameStack names = {{"list", false}, {"", true}};
    XeParamSDParser::writeNode(root, {names.begin(), names.end()}) = "first";
    names[1].second = true;
    XeParamSDParser::writeNode(root, {names.begin(), names.end()}) = "second";
    XeParamSDParser::writeNode(root, {names.begin(), names.end()}) = "again";
    ASSERT_EQ(root["list"].size(), 2u);
    EXPECT_EQ(root["list"][size_t(0)].toString(), "first");
    EXPECT_EQ(root["list"][size_t(1)].toString(), "again");

    // A scalar under an array entry becomes an array, not one sized by its
    // text.
    XeSD scalar = sd_map({{"x", "long text"}});
    Parser::NameStack overScalar = {{"x", true}, {"", true}};
    XeParamSDParser::writeNode(scalar, {overScalar.begin(), overScalar.end()}) = 1;
    EXPECT_EQ(scalar["x"].size(), 1u);
}

// ---------------------------------------------------------------------------
// XeSD-valued parameters through a parser that only knows text

namespace
{
class StringOnlyParser : public Parser
{
public:
    StringOnlyParser() : Parser(sReaders, sWriters, sInspectors)
    {
        if (readersEmpty())
        {
            registerParserFuncs<std::string>(
                [](Parser& parser, void* out) {
                    *static_cast<std::string*>(out) = static_cast<StringOnlyParser&>(parser).mValue;
                    return true;
                },
                [](Parser& parser, const void* value, NameStack& names) {
                    std::string path;
                    for (const auto& entry : names)
                    {
                        path += "[" + entry.first + "]";
                    }
                    static_cast<StringOnlyParser&>(parser).mWritten.push_back(
                        path + "=" + *static_cast<const std::string*>(value));
                    return true;
                });
        }
    }
    std::string currentElement() const override { return ""; }
    std::string currentFile() const override { return ""; }

    std::string mValue;
    std::vector<std::string> mWritten;

private:
    static inline ReaderMap sReaders;
    static inline WriterMap sWriters;
    static inline InspectorMap sInspectors;
};
} // namespace

TEST(ParamSDValues, OtherParsersSeeAMapOfStrings)
{
    Settings block;
    StringOnlyParser parser;
    Parser::NameStack names = {{"extra", true}, {"a", true}, {"b", true}};
    parser.mValue = "7";
    ASSERT_TRUE(block.acceptValue(names, parser, false));
    EXPECT_TRUE(block.extra.isProvided());
    EXPECT_TRUE(block.extra().at("a").at("b").isString());
    EXPECT_EQ(block.extra().at("a").at("b").toString(), "7");

    Parser::NameStack out;
    block.extra.set(sd_map({{"n", 1}, {"list", sd_array({true})}}));
    block.name.set("", false);
    EXPECT_TRUE(block.writeBlock(parser, out));
    EXPECT_EQ(parser.mWritten, (std::vector<std::string>{"[extra][list][]=true", "[extra][n]=1"}));
}
