#include "xeinitparam.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace XeInitParam;

namespace
{
// A parser over a single text value. Integers must be all digits; a flag is
// read only when the value is marked as one. Writes and inspections are
// recorded as "path=value" lines.
template <bool WITH_FLAG>
class TextParser : public Parser
{
public:
    TextParser() : Parser(sReaders, sWriters, sInspectors)
    {
        if (readersEmpty())
        {
            registerParserFuncs<int32_t>(&readInt, &writeInt);
            registerParserFuncs<std::string>(&readString, &writeString);
            if (WITH_FLAG)
            {
                registerParserFuncs<Flag>(&readFlag, &writeFlag);
            }
            registerInspectFunc<int32_t>([](const NameStack& names, int32_t min, int32_t max,
                                            const PossibleValues*) {
                sInspected.push_back(path(names) + " " + std::to_string(min) + ".." +
                                     std::to_string(max));
            });
        }
    }

    std::string currentElement() const override { return path(mNames); }
    std::string currentFile() const override { return "text"; }

    // Offers one value along the names ("a/b//c": an empty part is an array
    // element); every part is new unless `used` says otherwise.
    bool offer(BaseBlock& block, const std::string& value, std::vector<std::string> names,
               bool isFlag = false)
    {
        mValue = value;
        mIsFlag = isFlag;
        mNames.clear();
        for (const auto& name : names)
        {
            mNames.emplace_back(name, true);
        }
        return block.acceptValue(mNames, *this, false);
    }

    static std::string path(const NameStack& names)
    {
        std::string out;
        for (const auto& entry : names)
        {
            out += "[" + entry.first + "]";
        }
        return out;
    }

    NameStack mNames;
    std::string mValue;
    bool mIsFlag = false;
    std::vector<std::string> mWritten;
    static inline std::vector<std::string> sInspected;

private:
    static bool readInt(Parser& parser, void* out)
    {
        const std::string& text = static_cast<TextParser&>(parser).mValue;
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0')
        {
            return false;
        }
        *static_cast<int32_t*>(out) = static_cast<int32_t>(value);
        return true;
    }
    static bool readString(Parser& parser, void* out)
    {
        *static_cast<std::string*>(out) = static_cast<TextParser&>(parser).mValue;
        return true;
    }
    static bool readFlag(Parser& parser, void*) { return static_cast<TextParser&>(parser).mIsFlag; }
    static bool writeInt(Parser& parser, const void* value, NameStack& names)
    {
        return record(parser, names, std::to_string(*static_cast<const int32_t*>(value)));
    }
    static bool writeString(Parser& parser, const void* value, NameStack& names)
    {
        return record(parser, names, *static_cast<const std::string*>(value));
    }
    static bool writeFlag(Parser& parser, const void*, NameStack& names)
    {
        return record(parser, names, "<flag>");
    }
    static bool record(Parser& parser, NameStack& names, const std::string& value)
    {
        static_cast<TextParser&>(parser).mWritten.push_back(path(names) + "=" + value);
        return true;
    }

    static inline ReaderMap sReaders;
    static inline WriterMap sWriters;
    static inline InspectorMap sInspectors;
};

using FlagParser = TextParser<true>;
using NoFlagParser = TextParser<false>;

struct Inner : Block<Inner>
{
    Optional<int32_t> count{"count"};
    Optional<std::string> label{"label"};
};

struct Outer : Block<Outer>
{
    Mandatory<std::string> name{"name"};
    Optional<int32_t> size{"size", 5};
    Optional<Inner> inner{"inner"};
    Multiple<Inner, AtMost<3>> items{"item"};
    Multiple<std::string> tags{"tag"};
    Ignored rect{"rect"};

    Outer() { addSynonym(size, "extent"); }
};

// Reads its count by name and offers anything else to an unnamed body.
struct WithBody : Block<WithBody>
{
    struct Body : Block<Body>
    {
        Optional<std::string> count{"count"};
        Optional<std::string> note{"note"};
    };
    Optional<int32_t> count{"count"};
    Optional<Body> body{""};
};

std::vector<std::string> sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}
} // namespace

// ---------------------------------------------------------------------------
// Write rules

TEST(WriteRules, CombinationMasksAndDefaultRule)
{
    EXPECT_EQ(WriteRule::predicateMask(WritePredicate::Provided), 0xAAAAAAAAu);
    EXPECT_EQ(WriteRule::predicateMask(WritePredicate::Required), 0xCCCCCCCCu);
    EXPECT_EQ(WriteRule::predicateMask(WritePredicate::Valid), 0xF0F0F0F0u);
    EXPECT_EQ(WriteRule::predicateMask(WritePredicate::MatchesReference), 0xFF00FF00u);
    EXPECT_EQ(WriteRule::predicateMask(WritePredicate::Empty), 0xFFFF0000u);
    EXPECT_EQ(defaultWriteRule.mask(), 0x0000AAAAu);

    struct Case
    {
        bool provided;
        bool empty;
        bool accepted;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}, {false, true, false}};
    for (const auto& c : cases)
    {
        WriteRule known;
        known.set(WritePredicate::Provided, c.provided).set(WritePredicate::Empty, c.empty);
        EXPECT_EQ(defaultWriteRule.accepts(known), c.accepted) << c.provided << c.empty;
    }
    // What is not known stays open.
    EXPECT_TRUE(defaultWriteRule.accepts(WriteRule()));
    EXPECT_FALSE(defaultWriteRule.acceptsSomeWith(WritePredicate::Empty));
    EXPECT_TRUE(WriteRule().acceptsAllWith(WritePredicate::MatchesReference));
}

// ---------------------------------------------------------------------------
// Describing a block type

namespace
{
struct DescribedOnce : Block<DescribedOnce>
{
    Optional<int32_t> a{"a"};
    Optional<int32_t> b{""};
    DescribedOnce() { addSynonym(a, "alias"); }
};
} // namespace

TEST(BlockDescriptorStates, FirstConstructionDescribesSecondCloses)
{
    BlockDescriptor& descriptor = DescribedOnce::staticBlockDescriptor();
    EXPECT_EQ(descriptor.mInitializationState, BlockDescriptor::Uninitialised);
    {
        DescribedOnce first;
        EXPECT_EQ(descriptor.mInitializationState, BlockDescriptor::Initialising);
    }
    EXPECT_EQ(descriptor.mInitializationState, BlockDescriptor::Initialising);
    EXPECT_EQ(descriptor.mAllParams.size(), 2u);
    EXPECT_EQ(descriptor.mNamedParams.size(), 2u); // "a" and its synonym
    EXPECT_EQ(descriptor.mUnnamedParams.size(), 1u);

    DescribedOnce second;
    DescribedOnce third;
    EXPECT_EQ(descriptor.mInitializationState, BlockDescriptor::Initialised);
    EXPECT_EQ(descriptor.mAllParams.size(), 2u);
    EXPECT_EQ(descriptor.mNamedParams.size(), 2u);
    EXPECT_EQ(descriptor.mNamedParams.at("alias"), descriptor.mNamedParams.at("a"));
}

namespace
{
struct ShadowBase : Block<ShadowBase>
{
    Mandatory<int32_t> value{"value"};
    Optional<int32_t> other{"other"};
};
struct ShadowDerived : Block<ShadowDerived, ShadowBase>
{
    Optional<std::string> value{"value"};
};
} // namespace

TEST(BlockDescriptorStates, DerivedNameShadowsBaseForReadingAndWriting)
{
    ScopedLogCapture log;
    ShadowDerived block;
    ShadowBase& base = block;
    FlagParser parser;

    EXPECT_TRUE(parser.offer(block, "text", {"value"}));
    EXPECT_EQ(block.value(), "text");
    EXPECT_FALSE(base.value.isProvided());
    EXPECT_TRUE(parser.offer(block, "7", {"other"})); // inherited names still read
    EXPECT_EQ(base.other(), 7);

    block.writeBlock(parser, parser.mNames = {});
    EXPECT_EQ(sorted(parser.mWritten), (std::vector<std::string>{"[other]=7", "[value]=text"}));

    // The base's parameter is still validated: its name now leads elsewhere.
    EXPECT_FALSE(block.validateBlock(true));
    EXPECT_EQ(log.count("Invalid param \"\""), 1);

    // ...and still merged.
    ShadowDerived source;
    static_cast<ShadowBase&>(source).value.set(42);
    EXPECT_TRUE(block.fillGapsFrom(source));
    EXPECT_EQ(base.value(), 42);
    EXPECT_TRUE(block.validateBlock(true));
}

namespace
{
struct DeathBase : Block<DeathBase>
{
    Optional<int32_t> a{"a"};
};
// Not declared through Block<NotDeclared, DeathBase>: its parameter lands in
// the base type's table, beyond the base's size.
struct NotDeclared : DeathBase
{
    Optional<int32_t> b{"b"};
};
} // namespace

TEST(BlockDescriptorStatesDeathTest, ParameterBeyondTheBlockIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::resetSettings();
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            NotDeclared block;
        },
        "Attempted to register param with block defined for parent class, make sure to derive "
        "from XeInitParam::Block<YOUR_CLASS, PARAM_BLOCK_BASE_CLASS>");
}

// ---------------------------------------------------------------------------
// Reading

TEST(BlockReading, EmptyNameRangeReadsAFlag)
{
    Inner block;
    FlagParser withFlag;
    Parser::NameStack none;
    withFlag.mIsFlag = true;
    EXPECT_TRUE(block.readBlock(withFlag, {none.begin(), none.end()}));
    withFlag.mIsFlag = false;
    EXPECT_FALSE(block.readBlock(withFlag, {none.begin(), none.end()}));

    NoFlagParser withoutFlag;
    withoutFlag.mIsFlag = true;
    EXPECT_FALSE(block.readBlock(withoutFlag, {none.begin(), none.end()}));
}

TEST(BlockReading, UnknownNameGoesWholeToUnnamedParameters)
{
    WithBody block;
    FlagParser parser;
    EXPECT_TRUE(parser.offer(block, "hello", {"note"}));
    EXPECT_EQ(block.body().note(), "hello");
    EXPECT_TRUE(block.body.isProvided());
    EXPECT_FALSE(parser.mNames[0].second) << "a consumed name is no longer new";
}

TEST(BlockReading, KnownNameThatRejectsDoesNotFallThrough)
{
    ScopedLogCapture log;
    WithBody block;
    FlagParser parser;
    // The integer parameter rejects the text; the body would have taken it.
    EXPECT_FALSE(parser.offer(block, "abc", {"count"}));
    EXPECT_FALSE(block.count.isProvided());
    EXPECT_FALSE(block.body.isProvided());
    EXPECT_FALSE(block.body().count.isProvided());
    EXPECT_TRUE(parser.mNames[0].second);
    EXPECT_EQ(log.count("Failed to parse parameter \"[count]\""), 1);

    parser.setSilent(true);
    EXPECT_FALSE(parser.offer(block, "abc", {"count"}));
    EXPECT_EQ(log.count("Failed to parse parameter"), 1);
}

TEST(BlockReading, ParameterKindsTakeTheirValues)
{
    Outer block;
    FlagParser parser;
    struct Case
    {
        std::string value;
        std::vector<std::string> names;
        bool accepted;
    } cases[] = {
        {"main", {"name"}, true},
        {"9", {"extent"}, true}, // synonym
        {"x", {"size"}, false},
        {"4", {"inner", "count"}, true},
        {"in", {"inner", "label"}, true},
        {"a", {"tag"}, true},
        {"b", {"tag", ""}, true},
        {"c", {"tag", "deeper"}, false},
        {"anything", {"rect"}, true},
        {"anything", {"rect", "left"}, false},
        {"1", {"name", "more"}, false},
        {"1", {"unknown"}, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(parser.offer(block, c.value, c.names), c.accepted) << c.value;
    }
    EXPECT_EQ(block.name(), "main");
    EXPECT_EQ(block.size(), 9);
    EXPECT_EQ(block.inner().count(), 4);
    EXPECT_EQ(block.inner().label(), "in");
    EXPECT_EQ(block.tags.get(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(block.isProvided());
    EXPECT_TRUE(block.inner.isProvided());
    EXPECT_TRUE(block.inner().isProvided());
}

TEST(BlockReading, MultipleOfBlocksFillsOneElementPerNewEntry)
{
    Outer block;
    FlagParser parser;
    Parser::NameStack names = {{"item", true}, {"", true}, {"count", true}};
    parser.mValue = "1";
    ASSERT_TRUE(block.acceptValue(names, parser, false));
    EXPECT_FALSE(names[0].second);
    EXPECT_FALSE(names[1].second);

    // Same entries, no longer new: the same element.
    names[2] = {"label", true};
    parser.mValue = "one";
    ASSERT_TRUE(block.acceptValue(names, parser, false));
    ASSERT_EQ(block.items.numValues(), 1u);
    EXPECT_EQ(block.items[0].count(), 1);
    EXPECT_EQ(block.items[0].label(), "one");

    // A new array entry starts the next element.
    names[1].second = true;
    names[2] = {"count", true};
    parser.mValue = "2";
    ASSERT_TRUE(block.acceptValue(names, parser, false));
    ASSERT_EQ(block.items.numValues(), 2u);
    EXPECT_EQ(block.items[1].count(), 2);

    // A failed read leaves the count as it was, new entry or not.
    ScopedLogCapture log;
    for (bool isNew : {true, false})
    {
        names[1].second = isNew;
        names[2] = {"count", true};
        parser.mValue = "not a number";
        EXPECT_FALSE(block.acceptValue(names, parser, false));
        EXPECT_EQ(block.items.numValues(), 2u);
        EXPECT_EQ(block.items[1].count(), 2);
    }
}

// ---------------------------------------------------------------------------
// Writing

TEST(BlockWriting, DefaultRuleWritesOnlyProvidedValues)
{
    FlagParser parser;
    Parser::NameStack names;
    Outer block;
    EXPECT_FALSE(block.writeBlock(parser, names));
    EXPECT_TRUE(parser.mWritten.empty()) << "not even a flag";

    // A rule that accepts Empty writes a bare flag for a block with nothing
    // written, and for each empty list and nested block.
    const WriteRule onlyEmpty(0xFFFF0000u);
    Inner plain;
    EXPECT_TRUE(plain.writeBlock(parser, names, onlyEmpty));
    EXPECT_EQ(parser.mWritten, (std::vector<std::string>{"=<flag>"}));
    parser.mWritten.clear();
    EXPECT_TRUE(block.writeBlock(parser, names, onlyEmpty));
    EXPECT_EQ(sorted(parser.mWritten),
              (std::vector<std::string>{"[inner]=<flag>", "[item]=<flag>", "[tag]=<flag>"}));

    parser.mWritten.clear();
    block.size(7).name("n");
    block.tags.add("t1");
    block.tags.add("t2");
    Inner& item = block.items.add();
    item.label("l");
    EXPECT_TRUE(block.writeBlock(parser, names));
    EXPECT_TRUE(names.empty());
    // The synonym is written under each of the parameter's names.
    EXPECT_EQ(sorted(parser.mWritten),
              (std::vector<std::string>{"[extent]=7", "[item][][label]=l", "[name]=n",
                                        "[size]=7", "[tag][]=t1", "[tag][]=t2"}));
}

TEST(BlockWriting, ReferenceValuesDecideUnderARuleThatAsksForThem)
{
    FlagParser parser;
    Parser::NameStack names;
    Outer block;
    Outer reference;
    block.size(5).name("changed");
    // Provided values that differ from the reference.
    const WriteRule rule(defaultWriteRule.mask() & ~WriteRule::predicateMask(WritePredicate::MatchesReference));
    EXPECT_TRUE(block.writeBlock(parser, names, rule, &reference));
    EXPECT_EQ(parser.mWritten, (std::vector<std::string>{"[name]=changed"}));
}

TEST(BlockDescribing, InspectorsGetPathsAndBounds)
{
    FlagParser parser;
    FlagParser::sInspected.clear();
    Outer block;
    EXPECT_TRUE(block.describeBlock(parser, {}));
    EXPECT_EQ(sorted(FlagParser::sInspected),
              (std::vector<std::string>{"[extent] 0..1", "[inner][count] 0..1",
                                        "[item][count] 0..1", "[size] 0..1"}));
}

// ---------------------------------------------------------------------------
// Merging

TEST(BlockMerging, ProvidedValuesAndOverwrite)
{
    struct Case
    {
        bool destinationProvided;
        bool sourceProvided;
        bool overwrite;
        int32_t expected;
        bool changed;
    } cases[] = {
        {false, false, false, 1, false}, {false, true, false, 2, true},
        {true, true, false, 1, false},   {true, false, true, 1, false},
        {true, true, true, 2, true},     {false, false, true, 1, false},
    };
    for (const auto& c : cases)
    {
        Inner destination;
        Inner source;
        destination.count.set(1, c.destinationProvided);
        source.count.set(2, c.sourceProvided);
        const bool changed = c.overwrite ? destination.overlayFrom(source)
                                         : destination.fillGapsFrom(source);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(destination.count(), c.expected);
        EXPECT_EQ(destination.count.isProvided(), c.destinationProvided || c.changed);
    }
}

TEST(BlockMerging, NestedBlocksMergeFieldByField)
{
    Outer destination;
    Outer source;
    destination.inner.set(Inner().count(1));
    Inner sourceInner;
    sourceInner.count(2).label("from source");
    source.inner.set(sourceInner);
    EXPECT_TRUE(destination.fillGapsFrom(source));
    EXPECT_EQ(destination.inner().count(), 1);
    EXPECT_EQ(destination.inner().label(), "from source");
}

TEST(BlockMerging, MultipleKeepsSourceFirstWithoutOverwrite)
{
    auto tagsOf = [](std::initializer_list<const char*> tags) {
        Outer block;
        for (const char* tag : tags)
        {
            block.tags.add(tag);
        }
        return block;
    };
    Outer filled = tagsOf({"d1", "d2"});
    EXPECT_TRUE(filled.fillGapsFrom(tagsOf({"s1"})));
    EXPECT_EQ(filled.tags.get(), (std::vector<std::string>{"s1", "d1", "d2"}));

    Outer overlaid = tagsOf({"d1", "d2"});
    EXPECT_TRUE(overlaid.overlayFrom(tagsOf({"s1"})));
    EXPECT_EQ(overlaid.tags.get(), (std::vector<std::string>{"d1", "d2", "s1"}));

    Outer untouched = tagsOf({"d1"});
    EXPECT_FALSE(untouched.fillGapsFrom(tagsOf({})));
    EXPECT_EQ(untouched.tags.get(), (std::vector<std::string>{"d1"}));
}

// ---------------------------------------------------------------------------
// Choice blocks

namespace
{
struct Shape : ChoiceBlock<Shape>
{
    Alternative<int32_t> radius{"radius", 10};
    Alternative<std::string> label{"label", "none"};
};
} // namespace

TEST(ChoiceBlocks, ChoosingAnAlternativeUnprovidesThePrevious)
{
    Shape first; // the describing construction chooses the first alternative
    Shape shape;
    EXPECT_EQ(shape.currentChoice(), 0u);
    EXPECT_EQ(shape.label(), "none");

    shape.radius(3);
    EXPECT_TRUE(shape.radius.isChosen());
    EXPECT_TRUE(shape.radius.isProvided());

    FlagParser parser;
    EXPECT_TRUE(parser.offer(shape, "box", {"label"}));
    EXPECT_TRUE(shape.label.isChosen());
    EXPECT_TRUE(shape.label.isProvided());
    EXPECT_FALSE(shape.radius.isProvided());
    EXPECT_EQ(shape.label(), "box");
    EXPECT_EQ(shape.radius(), 10) << "an alternative not chosen gives its default";
}

TEST(ChoiceBlocks, DifferentChoiceWinsOnlyOverAnUnprovidedOrWithOverwrite)
{
    Shape chosenRadius;
    chosenRadius.radius(4);
    Shape chosenLabel;
    chosenLabel.label("l");

    Shape kept = chosenRadius;
    EXPECT_FALSE(kept.fillGapsFrom(chosenLabel));
    EXPECT_TRUE(kept.radius.isChosen());

    Shape replaced = chosenRadius;
    EXPECT_TRUE(replaced.overlayFrom(chosenLabel));
    EXPECT_TRUE(replaced.label.isChosen());
    EXPECT_FALSE(replaced.radius.isProvided());

    Shape empty;
    EXPECT_TRUE(empty.fillGapsFrom(chosenLabel));
    EXPECT_EQ(empty.label(), "l");
}

// ---------------------------------------------------------------------------
// Validation

TEST(BlockValidation, MandatoryAndCountsAreCheckedAndCached)
{
    ScopedLogCapture log;
    Outer block;
    EXPECT_FALSE(block.validateBlock(false));
    EXPECT_EQ(log.count("Invalid param"), 0);
    EXPECT_FALSE(block.validateBlock(true));
    EXPECT_EQ(log.count("Invalid param \"name\""), 1);

    block.name("n");
    EXPECT_TRUE(block.validateBlock());

    // Not a user set: the cached result holds.
    block.name.set("", false);
    EXPECT_TRUE(block.validateBlock());
    // A user set makes the list run again.
    block.size(1);
    EXPECT_FALSE(block.validateBlock(false));

    block.name("n");
    for (int i = 0; i < 4; ++i)
    {
        block.items.add().count(i);
    }
    EXPECT_FALSE(block.validateBlock(false)) << "at most 3 items";
}

TEST(BlockValidation, OptionalNeverFails)
{
    Inner block;
    EXPECT_TRUE(block.validateBlock());
}

// ---------------------------------------------------------------------------
// Values with fields

namespace
{
struct Point
{
    int32_t x = 0;
    int32_t y = 0;
};
} // namespace

template <>
class XeInitParam::ParamValue<Point> : public CustomParamValue<Point>
{
public:
    Optional<int32_t> x{"x"};
    Optional<int32_t> y{"y"};

    ParamValue(const Point& value = Point()) : CustomParamValue<Point>(value)
    {
        updateBlockFromValue(false);
    }
    Point getValueFromBlock() const { return Point{x(), y()}; }
    void updateBlockFromValue(bool provided)
    {
        x.set(storedValue().x, provided);
        y.set(storedValue().y, provided);
    }
};

namespace
{
struct Placed : Block<Placed>
{
    Optional<Point> at{"at"};
};
} // namespace

TEST(CustomValues, WholeValueAndFieldsStayInStep)
{
    Placed block;
    block.at(Point{3, 4});
    EXPECT_TRUE(block.at.isProvided());
    EXPECT_EQ(block.at.valueAge(), 1);
    EXPECT_EQ(block.at.x(), 3);
    EXPECT_EQ(block.at.y(), 4);

    FlagParser parser;
    EXPECT_TRUE(parser.offer(block, "9", {"at", "y"}));
    EXPECT_EQ(block.at.valueAge(), 0);
    EXPECT_EQ(block.at().x, 3);
    EXPECT_EQ(block.at().y, 9);
    EXPECT_EQ(block.at.valueAge(), 1);
}
