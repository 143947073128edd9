#include "xecontrol.h"

#include "xecolor3.h"
#include "xecolor4.h"
#include "xefile.h"
#include "xerect.h"
#include "xesdserialize.h"
#include "xevector3.h"
#include "xevector3d.h"

#include "xelogcapture.h"
#include "../../xefilesystem/tests/testdir.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string notation(const XeSD& sd)
{
    std::ostringstream out;
    out << sd;
    return out.str();
}

TEST(ControlGroup, RegistersByName)
{
    XeControlGroup group("RegistryTest");
    EXPECT_EQ(XeControlGroup::getInstance("RegistryTest").get(), &group);
    EXPECT_FALSE(group.isProfiling());
    {
        XeControlGroup other("RegistryOther");
        EXPECT_EQ(XeControlGroup::getInstance("RegistryOther").get(), &other);
    }
    EXPECT_EQ(XeControlGroup::getInstance("RegistryOther"), nullptr);
}

TEST(ControlGroup, TypedValuesRoundTrip)
{
    XeControlGroup group("RoundTrip");
    group.declareBool("B", false, "b");
    group.declareS32("S", -3, "s");
    group.declareU32("U", 0xfffffff0u, "u");
    group.declareF32("F", 0.5f, "f");
    group.declareXeSD("X", XeSD(), "x");
    group.declareRect("R", XeRect(0, 600, 800, 0), "r");
    group.declareControl("T", TYPE_STRING, XeSD("t"), "t", SANITY_TYPE_NONE, XeSD(), "",
                         XeControlVariable::PERSIST_ALWAYS);
    group.declareControl("V", TYPE_VEC3, XeVector3().getValue(), "v", SANITY_TYPE_NONE, XeSD(), "",
                         XeControlVariable::PERSIST_ALWAYS);
    group.declareControl("D", TYPE_VEC3D, XeVector3d().getValue(), "d", SANITY_TYPE_NONE, XeSD(), "",
                         XeControlVariable::PERSIST_ALWAYS);

    EXPECT_EQ(group.getU32("U"), 0xfffffff0u);
    EXPECT_EQ(group.getControl("U")->getValue().toInteger(), -16); // same bits
    EXPECT_EQ(group.getS32("S"), -3);
    EXPECT_EQ(group.getRect("R"), XeRect(0, 600, 800, 0));
    EXPECT_EQ(notation(group.getControl("R")->getDefault()), "[i0,i600,i800,i0]");

    ScopedLogCapture log;
    group.setBool("B", true);
    group.setS32("S", 7);
    group.setU32("U", 4000000000u);
    group.setF32("F", 1.25f);
    group.setString("T", "text");
    group.setXeSD("X", XeSD("[i1,i2]")); // stored in its parsed form
    group.setVector3("V", XeVector3(1.f, 2.f, 3.f));
    group.setVector3d("D", XeVector3d(4.0, 5.0, 6.0));
    group.setRect("R", XeRect(-10, 2147483647, 30, -2147483647 - 1));
    EXPECT_EQ(log.size(), 0u);

    EXPECT_TRUE(group.getBool("B"));
    EXPECT_EQ(group.getS32("S"), 7);
    EXPECT_EQ(group.getU32("U"), 4000000000u);
    EXPECT_EQ(group.getF32("F"), 1.25f);
    EXPECT_EQ(group.getString("T"), "text");
    EXPECT_EQ(notation(group.getXeSD("X")), "[i1,i2]");
    EXPECT_EQ(group.getVector3("V"), XeVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(group.getVector3d("D").y, 5.0);
    EXPECT_EQ(group.getRect("R"), XeRect(-10, 2147483647, 30, -2147483647 - 1));
    EXPECT_EQ(notation(group.getControl("R")->getValue()), "[i-10,i2147483647,i30,i-2147483648]");
    EXPECT_FALSE(group.getControl("S")->isDefault());
    EXPECT_EQ(group.getControl("S")->getValueLayerCount(), 2u); // saved
}

TEST(ControlGroup, MissingNamesAndWrongTypes)
{
    XeControlGroup group("Missing");
    group.declareS32("Count", 4, "count");
    group.declareControl("Col3", TYPE_COL3, XeColor3(0.5f, 0.5f, 0.5f).getValue(), "c", SANITY_TYPE_NONE, XeSD(),
                         "", XeControlVariable::PERSIST_ALWAYS);

    ScopedLogCapture log;
    EXPECT_EQ(group.getF32("Nope"), 0.f);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Control Nope not found."), 1u);

    // Not found gives the types' defaults: black, opaque black.
    const XeColor4 c4 = group.getColor4("Nope");
    EXPECT_EQ(c4.r + c4.g + c4.b, 0.f);
    EXPECT_EQ(c4.a, 1.f);
    EXPECT_EQ(group.getColor3("Nope").r, 0.f);
    EXPECT_TRUE(group.getXeSD("Nope").isUndefined());
    EXPECT_EQ(group.getRect("Nope"), XeRect());
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Control Nope not found."), 5u);

    // A wrong type is the conversion's business: its warning, its fallback.
    EXPECT_EQ(group.getF32("Count"), 0.f);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid F32 value for Count: S32 i4"), 1u);
    const XeColor4 white = group.getColor4("Col3");
    EXPECT_EQ(white.r + white.g + white.b + white.a, 4.f);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Control Col3 not a color"), 1u);

    // Writes to a missing name or of the wrong type change nothing.
    XeControlVariablePtr count = group.getControl("Count");
    bool committed = false;
    count->getCommitSignal()->connect([&](XeControlVariable*, const XeSD&, const XeSD&) { committed = true; });
    group.setBool("Count", true);
    group.setF32("Count", 2.f);
    group.setRect("Count", XeRect(1, 2, 3, 4));
    group.setS32("Nope", 1);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid control Count"), 3u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid control Nope"), 1u);
    EXPECT_EQ(group.getS32("Count"), 4);
    EXPECT_FALSE(committed);
    EXPECT_FALSE(group.controlExists("Nope"));
}

TEST(ControlGroup, RedeclaringKeepsALoadedValue)
{
    XeControlGroup group("Redeclare");
    // As a settings file loads a value before the code declares it.
    XeControlVariable* loaded = group.declareU32("Loaded", 10, "loaded");
    loaded->setValue(XeSD(42));

    ScopedLogCapture log;
    XeControlVariable* again = group.declareU32("Loaded", 20, "other comment", XeControlVariable::PERSIST_NON_DEFAULT);
    EXPECT_EQ(again, loaded);
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(loaded->getDefault().toInteger(), 20);
    EXPECT_EQ(group.getU32("Loaded"), 42u);
    EXPECT_EQ(loaded->getSaveValue().toInteger(), 42);
    EXPECT_EQ(loaded->getComment(), "loaded");

    // A setting holding only its default keeps that value as its saved one.
    XeControlVariable* plain = group.declareS32("Plain", 1, "plain");
    group.declareS32("Plain", 2, "plain");
    EXPECT_EQ(plain->getDefault().toInteger(), 2);
    EXPECT_EQ(plain->getValueLayerCount(), 2u);
    EXPECT_EQ(group.getS32("Plain"), 1);
    EXPECT_EQ(log.size(), 0u);

    // Persist 0 or another type: refused with a warning.
    EXPECT_EQ(group.declareU32("Loaded", 30, "x", XeControlVariable::PERSIST_NEVER), loaded);
    EXPECT_EQ(group.declareF32("Loaded", 30.f, "x"), loaded);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Control named Loaded already exists, ignoring new declaration."), 2u);
    EXPECT_EQ(loaded->getDefault().toInteger(), 20);
    EXPECT_TRUE(loaded->isType(TYPE_U32));
}

TEST(ControlGroup, ValuesToXeSDAndResets)
{
    XeControlGroup group("Values");
    group.declareS32("A", 1, "a");
    group.declareBool("B", false, "b");
    group.declareControl("S", TYPE_STRING, XeSD("s"), "s", SANITY_TYPE_NONE, XeSD(), "",
                         XeControlVariable::PERSIST_ALWAYS);

    const XeSD unchanged = group.valuesToXeSD(true);
    EXPECT_TRUE(unchanged.isArray());
    EXPECT_EQ(unchanged.size(), 0u);
    EXPECT_EQ(notation(group.valuesToXeSD(false)), "{'A':i1,'B':0}");

    group.setS32("A", 5);
    group.setString("S", "changed");
    EXPECT_EQ(notation(group.valuesToXeSD(true)), "{'A':i5}");

    group.resetToDefaults();
    EXPECT_EQ(group.getS32("A"), 1);
    EXPECT_EQ(group.getString("S"), "s");
    EXPECT_TRUE(group.getControl("S")->isDefault());
}

TEST(ControlGroup, ApplyToAllVisitsInByteOrder)
{
    XeControlGroup group("Apply");
    for (const char* name : {"abc", "b", "Abc", "_x", "ab"})
    {
        group.declareS32(name, 0, "n");
    }
    struct Collect : XeControlGroup::ApplyFunctor
    {
        void apply(const std::string& name, XeControlVariable* control) override
        {
            names.push_back(name);
            EXPECT_EQ(control->getName(), name);
        }
        std::vector<std::string> names;
    } collect;
    group.applyToAll(&collect);
    EXPECT_EQ(collect.names, (std::vector<std::string>{"Abc", "_x", "ab", "abc", "b"}));
}

TEST(ControlGroup, CleanupReleasesVariablesStillHeldElsewhere)
{
    XeControlVariablePtr kept;
    {
        XeControlGroup group("Cleanup");
        group.declareS32("Kept", 3, "k");
        kept = group.getControl("Kept");
        group.cleanup();
        EXPECT_FALSE(group.controlExists("Kept"));
        group.cleanup(); // again: harmless
    }
    EXPECT_EQ(kept->getValue().toInteger(), 3);
}

// Profiling ------------------------------------------------------------------

double gProfileNow = 0.0;
double profileClock()
{
    return gProfileNow;
}

class ControlProfile : public TestDirFixture
{
protected:
    void SetUp() override
    {
        TestDirFixture::SetUp();
        ::setenv("Xe_SETTINGS_PROFILE", "", 1);
        XeControlGroup::setProfileClock(&profileClock);
        // Every profile test starts its counting at the same time, so the
        // process-wide start time is the same whichever test ran first.
        gProfileNow = 1000.0;
    }
    void TearDown() override
    {
        ::unsetenv("Xe_SETTINGS_PROFILE");
        XeControlGroup::setProfileClock(nullptr);
        TestDirFixture::TearDown();
    }

    std::string profilePath() const { return mRoot + "/user/App/logs/settings_profile.log"; }
};

TEST_F(ControlProfile, ListsSettingsReadTwiceASecondOrMore)
{
    makeDir("user/App/logs");
    XeControlGroup group("Profiled");
    ASSERT_TRUE(group.isProfiling());
    group.declareS32("Often", 1, "o");   // one counted look-up
    group.declareS32("Seldom", 1, "s");  // one counted look-up
    for (int i = 0; i < 24; ++i)
    {
        group.getS32("Often");
    }
    for (int i = 0; i < 18; ++i)
    {
        group.getS32("Seldom");
    }
    EXPECT_TRUE(group.controlExists("Often")); // not counted

    gProfileNow = 1010.7;
    group.cleanup();
    EXPECT_EQ(XeFile::getContents(profilePath()),
              "Runtime (seconds): 10\n\n No. accesses   Avg. accesses/sec  Name\n"
              "           25              2       Often\n");
    EXPECT_FALSE(group.controlExists("Often"));

    // The counts went with the profile: a second clean-up writes nothing new.
    std::filesystem::remove(profilePath());
    group.cleanup();
    EXPECT_FALSE(std::filesystem::exists(profilePath()));
}

TEST_F(ControlProfile, ShortRunWritesOnlyTheHeaderAndAMissingLogDirWarns)
{
    makeDir("user/App/logs");
    {
        XeControlGroup group("ShortRun");
        group.declareS32("X", 1, "x");
        for (int i = 0; i < 50; ++i)
        {
            group.getS32("X");
        }
        gProfileNow = 1000.5;
    }
    EXPECT_EQ(XeFile::getContents(profilePath()),
              "Runtime (seconds): 0\n\n No. accesses   Avg. accesses/sec  Name\n");

    std::filesystem::remove_all(mRoot + "/user/App/logs");
    XeControlGroup group("NoLogDir");
    group.declareS32("Y", 1, "y");
    ScopedLogCapture log;
    group.cleanup();
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Error opening settings_profile.log"), 1u);
    EXPECT_FALSE(group.controlExists("Y"));
}
} // namespace
