#include "xenamevalue.h"

#include "xelogcapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace
{
struct ParseCase
{
    const char* line;
    std::int32_t type;
    const char* typeWord;
    std::int32_t nvclass;
    const char* classWord;
    std::int32_t sendto;
    const char* sendtoWord;
    std::string data;   // printData
    std::string print;  // printLine
    const char* warning; // a warning expected while parsing, or null
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

using NV = XeNameValue;

const ParseCase kParseCases[] = {
    {"FirstName STRING RW DS Resident", NV::TYPE_STRING, "STRING", NV::CLASS_READ_WRITE, "RW",
     NV::SENDTO_SIM_SPACE, "DS", "Resident", "FirstName STRING RW DS Resident", nullptr},
    // Long spellings print short; the value keeps its inner blanks.
    {"Title STRING READ_WRITE SIM_SPACE Master of Nothing", NV::TYPE_STRING, "STRING",
     NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM_SPACE, "DS", "Master of Nothing",
     "Title STRING RW DS Master of Nothing", nullptr},
    {"Title STRING RW DS", NV::TYPE_STRING, "STRING", NV::CLASS_READ_WRITE, "RW",
     NV::SENDTO_SIM_SPACE, "DS", "", "Title STRING RW DS ", nullptr},
    // Tabs separate words; whitespace at the value's end stays part of it.
    {"\tLast\tSTRING\tREAD_ONLY\tSIM_VIEWER\ttwo  words \r\n", NV::TYPE_STRING, "STRING",
     NV::CLASS_READ_ONLY, "R", NV::SENDTO_SIM_VIEWER, "SV", "two  words \r\n",
     "Last STRING R SV two  words \r\n", nullptr},
    {"Rank S32 R DSV -7 apples", NV::TYPE_S32, "S32", NV::CLASS_READ_ONLY, "R",
     NV::SENDTO_SIM_SPACE_VIEWER, "DSV", "-7", "Rank S32 R DSV -7", nullptr},
    // Left-out class and send-to words default to RW and S.
    {"Foo F32 1.5", NV::TYPE_F32, "F32", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S",
     "1.500000", "Foo F32 RW S 1.500000", nullptr},
    {"Nick STRING SIM_SPACE_VIEWER Rex", NV::TYPE_STRING, "STRING", NV::CLASS_READ_WRITE, "RW",
     NV::SENDTO_SIM_SPACE_VIEWER, "DSV", "Rex", "Nick STRING RW DSV Rex", nullptr},
    // Optional words are known by first letter only: a value starting with R
    // or S is taken as the class or send-to word.
    {"Foo STRING Red", NV::TYPE_STRING, "STRING", NV::CLASS_NULL, "Red", NV::SENDTO_SIM, "S", "",
     "Foo STRING Red S ", nullptr},
    {"Foo STRING RW SX bar", NV::TYPE_STRING, "STRING", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_NULL,
     "S", "bar", "Foo STRING RW S bar",
     "XeNameValue::init() - unknown sendto field SX for NV Foo"},
    {"Pos VEC3 RW S <1, 2, 3>", NV::TYPE_VEC3, "VEC3", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM,
     "S", "1.000000, 2.000000, 3.000000", "Pos VEC3 RW S 1.000000, 2.000000, 3.000000", nullptr},
    {"Pos VEC3 RW S 1,2,3", NV::TYPE_VEC3, "VEC3", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S",
     "1.000000, 2.000000, 3.000000", "Pos VEC3 RW S 1.000000, 2.000000, 3.000000", nullptr},
    {"Pos VEC3 RW S 1, 2", NV::TYPE_VEC3, "VEC3", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S",
     "1.000000, 2.000000, 0.000000", "Pos VEC3 RW S 1.000000, 2.000000, 0.000000", nullptr},
    // Reading stops at the first mismatch: a blank before the comma.
    {"Pos VEC3 RW S 1 ,2,3", NV::TYPE_VEC3, "VEC3", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S",
     "1.000000, 0.000000, 0.000000", "Pos VEC3 RW S 1.000000, 0.000000, 0.000000", nullptr},
    // A '<' anywhere asks for the bracketed form, which must come first.
    {"Pos VEC3 RW S 1,2,<3", NV::TYPE_VEC3, "VEC3", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S",
     "0.000000, 0.000000, 0.000000", "Pos VEC3 RW S 0.000000, 0.000000, 0.000000", nullptr},
    // A non-finite component, written or overflowed, zeroes all three.
    {"Pos VEC3 RW S <1, inf, 3>", NV::TYPE_VEC3, "VEC3", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM,
     "S", "0.000000, 0.000000, 0.000000", "Pos VEC3 RW S 0.000000, 0.000000, 0.000000", nullptr},
    {"Pos VEC3 RW S 1, 2, 1e39", NV::TYPE_VEC3, "VEC3", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM,
     "S", "0.000000, 0.000000, 0.000000", "Pos VEC3 RW S 0.000000, 0.000000, 0.000000", nullptr},
    {"Count U32 RW S -1", NV::TYPE_U32, "U32", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S",
     "4294967295", "Count U32 RW S 4294967295", nullptr},
    // Integers keep their low 32 bits, without overflow trouble.
    {"Count S32 RW S 99999999999", NV::TYPE_S32, "S32", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM,
     "S", "1215752191", "Count S32 RW S 1215752191", nullptr},
    {"Count S32 RW S none", NV::TYPE_S32, "S32", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S", "0",
     "Count S32 RW S 0", nullptr},
    {"Id U64 RW S 18446744073709551615", NV::TYPE_U64, "U64", NV::CLASS_READ_WRITE, "RW",
     NV::SENDTO_SIM, "S", "18446744073709551615", "Id U64 RW S 18446744073709551615", nullptr},
    {"Id U64 RW S -00012345678901234567890x", NV::TYPE_U64, "U64", NV::CLASS_READ_WRITE, "RW",
     NV::SENDTO_SIM, "S", "12345678901234567890", "Id U64 RW S 12345678901234567890", nullptr},
    {"Id U64 RW S abc", NV::TYPE_U64, "U64", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S", "0",
     "Id U64 RW S 0", "str_to_U64: Bad string to U64 conversion attempt: format"},
    {"Item ASSET RW S some item", NV::TYPE_ASSET, "ASSET", NV::CLASS_READ_WRITE, "RW",
     NV::SENDTO_SIM, "S", "some item", "Item ASSET RW S some item", nullptr},
    // Type words match case-sensitively; an unknown one keeps its spelling.
    {"Foo BAR RW S x", NV::TYPE_NULL, "BAR", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S", "",
     "Foo BAR RW S ", "Unknown name value type string BAR for Foo"},
    {"Foo string RW S x", NV::TYPE_NULL, "string", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S",
     "", "Foo string RW S ", "Unknown name value type string string for Foo"},
    {"", NV::TYPE_NULL, "", NV::CLASS_READ_WRITE, "RW", NV::SENDTO_SIM, "S", "", "  RW S ",
     "Unknown name value type string  for "},
};

class XeNameValueParseTest : public LogRecordsTest,
                             public ::testing::WithParamInterface<ParseCase>
{
};

TEST_P(XeNameValueParseTest, ParsesTheLineIntoTypedWordsAndValue)
{
    const ParseCase& c = GetParam();
    XeNameValue nv(c.line);
    EXPECT_EQ(nv.getType(), c.type);
    EXPECT_STREQ(nv.getTypeString(), c.typeWord);
    EXPECT_EQ(nv.getClass(), c.nvclass);
    EXPECT_STREQ(nv.getClassString(), c.classWord);
    EXPECT_EQ(nv.getSendto(), c.sendto);
    EXPECT_STREQ(nv.getSendtoString(), c.sendtoWord);
    EXPECT_EQ(nv.getTable(), &gNameValueStringTable);
    const auto parse_warnings = warnings();
    if (c.warning)
    {
        ASSERT_EQ(parse_warnings.size(), 1u);
        EXPECT_THAT(messageOf(parse_warnings[0]), ::testing::StartsWith(c.warning));
    }
    else
    {
        EXPECT_TRUE(parse_warnings.empty()) << parse_warnings[0];
    }
    EXPECT_EQ(nv.printData(), c.data);
    EXPECT_EQ(nv.printLine(), c.print);
}

INSTANTIATE_TEST_SUITE_P(Lines, XeNameValueParseTest, ::testing::ValuesIn(kParseCases));

using XeNameValueTest = LogRecordsTest;

TEST_F(XeNameValueTest, OnlyStringPairsGiveTheirText)
{
    XeNameValue name("FirstName STRING RW DS Resident");
    const char* text = name.getString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Resident");
    EXPECT_EQ(name.getString(), text) << "the pair's own copy, stable while it lives";
    EXPECT_TRUE(warnings().empty());

    XeNameValue asset("Item ASSET RW S abc");
    EXPECT_EQ(asset.getString(), nullptr);
    XeNameValue unknown("Foo BAR RW S x");
    EXPECT_EQ(unknown.getString(), nullptr);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Item not a string!"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Foo not a string!"), 1u);

    EXPECT_EQ(unknown.printData(), "");
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Trying to print unknown NameValue type BAR"), 1u);
}

TEST_F(XeNameValueTest, EqualNamesShareOnePointerUntilTheLastPairGoes)
{
    auto first = std::make_unique<XeNameValue>("ZqName STRING RW S one");
    auto second = std::make_unique<XeNameValue>("ZqName F32 RW S 2");
    EXPECT_EQ(first->getName(), second->getName());
    EXPECT_EQ(first->getClassString(), second->getClassString());
    EXPECT_EQ(gNameValueStringTable.find("ZqName"), first->getName())
        << "an object finds its pair by interning the wanted name";

    // Every word a pair interned is given back when it goes, so rare words
    // do not pile up in the table.
    auto odd = std::make_unique<XeNameValue>("ZqOdd ZqType RqClass SIM v");
    EXPECT_NE(gNameValueStringTable.find("ZqType"), nullptr);
    EXPECT_NE(gNameValueStringTable.find("RqClass"), nullptr);
    odd.reset();
    EXPECT_EQ(gNameValueStringTable.find("ZqOdd"), nullptr);
    EXPECT_EQ(gNameValueStringTable.find("ZqType"), nullptr);
    EXPECT_EQ(gNameValueStringTable.find("RqClass"), nullptr);

    first.reset();
    EXPECT_EQ(gNameValueStringTable.find("ZqName"), second->getName());
    second.reset();
    EXPECT_EQ(gNameValueStringTable.find("ZqName"), nullptr);
}

TEST_F(XeNameValueTest, InitAgainReplacesWordsAndValue)
{
    XeNameValue nv("ZqOld STRING RW S text");
    nv.init("ZqNew", "12", "S32", "READ_ONLY", "SIM_SPACE");
    EXPECT_STREQ(nv.getName(), "ZqNew");
    EXPECT_EQ(nv.getType(), XeNameValue::TYPE_S32);
    EXPECT_EQ(std::get<std::int32_t>(nv.getValue()), 12);
    EXPECT_EQ(nv.printLine(), "ZqNew S32 R DS 12");
    EXPECT_EQ(gNameValueStringTable.find("ZqOld"), nullptr);
}

// A line far beyond the word limit parses in bounded pieces: each word is cut
// at 2047 characters (and its rest skipped, not read as the next word), the
// value likewise, and the table keeps 255 characters of an interned word.
TEST_F(XeNameValueTest, OverlongWordsAndValuesAreCut)
{
    const std::string long_name(5000, 'n');
    const std::string long_value(5000, 'v');
    XeNameValue nv((long_name + " STRING RW DS " + long_value).c_str());
    EXPECT_EQ(std::string(nv.getName()), std::string(255, 'n'));
    EXPECT_EQ(nv.getType(), XeNameValue::TYPE_STRING);
    EXPECT_EQ(nv.getSendto(), XeNameValue::SENDTO_SIM_SPACE);
    ASSERT_NE(nv.getString(), nullptr);
    EXPECT_EQ(std::string(nv.getString()), std::string(XeNameValue::MAX_WORD_LENGTH, 'v'));
    EXPECT_EQ(nv.printLine(), std::string(255, 'n') + " STRING RW DS " +
                                  std::string(XeNameValue::MAX_WORD_LENGTH, 'v'));

    const std::string long_type(5000, 'T');
    XeNameValue bad_type(("Zq " + long_type + " " + std::string(5000, 'R') + " S x").c_str());
    EXPECT_EQ(bad_type.getType(), XeNameValue::TYPE_NULL);
    EXPECT_EQ(std::string(bad_type.getTypeString()), std::string(255, 'T'));
    EXPECT_EQ(bad_type.getClass(), XeNameValue::CLASS_NULL);
    EXPECT_EQ(std::string(bad_type.getClassString()), std::string(255, 'R'));
    EXPECT_EQ(bad_type.getSendto(), XeNameValue::SENDTO_SIM);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Unknown name value type string TTTT"), 1u);
}
} // namespace
