#include "xecontrol.h"

#include "xecolor4.h"
#include "xesdxmlformatter.h"
#include "xevector3.h"
#include "xevector3d.h"

#include "../../xecommon/tests/recordcapture.h"
#include "../../xefilesystem/tests/testdir.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
class CachedControlTest : public TestDirFixture
{
protected:
    XeControlGroup mGroup{"CacheTest"};
};

TEST_F(CachedControlTest, HandlesOfOneNameAndTypeShareOneCache)
{
    EXPECT_EQ(XeControlCache<int32_t>::instanceCount(), 0u);
    XeCachedControl<int32_t> first(mGroup, "Shared", 5, "first");
    XeCachedControl<int32_t> second(mGroup, "Shared", 9, "second"); // default and comment ignored
    EXPECT_EQ(XeControlCache<int32_t>::instanceCount(), 1u);
    EXPECT_EQ(first(), 5);
    EXPECT_EQ(second(), 5);
    EXPECT_EQ(&first.get(), &second.get());
    EXPECT_EQ(mGroup.getControl("Shared")->getComment(), "first");

    // A handle of another type has a cache of its own.
    XeCachedControl<float> other(mGroup, "Shared", 1.f);
    EXPECT_EQ(XeControlCache<float>::instanceCount(), 1u);

    mGroup.setS32("Shared", 6);
    EXPECT_EQ(first(), 6);
    EXPECT_EQ(second(), 6);
    const int32_t read = first;
    EXPECT_EQ(read, 6);
}

TEST_F(CachedControlTest, HandlesFollowChangesBeforeOrdinaryListeners)
{
    XeCachedControl<int32_t> handle(mGroup, "Level", 1);
    std::vector<int32_t> seen;
    // Connected without a group, and before the second handle's cache: it
    // still sees the new value.
    mGroup.getControl("Level")->getCommitSignal()->connect([&](XeControlVariable*, const XeSD&, const XeSD&)
                                                           { seen.push_back(handle()); });
    XeCachedControl<int32_t> later(mGroup, "Level", 1);

    mGroup.setS32("Level", 2);
    mGroup.getControl("Level")->setValue(XeSD(3), false);
    mGroup.getControl("Level")->resetToDefault(true);
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(later(), 1);
}

TEST_F(CachedControlTest, TypesReadTheirSettings)
{
    mGroup.declareControl("Tint", TYPE_COL4, XeColor4(0.5f, 0.25f, 0.f, 1.f).getValue(), "c",
                          SANITY_TYPE_NONE, XeSD(), "", XeControlVariable::PERSIST_NON_DEFAULT);
    mGroup.declareXeSD("Data", XeSD("x"), "c");

    XeCachedControl<bool> flag(mGroup, "Flag", true);
    XeCachedControl<uint32_t> count(mGroup, "Count", 4000000000u);
    XeCachedControl<std::string> text(mGroup, "Text", std::string("hello"));
    XeCachedControl<XeVector3> where(mGroup, "Where", XeVector3(1, 2, 3));
    XeCachedControl<XeVector3d> far(mGroup, "Far", XeVector3d(1e10, 2, 3));
    XeCachedControl<XeColor4> tint(mGroup, "Tint");
    XeCachedControl<XeSD> data(mGroup, "Data");

    EXPECT_TRUE(flag());
    EXPECT_EQ(count(), 4000000000u);
    EXPECT_EQ(mGroup.getControl("Count")->getValue().toInteger(), -294967296); // same bits
    EXPECT_EQ(text(), "hello");
    EXPECT_EQ(where(), XeVector3(1, 2, 3));
    EXPECT_EQ(far().x, 1e10);
    EXPECT_EQ(tint().g, 0.25f);
    EXPECT_EQ(data().toString(), "x");

    const eValueType declared[] = {TYPE_BOOLEAN, TYPE_U32, TYPE_STRING, TYPE_VEC3, TYPE_VEC3D};
    const char* names[] = {"Flag", "Count", "Text", "Where", "Far"};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(mGroup.getControl(names[i])->type(), declared[i]) << names[i];
    }

    mGroup.setBool("Flag", false);
    mGroup.setString("Text", "bye");
    mGroup.setVector3("Where", XeVector3(4, 5, 6));
    mGroup.setVector3d("Far", XeVector3d(7, 8, 9));
    mGroup.setXeSD("Data", XeSD(12));
    mGroup.getControl("Tint")->setValue(XeColor4(1, 1, 1, 0).getValue());
    EXPECT_FALSE(flag());
    EXPECT_EQ(text(), "bye");
    EXPECT_EQ(where(), XeVector3(4, 5, 6));
    EXPECT_EQ(far().z, 9.0);
    EXPECT_EQ(data().toInteger(), 12);
    EXPECT_EQ(tint().a, 0.f);
}

TEST_F(CachedControlTest, AnExistingSettingKeepsItsValueAndDefinition)
{
    mGroup.declareS32("Known", 7, "from a file");
    XeCachedControl<int32_t> handle(mGroup, "Known", 1, "from code");
    EXPECT_EQ(handle(), 7);
    EXPECT_EQ(mGroup.getControl("Known")->getComment(), "from a file");
    EXPECT_EQ(mGroup.getControl("Known")->getPersist(), XeControlVariable::PERSIST_NON_DEFAULT);
}

TEST_F(CachedControlTest, SettingsDeclaredByHandlesAreNeverSavedNorLoaded)
{
    XeCachedControl<int32_t> handle(mGroup, "CodeOnly", 1);
    mGroup.declareS32("Persisted", 1, "c");
    mGroup.setS32("CodeOnly", 2);
    mGroup.setS32("Persisted", 2);
    EXPECT_EQ(mGroup.getControl("CodeOnly")->getPersist(), XeControlVariable::PERSIST_NEVER);

    const std::string file = path("settings.xml");
    EXPECT_EQ(mGroup.saveToFile(file, false), 1u);

    // A user file naming the setting does not change it.
    XeSD entries = XeSD::newMap();
    for (const char* name : {"CodeOnly", "Persisted"})
    {
        XeSD entry = XeSD::newMap();
        entry["Type"] = XeSD("S32");
        entry["Comment"] = XeSD("c");
        entry["Value"] = XeSD(5);
        entries[name] = entry;
    }
    std::ostringstream out;
    XeSDXMLFormatter().format(entries, out, XeSDFormatter::FORMAT_PRETTY);
    makeFile("user.xml", out.str());
    EXPECT_EQ(mGroup.loadFromFile(path("user.xml"), false, true), 2u);
    EXPECT_EQ(handle(), 2);
    EXPECT_EQ(mGroup.getS32("Persisted"), 5);
}

TEST_F(CachedControlTest, AHandleOfAnotherTypeHoldsTheFallback)
{
    mGroup.declareS32("Signed", -3, "c");
    XeCachedControl<int32_t> right(mGroup, "Signed");
    ScopedLogCapture log;
    XeCachedControl<uint32_t> wrong(mGroup, "Signed", 8u);
    EXPECT_EQ(right(), -3);
    EXPECT_EQ(wrong(), 0u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid U32 value for Signed"), 1u);

    mGroup.setS32("Signed", 4);
    EXPECT_EQ(right(), 4);
    EXPECT_EQ(wrong(), 0u);
    // Warnings on commit carry no setting name.
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid U32 value for : S32"), 1u);
    EXPECT_EQ(mGroup.getControl("Signed")->type(), TYPE_S32);
}

TEST_F(CachedControlTest, TheLastHandleTakesTheCacheWithIt)
{
    {
        XeCachedControl<int32_t> handle(mGroup, "Transient", 1);
        XeCachedControl<int32_t> copy = handle;
        mGroup.setS32("Transient", 2);
        EXPECT_EQ(copy(), 2);
    }
    EXPECT_EQ(XeControlCache<int32_t>::instanceCount(), 0u);
    EXPECT_EQ(mGroup.getControl("Transient")->getCommitSignal()->num_slots(), 0u);

    // A new cache: the setting exists, so nothing is declared again.
    XeCachedControl<int32_t> again(mGroup, "Transient", 9);
    EXPECT_EQ(XeControlCache<int32_t>::instanceCount(), 1u);
    EXPECT_EQ(again(), 2);

    // Without the setting the new cache declares it afresh.
    mGroup.cleanup();
    XeCachedControl<int32_t> fresh(mGroup, "Other", 3);
    EXPECT_EQ(fresh(), 3);
}

TEST_F(CachedControlTest, HandlesOutliveTheirSetting)
{
    auto group = std::make_unique<XeControlGroup>("Shortlived");
    XeCachedControl<std::string> handle(*group, "Name", std::string("kept"));
    group->setString("Name", "last");
    group.reset();
    EXPECT_EQ(handle(), "last");
}

TEST_F(CachedControlTest, ANameOnlyHandleNeedsAnExistingSetting)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeCachedControl<XeColor4> handle(mGroup, "NoSuchColor");
        },
        "Control named NoSuchColor not found.");
}
} // namespace
