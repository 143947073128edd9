#include "xedictionary.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
enum class Colour : int
{
    NONE = -1,
    RED = 0,
    GREEN = 1,
    BLUE = 7
};

int sLiveEntries = 0;

class ColourEntry : public XeDictionaryEntry
{
public:
    explicit ColourEntry(const std::string& name) : XeDictionaryEntry(name) { ++sLiveEntries; }
    ~ColourEntry() override { --sLiveEntries; }
};

class ColourDictionary : public XeDictionary<Colour, ColourEntry>
{
public:
    // Added out of order to show that iteration follows the index.
    ColourDictionary()
    {
        addEntry(Colour::BLUE, new ColourEntry("blue"));
        addEntry(Colour::RED, new ColourEntry("red"));
        addEntry(Colour::GREEN, new ColourEntry("red")); // a repeated name
    }
    using XeDictionary::addEntry;
};

TEST(XeDictionaryEntry, CapitalizedNameBlanksSeparatorsAndRaisesWordStarts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"FOLDER_LINK", "FOLDER LINK"},
        {"body-part", "Body Part"},
        {"lower_case-words mixed", "Lower Case Words Mixed"},
        {"already Capital", "Already Capital"},
        {"mIxEd_cAsE", "MIxEd CAsE"}, // only word starts change
        {"__double", "  Double"},
        {"trailing-", "Trailing "},
        {"", ""},
        {"9lives_x", "9lives X"},
    };
    for (const auto& c : cases)
    {
        XeDictionaryEntry entry(c.first);
        EXPECT_EQ(entry.mName, c.first);
        EXPECT_EQ(entry.mCapitalizedName, c.second) << c.first;
    }
}

TEST(XeDictionary, LookupsByIndexAndName)
{
    ColourDictionary dict;
    ASSERT_NE(dict.lookup(Colour::BLUE), nullptr);
    EXPECT_EQ(dict.lookup(Colour::BLUE)->mName, "blue");
    EXPECT_EQ(dict.lookup(static_cast<Colour>(3)), nullptr);

    EXPECT_EQ(dict.lookup(std::string("blue")), Colour::BLUE);
    // The lowest index with the name wins.
    EXPECT_EQ(dict.lookup(std::string("red")), Colour::RED);
    EXPECT_EQ(dict.lookup(std::string("Blue")), Colour::NONE);
    EXPECT_EQ(dict.lookup(std::string("")), Colour::NONE);
    EXPECT_EQ(dict.notFound(), Colour::NONE);

    std::vector<Colour> order;
    for (const auto& item : dict)
    {
        order.push_back(item.first);
    }
    EXPECT_EQ(order, (std::vector<Colour>{Colour::RED, Colour::GREEN, Colour::BLUE}));
    EXPECT_EQ(dict.size(), 3u);
}

TEST(XeDictionary, OwnsAndDeletesItsEntries)
{
    sLiveEntries = 0;
    {
        ColourDictionary dict;
        EXPECT_EQ(sLiveEntries, 3);
    }
    EXPECT_EQ(sLiveEntries, 0);
}

TEST(XeDictionaryDeathTest, DuplicateIndexIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            ColourDictionary dict;
            dict.addEntry(Colour::RED, new ColourEntry("again"));
        },
        "Dictionary entry already added \\(attempted to add duplicate entry\\)");
}
} // namespace
