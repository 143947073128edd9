#include "xetemplatemessagereader.h"

#include "messagetestfixture.h"
#include "xelogcapture.h"
#include "xequaternion.h"
#include "xeuuid.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xevector4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A handler that runs the test's check while the message is current.
struct Probe
{
    int calls = 0;
    std::function<void()> check;
};

void probeHandler(XeMessageSystem*, void** user_data)
{
    auto* probe = static_cast<Probe*>(*user_data);
    ++probe->calls;
    if (probe->check)
    {
        probe->check();
    }
}

class ReaderTest : public MessageTest
{
protected:
    ReaderTest()
    {
        XeTemplateMessageReader::CoreLink link;
        link.callExceptionFunc = [this](std::int32_t code) {
            mExceptions.push_back(code);
            return true;
        };
        mReader.setCoreLink(link);
        for (const auto& t : mParsed.templates)
        {
            t->setHandlerFunc(&probeHandler, &mProbe);
        }
    }

    // Validates and reads a packet as an untrusted sender's.
    bool receive(const Bytes& packet, bool trusted = false)
    {
        if (!mReader.validateMessage(packet.data(), static_cast<std::int32_t>(packet.size()), mSender,
                                     trusted))
        {
            return false;
        }
        return mReader.readMessage(packet.data(), mSender);
    }

    // A low-frequency packet with the given body after its number.
    static Bytes lowPacket(std::uint16_t number, const Bytes& body)
    {
        Bytes packet = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, static_cast<std::uint8_t>(number >> 8),
                        static_cast<std::uint8_t>(number)};
        packet.insert(packet.end(), body.begin(), body.end());
        return packet;
    }

    Probe mProbe;
    std::vector<std::int32_t> mExceptions;
    XeHost mSender{std::string("10.0.0.7:13005")};
};

const char* n(const char* name)
{
    return iname(name);
}
} // namespace

TEST_F(ReaderTest, RoundTripOfEveryTypeAndBlockKind)
{
    XeUUID id;
    id.set("0123abcd-4567-89ef-0123-456789abcdef", false);
    const XeQuaternion rotation(0.2f, -0.4f, 0.1f, -0.88f);
    const std::uint8_t raw[5] = {1, 0, 2, 0, 3};
    const std::uint32_t addr = ip_string_to_u32("10.1.2.3");

    mBuilder.newMessage(n("AllTypes"));
    mBuilder.nextBlock(n("Header"));
    mBuilder.addU8(n("U8v"), 200);
    mBuilder.addU16(n("U16v"), 60000);
    mBuilder.addU32(n("U32v"), 4000000000u);
    mBuilder.addU64(n("U64v"), 0x0102030405060708ull);
    mBuilder.addS8(n("S8v"), -100);
    mBuilder.addS16(n("S16v"), -30000);
    mBuilder.addS32(n("S32v"), -2000000000);
    mBuilder.addF32(n("F32v"), 1.5f);
    mBuilder.addF64(n("F64v"), -2.25);
    mBuilder.addVector3(n("V3"), XeVector3(1.f, 2.f, 3.f));
    mBuilder.addVector3d(n("V3d"), XeVector3d(4.0, 5.0, 6.0));
    mBuilder.addVector4(n("V4"), XeVector4(7.f, 8.f, 9.f, 10.f));
    mBuilder.addQuat(n("Q"), rotation);
    mBuilder.addUUID(n("Id"), id);
    mBuilder.addBOOL(n("Flag"), true);
    mBuilder.addIPAddr(n("Addr"), addr);
    mBuilder.addIPPort(n("Port"), 13000);
    mBuilder.addBinaryData(n("Raw"), raw, 5);
    mBuilder.addString(n("Text"), "hello");
    mBuilder.addString(n("Blob"), std::string(600, 'b'));
    for (int i = 0; i < 2; ++i)
    {
        mBuilder.nextBlock(n("Pair"));
        mBuilder.addS32(n("N"), i * 10 - 5);
        mBuilder.addString(n("Name"), "pair" + std::to_string(i));
    }
    for (int i = 0; i < 3; ++i)
    {
        mBuilder.nextBlock(n("List"));
        mBuilder.addU16(n("X"), static_cast<std::uint16_t>(i + 1));
        mBuilder.addBinaryData(n("Data"), raw, i);
    }
    const Bytes packet = build();

    mProbe.check = [&] {
        std::uint8_t u8 = 0;
        std::uint16_t u16 = 0, port = 0;
        std::uint32_t u32 = 0, ip = 0;
        std::uint64_t u64 = 0;
        std::int8_t s8 = 0;
        std::int16_t s16 = 0;
        std::int32_t s32 = 0;
        float f32 = 0.f;
        double f64 = 0.0;
        bool flag = false;
        XeVector3 v3;
        XeVector3d v3d;
        XeVector4 v4;
        XeQuaternion q;
        XeUUID got_id;
        std::string text, blob;
        std::uint8_t got_raw[5] = {};
        mReader.getU8(n("Header"), n("U8v"), u8);
        mReader.getU16(n("Header"), n("U16v"), u16);
        mReader.getU32(n("Header"), n("U32v"), u32);
        mReader.getU64(n("Header"), n("U64v"), u64);
        mReader.getS8(n("Header"), n("S8v"), s8);
        mReader.getS16(n("Header"), n("S16v"), s16);
        mReader.getS32(n("Header"), n("S32v"), s32);
        mReader.getF32(n("Header"), n("F32v"), f32);
        mReader.getF64(n("Header"), n("F64v"), f64);
        mReader.getVector3(n("Header"), n("V3"), v3);
        mReader.getVector3d(n("Header"), n("V3d"), v3d);
        mReader.getVector4(n("Header"), n("V4"), v4);
        mReader.getQuat(n("Header"), n("Q"), q);
        mReader.getUUID(n("Header"), n("Id"), got_id);
        mReader.getBOOL(n("Header"), n("Flag"), flag);
        mReader.getIPAddr(n("Header"), n("Addr"), ip);
        mReader.getIPPort(n("Header"), n("Port"), port);
        mReader.getBinaryData(n("Header"), n("Raw"), got_raw, 5);
        mReader.getString(n("Header"), n("Text"), text);
        mReader.getString(n("Header"), n("Blob"), blob);
        EXPECT_EQ(u8, 200);
        EXPECT_EQ(u16, 60000);
        EXPECT_EQ(u32, 4000000000u);
        EXPECT_EQ(u64, 0x0102030405060708ull);
        EXPECT_EQ(s8, -100);
        EXPECT_EQ(s16, -30000);
        EXPECT_EQ(s32, -2000000000);
        EXPECT_EQ(f32, 1.5f);
        EXPECT_EQ(f64, -2.25);
        EXPECT_EQ(v3.x + v3.y * 10 + v3.z * 100, 321.f);
        EXPECT_EQ(v3d.x + v3d.y * 10 + v3d.z * 100, 654.0);
        EXPECT_EQ(v4.w, 10.f);
        EXPECT_EQ(v4.x, 7.f);
        XeQuaternion expected = rotation;
        expected.normalize();
        // The sign flips with w so that the rebuilt w is positive: q == -expected.
        EXPECT_NEAR(q.x, -expected.x, 1e-5f);
        EXPECT_NEAR(q.y, -expected.y, 1e-5f);
        EXPECT_NEAR(q.z, -expected.z, 1e-5f);
        EXPECT_NEAR(q.w, -expected.w, 1e-4f);
        EXPECT_EQ(got_id, id);
        EXPECT_TRUE(flag);
        EXPECT_EQ(ip, addr);
        EXPECT_EQ(port, 13000);
        EXPECT_EQ(std::memcmp(got_raw, raw, 5), 0);
        EXPECT_EQ(text, "hello");
        EXPECT_EQ(blob, std::string(600, 'b'));
        EXPECT_EQ(mReader.getSize(n("Header"), n("Blob")), 601);
        EXPECT_EQ(mReader.getNumberOfBlocks(n("Pair")), 2);
        EXPECT_EQ(mReader.getNumberOfBlocks(n("List")), 3);
        for (int i = 0; i < 2; ++i)
        {
            std::string name;
            mReader.getS32(n("Pair"), n("N"), s32, i);
            mReader.getString(n("Pair"), n("Name"), name, i);
            EXPECT_EQ(s32, i * 10 - 5);
            EXPECT_EQ(name, "pair" + std::to_string(i));
        }
        for (int i = 0; i < 3; ++i)
        {
            mReader.getU16(n("List"), n("X"), u16, i);
            EXPECT_EQ(u16, i + 1);
            EXPECT_EQ(mReader.getSize(n("List"), i, n("Data")), i);
        }
        EXPECT_EQ(mReader.getMessageName(), n("AllTypes"));
        EXPECT_EQ(mReader.getMessageSize(), static_cast<std::int32_t>(packet.size()));
    };
    ScopedLogCapture capture;
    EXPECT_TRUE(receive(packet));
    EXPECT_EQ(mProbe.calls, 1);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN), 0u);
    EXPECT_EQ(mParsed.find("AllTypes")->mReceiveCount, 1u);

    // The decoded data rebuilds the same packet.
    XeTemplateMessageBuilder copy(mMaps.byName);
    copy.newMessage(n("AllTypes"));
    mReader.copyToBuilder(copy);
    Bytes rebuilt(8192, 0);
    rebuilt.resize(copy.buildMessage(rebuilt.data(), 8192, 0));
    EXPECT_EQ(rebuilt, packet);
}

TEST_F(ReaderTest, MessageNumbersAndExtraHeader)
{
    struct Case
    {
        const char* label;
        Bytes packet;
        const char* message; // null: refused
        const char* warning;
    };
    const Case cases[] = {
        {"high", {0, 0, 0, 0, 0, 0, 0x04, 0x2A}, "High4", nullptr},
        {"medium", {0, 0, 0, 0, 0, 0, 0xFF, 0x04, 0x2A}, "Medium4", nullptr},
        {"low", {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x01, 0x04, 0x2A}, "Low260", nullptr},
        {"fixed", {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB, 0x2A}, "FixedFB", nullptr},
        {"extra header of 2", {0, 0, 0, 0, 0, 2, 0x04, 0xEE, 0xEE, 0x2A}, "High4", nullptr},
        {"too short for medium", {0, 0, 0, 0, 0, 0, 0xFF}, nullptr,
         "Packet with unusable length received (too short): 7"},
        {"too short for low", {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x01}, nullptr,
         "Packet with unusable length received (too short): 9"},
        {"shorter than a header", {0, 0, 0}, nullptr,
         "Packet with unusable length received (too short): 3"},
        {"unregistered", {0, 0, 0, 0, 0, 0, 0x77, 0x2A}, nullptr, "Message #77 received but not registered!"},
        {"unregistered low", {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xAB, 0xCD}, nullptr,
         "Message #ffffabcd received but not registered!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        ScopedLogCapture capture;
        std::uint8_t value = 0;
        mProbe.check = [&] { mReader.getU8(n("B"), n("V"), value); };
        const int calls = mProbe.calls;
        EXPECT_EQ(receive(c.packet), c.message != nullptr);
        if (c.message)
        {
            EXPECT_EQ(mReader.getMessageName(), n(c.message));
            EXPECT_EQ(value, 0x2A);
            EXPECT_EQ(mProbe.calls, calls + 1);
        }
        else
        {
            EXPECT_EQ(mProbe.calls, calls);
            EXPECT_EQ(capture.count(XeError::LEVEL_WARN, c.warning), 1u);
        }
    }
    // Once per distinct number.
    ScopedLogCapture capture;
    receive({0, 0, 0, 0, 0, 0, 0x77, 0x2A});
    receive({0, 0, 0, 0, 0, 0, 0x78, 0x2A});
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Message #77 received"), 0u);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Message #78 received but not registered!"), 1u);
}

TEST_F(ReaderTest, TruncatedAndHostileFieldsReadAsZerosOrEmpty)
{
    struct Case
    {
        const char* label;
        Bytes body;
        std::uint32_t a;
        std::uint16_t b;
        std::string s;
        std::size_t ran_off;
    };
    const Case cases[] = {
        {"whole", {4, 3, 2, 1, 7, 0, 2, 'x', 0}, 0x01020304, 7, "x", 0},
        {"U32 cut after two bytes", {4, 3}, 0, 0, "", 4},
        {"string length past the end", {4, 3, 2, 1, 7, 0, 200, 'x', 0}, 0x01020304, 7, "", 1},
        {"prefix missing", {4, 3, 2, 1, 7, 0}, 0x01020304, 7, "", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        mExceptions.clear();
        ScopedLogCapture capture;
        std::uint32_t a = 99;
        std::uint16_t b = 99;
        std::string s = "old";
        mProbe.check = [&] {
            mReader.getU32(n("B"), n("A"), a);
            mReader.getU16(n("B"), n("B"), b);
            mReader.getString(n("B"), n("S"), s);
        };
        const int calls = mProbe.calls;
        EXPECT_TRUE(receive(lowPacket(30, c.body)));
        EXPECT_EQ(mProbe.calls, calls + 1);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Ran off end of packet Trunc from 10.0.0.7:13005"),
                  c.ran_off);
        EXPECT_EQ(mExceptions, std::vector<std::int32_t>(c.ran_off, 2));
    }

    // A 2-byte length of FF FF with three bytes left stores an empty value.
    ScopedLogCapture capture;
    std::int32_t size = -5;
    mProbe.check = [&] { size = mReader.getSize(n("B"), n("Data")); };
    EXPECT_TRUE(receive(lowPacket(35, {0xFF, 0xFF, 'a', 'b', 'c'})));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                            "trying to read 65535 bytes at position 12 going past packet end at 15"),
              1u);
}

TEST_F(ReaderTest, VariableBlocksCountingZero)
{
    ScopedLogCapture capture;
    // The count byte lies past the end: no instances, and with no other
    // block the handler is not called.
    EXPECT_FALSE(receive(lowPacket(31, {})));
    EXPECT_EQ(mProbe.calls, 0);
    EXPECT_EQ(mReader.getNumberOfBlocks(n("L")), 0);
    EXPECT_FALSE(receive(lowPacket(31, {0})));
    EXPECT_EQ(mProbe.calls, 0);
    // A message without blocks reaches its handler.
    EXPECT_TRUE(receive(lowPacket(32, {})));
    EXPECT_EQ(mProbe.calls, 1);

    // A handler asking for an instance that was not sent gets zeros and a
    // warning instead of ending the program.
    std::uint32_t id = 77;
    std::uint8_t data[4] = {9, 9, 9, 9};
    mProbe.check = [&] { mReader.getU32(n("Items"), n("Id"), id, 3); };
    EXPECT_TRUE(receive(lowPacket(12, {2, 1, 0, 0, 0, 2, 0, 0, 0})));
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Block Items #3 not in message Counted"), 1u);
    mProbe.check = [&] { mReader.getBinaryData(n("S"), n("Two"), data, 4); };
    EXPECT_TRUE(receive(lowPacket(10, {1, 0, 3, 0, 'a', 'b', 0})));
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + 4), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                            "Msg Strings variable Two is size 3 but copying into buffer of size 4"),
              1u);
}

TEST_F(ReaderTest, NonFiniteValuesAreReplaced)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* label;
        float f;
        XeVector3 q;
        XeVector3 v;
        float expect_f;
        XeQuaternion expect_q;
        const char* warning;
    };
    const Case cases[] = {
        {"NaN float", nan, {0, 0, 0}, {1, 2, 3}, 0.f, {0, 0, 0, 1}, "non-finite in getF32Fast B F"},
        {"zero quaternion", 2.f, {0, 0, 0}, {1, 2, 3}, 2.f, {0, 0, 0, 1}, nullptr},
        {"unit x quaternion", 2.f, {1, 0, 0}, {1, 2, 3}, 2.f, {1, 0, 0, 0}, nullptr},
        {"infinite quaternion", 2.f, {inf, 0, 0}, {1, 2, 3}, 2.f, {0, 0, 0, 1},
         "non-finite in getQuatFast B Q"},
        {"NaN vector", 2.f, {0, 0, 0}, {1, nan, 3}, 2.f, {0, 0, 0, 1}, "non-finite in getVector3Fast B V3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Bytes body(4 + 12 + 12);
        std::memcpy(body.data(), &c.f, 4);
        const float q[3] = {c.q.x, c.q.y, c.q.z};
        std::memcpy(body.data() + 4, q, 12);
        const float v[3] = {c.v.x, c.v.y, c.v.z};
        std::memcpy(body.data() + 16, v, 12);
        float f = -1.f;
        XeQuaternion got(9, 9, 9, 9);
        XeVector3 vec;
        mProbe.check = [&] {
            mReader.getF32(n("B"), n("F"), f);
            mReader.getQuat(n("B"), n("Q"), got);
            mReader.getVector3(n("B"), n("V3"), vec);
        };
        ScopedLogCapture capture;
        EXPECT_TRUE(receive(lowPacket(33, body)));
        EXPECT_EQ(f, c.expect_f);
        EXPECT_EQ(got, c.expect_q);
        EXPECT_EQ(vec.isFinite() ? vec : XeVector3(-1, -1, -1),
                  std::isfinite(c.v.y) ? c.v : XeVector3(0, 0, 0));
        EXPECT_EQ(capture.count(XeError::LEVEL_WARN), c.warning ? 1u : 0u);
        if (c.warning)
        {
            EXPECT_EQ(capture.count(XeError::LEVEL_WARN, c.warning), 1u);
        }
    }
}

TEST_F(ReaderTest, BansAndTheBlackList)
{
    XeMessageTemplate* high = mParsed.find("High4");
    high->mBanFromUntrusted = true;
    const Bytes packet = {0, 0, 0, 0, 0, 0, 0x04, 0x2A};
    ScopedLogCapture capture;
    EXPECT_FALSE(receive(packet, false));
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                            "XeMessageSystem::checkMessages received banned message High4 from "
                            "untrusted 10.0.0.7:13005"),
              1u);
    EXPECT_TRUE(receive(packet, true));
    EXPECT_EQ(high->mReceiveCount, 2u);

    const Bytes black = lowPacket(34, {1});
    EXPECT_FALSE(receive(black, false));
    EXPECT_FALSE(receive(black, true));
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                            "Received UDP black listed message BlackListed from 10.0.0.7:13005"),
              2u);
    EXPECT_EQ(mProbe.calls, 1);
}

TEST_F(ReaderTest, StringsSizesAndClearing)
{
    std::string text;
    char small[4] = {'z', 'z', 'z', 'z'};
    std::int32_t multiple_size = 0;
    Bytes long_value(2000, 'q');
    Bytes body = {0xD0, 0x07};
    body.insert(body.end(), long_value.begin(), long_value.end());
    mProbe.check = [&] {
        mReader.getString(n("B"), n("Data"), text);
        mReader.getString(n("B"), n("Data"), 4, small);
        EXPECT_EQ(mReader.getSize(n("Nope"), n("Data")), -1);
        EXPECT_EQ(mReader.getSize(n("B"), n("Nope")), -2);
    };
    ScopedLogCapture capture;
    EXPECT_TRUE(receive(lowPacket(35, body)));
    EXPECT_EQ(text, std::string(1200, 'q'));
    EXPECT_STREQ(small, "qqq");
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                            "Msg Long variable Data is size 2000 but truncated to max size of 1200"),
              1u);

    mProbe.check = [&] { multiple_size = mReader.getSize(n("Pair"), 1, n("N")); };
    EXPECT_TRUE(receive(lowPacket(13, {1, 0, 0, 0, 2, 0, 0, 0})));
    EXPECT_EQ(multiple_size, 4);
    EXPECT_DEATH(
        {
            recordToStderr();
            mReader.getSize(n("Pair"), n("N"));
        },
        "Block Pair isn't type MBT_SINGLE, use getSize with blocknum argument!");

    mReader.clearMessage();
    EXPECT_EQ(mReader.getMessageSize(), -1);
    EXPECT_STREQ(mReader.getMessageName(), "");
    EXPECT_DEATH(
        {
            recordToStderr();
            std::uint32_t v;
            mReader.getU32(n("Pair"), n("N"), v);
        },
        "No message waiting for decode 2!");
}

TEST_F(ReaderTest, CodeErrorsOfTheHandlerStayFatal)
{
    EXPECT_TRUE(receive(lowPacket(13, {1, 0, 0, 0, 2, 0, 0, 0})));
    struct Case
    {
        const char* label;
        std::function<void()> act;
        const char* error;
    };
    const Case cases[] = {
        {"block not in the template",
         [&] {
             std::uint32_t v;
             mReader.getU32(n("Nope"), n("N"), v);
         },
         "Block Nope #0 not in message Pairs"},
        {"variable not in the template",
         [&] {
             std::uint32_t v;
             mReader.getU32(n("Pair"), n("Nope"), v);
         },
         "Variable Nope not in message Pairs block Pair"},
        {"getter of another size",
         [&] {
             std::uint16_t v;
             mReader.getU16(n("Pair"), n("N"), v);
         },
         "Msg Pairs variable N is size 4 but copying into buffer of size 2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_DEATH(
            {
                recordToStderr();
                c.act();
            },
            c.error);
    }
}

TEST_F(ReaderTest, DecodingAddsToTheTemplatesDecodeStatistics)
{
    XeMessageTemplate* high = mParsed.find("High4");
    const Bytes packet = {0, 0, 0, 0, 0, 0, 0x04, 0x2A};
    for (std::uint32_t reads = 1; reads <= 2; ++reads)
    {
        ASSERT_TRUE(receive(packet));
        EXPECT_EQ(high->mTotalDecoded, reads);
    }
    EXPECT_GE(high->mTotalDecodeTime, high->mMaxDecodeTimePerMsg);
    EXPECT_GE(high->mMaxDecodeTimePerMsg, 0.f);
    EXPECT_FLOAT_EQ(high->mDecodeTimeThisFrame, high->mTotalDecodeTime) << "the period is the message system's to end";

    // A refused packet is not decoded.
    EXPECT_FALSE(receive({0, 0, 0, 0, 0, 0, 0x77, 0x2A}));
    EXPECT_EQ(high->mTotalDecoded, 2u);
    EXPECT_EQ(mParsed.find("Medium4")->mTotalDecoded, 0u);
}
