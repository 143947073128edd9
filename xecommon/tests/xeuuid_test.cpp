#include "xeuuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

#include "qdxxhash.h"
#include "xelogcapture.h"

namespace
{
const std::string kText = "01234567-89ab-cdef-0123-456789abcdef";
const unsigned char kBytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

XeUUID fromBytes(std::initializer_list<unsigned char> bytes)
{
    XeUUID id;
    std::copy(bytes.begin(), bytes.end(), id.mData);
    return id;
}

TEST(XeUUIDParse, ReadsTheTextFormIntoBytes)
{
    static_assert(sizeof(XeUUID) == 16);
    XeUUID id;
    EXPECT_TRUE(id.set(kText));
    EXPECT_EQ(0, std::memcmp(id.mData, kBytes, 16));
    EXPECT_EQ(id.str(), kText);
    EXPECT_EQ(id.asString(), kText);
    std::string formatted = "junk";
    id.formatTo(formatted);
    EXPECT_EQ(formatted, kText);
}

struct SetCase
{
    std::string text;
    bool ok;
    std::string expected;   // text form of the result
    std::string warning;    // expected log text, empty for none
};

TEST(XeUUIDParse, TextFormWritesEveryByteAsTwoLowerCaseDigits)
{
    for (int b = 0; b < 256; ++b)
    {
        XeUUID id;
        std::memset(id.mData, b, sizeof(id.mData));
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", b);
        auto digits = [&](int bytes)
        {
            std::string out;
            for (int i = 0; i < bytes; ++i)
            {
                out += pair;
            }
            return out;
        };
        const std::string expected =
            digits(4) + "-" + digits(2) + "-" + digits(2) + "-" + digits(2) + "-" + digits(6);
        EXPECT_EQ(id.asString(), expected);
        std::string formatted;
        id.formatTo(formatted);
        EXPECT_EQ(formatted, expected);
        XeUUID back;
        EXPECT_TRUE(back.set(expected));
        EXPECT_EQ(back, id);
    }
}

TEST(XeUUIDParse, AcceptsAndRejectsAsSpecified)
{
    const std::string null = XeUUID::null.str();
    const SetCase cases[] = {
        {"", true, null, ""},
        {"01234567-89AB-CDEF-0123-456789ABCDEF", true, kText, ""},
        {"01234567-89ab-cdef-0123456789abcdef", true, kText,
         "Warning! Using broken UUID string format"},
        {"01234567x89abycdefz0123w456789abcdef", true, kText, ""},
        {"01234567-89ab-cdef-0123-456789abcdeg", false, null, "Invalid UUID string character"},
        {"g1234567-89ab-cdef-0123-456789abcdef", false, null, "Invalid UUID string character"},
        {"01234567-89ab-cdef-0123-456789abcdef0", false, null,
         "Bad UUID string: 01234567-89ab-cdef-0123-456789abcdef0"},
        {"0123", false, null, "Bad UUID string: 0123"},
    };
    for (const auto& c : cases)
    {
        ScopedLogCapture log;
        XeUUID id = XeUUID::generateNewID("previous contents");
        EXPECT_EQ(id.set(c.text), c.ok) << c.text;
        EXPECT_EQ(id.str(), c.expected) << c.text;
        if (c.warning.empty())
        {
            EXPECT_TRUE(log.empty()) << c.text;
        }
        else
        {
            EXPECT_EQ(log.count(c.warning), 1) << c.text;
        }
        EXPECT_EQ(XeUUID::validate(c.text), c.ok && !c.text.empty()) << c.text;

        // Without emit, the same result and no log.
        ScopedLogCapture quiet;
        XeUUID silent;
        EXPECT_EQ(silent.set(c.text, false), c.ok) << c.text;
        EXPECT_EQ(silent.str(), c.expected) << c.text;
        EXPECT_TRUE(quiet.empty()) << c.text;
    }
}

TEST(XeUUIDParse, ConstructorsTreatNullAndEmptyAsTheNullId)
{
    EXPECT_TRUE(XeUUID(static_cast<const char*>(nullptr)).isZero());
    EXPECT_TRUE(XeUUID("").isZero());
    EXPECT_TRUE(XeUUID(std::string()).isZero());
    EXPECT_EQ(XeUUID(kText.c_str()).str(), kText);
    EXPECT_EQ(XeUUID(kText).str(), kText);
    XeUUID id(kText);
    EXPECT_TRUE(id.set(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(id.isZero());
}

TEST(XeUUIDParse, ParseUUIDTrimsWhiteSpace)
{
    const std::string padded = " \t" + kText + "  \n";
    EXPECT_FALSE(XeUUID::validate(padded));
    XeUUID id;
    EXPECT_TRUE(XeUUID::parseUUID(padded, &id));
    EXPECT_EQ(id.str(), kText);

    XeUUID untouched(kText);
    EXPECT_FALSE(XeUUID::parseUUID("  not an id  ", &untouched));
    EXPECT_FALSE(XeUUID::parseUUID("", &untouched));
    EXPECT_FALSE(XeUUID::parseUUID(kText, nullptr));
    EXPECT_EQ(untouched.str(), kText);
}

TEST(XeUUIDParse, StreamsReadAndWriteTheTextForm)
{
    std::ostringstream out;
    out << XeUUID(kText);
    EXPECT_EQ(out.str(), kText);

    std::istringstream in("  " + kText + " rest");
    XeUUID id;
    in >> id;
    EXPECT_EQ(id.str(), kText);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "rest");

    ScopedLogCapture log;
    std::istringstream shortInput("0123");
    XeUUID dry(kText);
    shortInput >> dry;
    EXPECT_TRUE(dry.isZero());
    EXPECT_EQ(log.count("Bad UUID string: 0123"), 1);
}

TEST(XeUUIDValue, ComparesByteWise)
{
    const XeUUID low = fromBytes({0x00, 0xff});
    const XeUUID high = fromBytes({0x80, 0x00});
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_FALSE(low < low);
    EXPECT_TRUE(low != high);
    EXPECT_TRUE(low == fromBytes({0x00, 0xff}));
    EXPECT_TRUE(XeUUID().isZero());
    EXPECT_FALSE(XeUUID().isNonZero());
    EXPECT_TRUE(fromBytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}).isNonZero());
    XeUUID cleared(kText);
    cleared.clear();
    EXPECT_EQ(cleared, XeUUID::null);
}

TEST(XeUUIDValue, HashAndChecksumReadLittleEndianWords)
{
    XeUUID halves(kText);
    EXPECT_EQ(halves.hash(), 0u);
    EXPECT_EQ(std::hash<XeUUID>()(halves), 0u);

    const XeUUID id = fromBytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 2});
    EXPECT_EQ(id.hash(), 0x0000000000000201ull);
    EXPECT_EQ(id.checksum32(), 0x201u);
    const XeUUID wrap = fromBytes({0xff, 0xff, 0xff, 0xff, 2});
    EXPECT_EQ(wrap.checksum32(), 1u);

    std::unordered_set<XeUUID> set{id, wrap, id};
    EXPECT_EQ(set.size(), 2u);
}

TEST(XeUUIDValue, XorAndCombine)
{
    const XeUUID a(kText);
    const XeUUID b = XeUUID::generateNewID("b");
    EXPECT_TRUE((a ^ a).isZero());
    EXPECT_EQ((a ^ b) ^ b, a);

    EXPECT_TRUE(XeUUID::null.combine(a).isZero());
    EXPECT_NE(a.combine(b), b.combine(a));
    EXPECT_TRUE(a.combine(XeUUID::null).isNonZero());

    // MD5 of the 32 bytes of the two ids: the null id with itself.
    XeUUID result;
    XeUUID::null.combine(XeUUID::null, result);
    EXPECT_EQ(result.str(), "70bc8f4b-72a8-6921-468b-f8e8441dce51");

    // The result may be one of the inputs.
    XeUUID inPlace = a;
    const XeUUID expected = a.combine(b);
    inPlace.combine(b, inPlace);
    EXPECT_EQ(inPlace, expected);
}

TEST(XeUUIDGenerate, TextGivesItsFastHash)
{
    XeUUID id;
    id.generate("hello");
    EXPECT_EQ(id, QDXXH128::digest("hello", 5));
    EXPECT_EQ(XeUUID::generateNewID("hello"), id);
    EXPECT_NE(XeUUID::generateNewID("hello!"), id);
    EXPECT_TRUE(XeUUID::generateNewID().isNonZero());
}

TEST(XeUUIDGenerate, BackToBackIdsDiffer)
{
    std::set<XeUUID> seen;
    for (int i = 0; i < 5000; ++i)
    {
        XeUUID id;
        id.generate();
        ASSERT_TRUE(seen.insert(id).second) << i;
    }
}

TEST(XeUUIDGenerate, ThreadsMakeDistinctIds)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 10000;
    std::vector<std::vector<XeUUID>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&made, t] {
            made[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i)
            {
                made[t].push_back(XeUUID::generateNewID());
            }
        });
    }
    for (auto& th : threads)
    {
        th.join();
    }
    std::unordered_set<XeUUID> all;
    for (const auto& ids : made)
    {
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(XeUUIDGenerate, NodeIdIsARealAddressOrUntouched)
{
    unsigned char node[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const int found = XeUUID::getNodeID(node);
    const unsigned char marker[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const unsigned char zeros[6] = {};
    if (found)
    {
        EXPECT_NE(0, std::memcmp(node, zeros, 6));
    }
    else
    {
        EXPECT_EQ(0, std::memcmp(node, marker, 6));
    }
    EXPECT_NE(XeUUID::getRandomSeed(), XeUUID::getRandomSeed());
}
} // namespace
