#include "xecontrol.h"

#include "xecolor3.h"
#include "xecolor4.h"
#include "xerect.h"
#include "xesdserialize.h"
#include "xevector3.h"
#include "xevector3d.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// Records the signals of one variable, in firing order.
class SignalLog
{
public:
    explicit SignalLog(XeControlVariable& var)
    {
        mConnections.push_back(var.getCommitSignal()->connect(
            [this](XeControlVariable*, const XeSD& now, const XeSD& before) {
                mEvents.push_back("commit " + notation(now) + " from " + notation(before));
            }));
        mConnections.push_back(var.getSanitySignal()->connect(
            [this](XeControlVariable*, const XeSD& sane) {
                mEvents.push_back(std::string("sanity ") + (sane.toBoolean() ? "true" : "false"));
            }));
    }
    ~SignalLog()
    {
        for (auto& c : mConnections)
        {
            c.disconnect();
        }
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(mEvents);
        return out;
    }

private:
    std::vector<std::string> mEvents;
    std::vector<boost::signals2::connection> mConnections;
};

std::vector<std::string> stack(const XeControlVariable& var)
{
    std::vector<std::string> layers;
    layers.push_back(notation(var.getDefault()));
    if (var.getValueLayerCount() >= 2)
    {
        layers.push_back(notation(var.getSaveValue()));
    }
    if (var.getValueLayerCount() == 3)
    {
        layers.push_back(notation(var.getValue()));
    }
    return layers;
}

using Strings = std::vector<std::string>;

XePointer<XeControlVariable> makeS32(int32_t def)
{
    return new XeControlVariable("Num", TYPE_S32, XeSD(def), "a number");
}

TEST(ControlValueStack, SavedSetToDefaultCollapsesToTheDefault)
{
    auto var = makeS32(1);
    var->setValue(XeSD(2));
    var->setValue(XeSD(3), false);
    EXPECT_EQ(stack(*var), (Strings{"i1", "i2", "i3"}));

    SignalLog log(*var);
    var->setValue(XeSD(1));
    EXPECT_EQ(stack(*var), (Strings{"i1"}));
    EXPECT_TRUE(var->isDefault());
    EXPECT_EQ(log.take(), (Strings{"commit i1 from i3", "sanity true"}));
}

TEST(ControlValueStack, UnsavedSetOnADefaultBuildsThreeLayers)
{
    auto var = makeS32(1);
    SignalLog log(*var);
    var->setValue(XeSD(5), false);
    EXPECT_EQ(stack(*var), (Strings{"i1", "i1", "i5"}));
    EXPECT_FALSE(var->isDefault());
    EXPECT_TRUE(var->isSaveValueDefault());
    EXPECT_EQ(var->getSaveValue().toInteger(), 1);
    EXPECT_EQ(log.take(), (Strings{"commit i5 from i1", "sanity true"}));

    // Equal to the current value: nothing changes, nothing fires.
    var->setValue(XeSD(5), false);
    EXPECT_EQ(stack(*var), (Strings{"i1", "i1", "i5"}));
    EXPECT_TRUE(log.take().empty());

    // Another unsaved value replaces the top layer.
    var->setValue(XeSD(6), false);
    EXPECT_EQ(stack(*var), (Strings{"i1", "i1", "i6"}));

    // Saving the current value moves it down, without a signal.
    log.take();
    var->setValue(XeSD(6));
    EXPECT_EQ(stack(*var), (Strings{"i1", "i6"}));
    EXPECT_TRUE(log.take().empty());
}

TEST(ControlValueStack, DefaultReplacementAndReset)
{
    auto var = makeS32(1);
    var->setValue(XeSD(4), false);
    SignalLog log(*var);

    // The unsaved change goes with the old default; sanity fires first.
    var->setDefaultValue(XeSD(7));
    EXPECT_EQ(stack(*var), (Strings{"i7"}));
    EXPECT_EQ(log.take(), (Strings{"sanity true", "commit i7 from i4"}));

    var->setDefaultValue(XeSD(7));
    EXPECT_TRUE(log.take().empty());

    var->resetToDefault();
    EXPECT_TRUE(log.take().empty());
    var->resetToDefault(true);
    EXPECT_EQ(log.take(), (Strings{"commit i7 from i7"}));

    var->setValue(XeSD(9));
    log.take();
    var->resetToDefault(true);
    EXPECT_EQ(stack(*var), (Strings{"i7"}));
    EXPECT_EQ(log.take(), (Strings{"commit i7 from i9"})); // no sanity signal
}

TEST(ControlValueStack, ValidatorsAllRunAndAnyRefusalStopsTheSet)
{
    auto var = makeS32(1);
    SignalLog log(*var);
    std::vector<std::string> seen;
    var->getValidateSignal()->connect([&](XeControlVariable*, const XeSD& v) {
        seen.push_back("first " + notation(v));
        return v.toInteger() != 13;
    });
    var->getValidateSignal()->connect([&](XeControlVariable*, const XeSD& v) {
        seen.push_back("second " + notation(v));
        return true;
    });

    var->setValue(XeSD(13));
    EXPECT_EQ(seen, (Strings{"first i13", "second i13"}));
    EXPECT_EQ(stack(*var), (Strings{"i1"}));
    EXPECT_TRUE(log.take().empty());

    // The validators see the value exactly as passed in.
    seen.clear();
    var->setValue(XeSD("12"));
    EXPECT_EQ(seen, (Strings{"first '12'", "second '12'"}));
    EXPECT_EQ(var->getValue().toInteger(), 12);
}

TEST(ControlValueStack, XeSDSettingAlwaysCommits)
{
    XePointer<XeControlVariable> var = new XeControlVariable("Blob", TYPE_XESD, XeSD(1), "blob");
    SignalLog log(*var);
    var->setValue(XeSD(1));
    EXPECT_EQ(log.take(), (Strings{"commit i1 from i1", "sanity true"}));
    EXPECT_FALSE(var->isDefault()); // never equal to its default
    EXPECT_FALSE(var->isSaveValueDefault());
}

TEST(ControlStorableForm, TextBecomesTheTypesValue)
{
    struct
    {
        eValueType type;
        XeSD input;
        std::string stored;
    } cases[] = {
        {TYPE_BOOLEAN, XeSD(" True "), "1"},
        {TYPE_BOOLEAN, XeSD("t"), "1"},
        {TYPE_BOOLEAN, XeSD("0"), "0"},
        {TYPE_BOOLEAN, XeSD("yes"), "0"},
        {TYPE_BOOLEAN, XeSD(1), "i1"}, // not text: kept as is
        {TYPE_XESD, XeSD("[i1,i2]"), "[i1,i2]"},
        {TYPE_XESD, XeSD("{'a':r1.5}"), "{'a':r1.5}"},
        {TYPE_XESD, XeSD("[i1,"), "'[i1,'"},
        {TYPE_S32, XeSD("12"), "'12'"}, // converted only when read
        {TYPE_STRING, XeSD("[i1]"), "'[i1]'"},
    };
    for (const auto& c : cases)
    {
        XePointer<XeControlVariable> var = new XeControlVariable("V", c.type, XeSD(), "v");
        EXPECT_EQ(notation(var->makeStorableValue(c.input)), c.stored) << XeControlGroup::typeToName(c.type) << " "
                                                       << notation(c.input);
    }

    // A set stores the storable form.
    XePointer<XeControlVariable> flag = new XeControlVariable("Flag", TYPE_BOOLEAN, XeSD(false), "f");
    flag->setValue(XeSD(" True "));
    EXPECT_TRUE(flag->getValue().isBoolean());
    EXPECT_TRUE(flag->getValue().toBoolean());
}

TEST(ControlEquality, ComparesAsTheVariablesType)
{
    XeSD v3a;
    v3a.pushBack(XeSD(1.0));
    v3a.pushBack(XeSD(2.0));
    XeSD v3b = XeSD::newArray();
    v3b.pushBack(XeSD(1));
    v3b.pushBack(XeSD(2));
    v3b.pushBack(XeSD(0.0)); // a missing element reads as 0
    XeSD nearly = XeSD::newArray();
    nearly.pushBack(XeSD(1.0 + 1e-12));
    nearly.pushBack(XeSD(2.0));

    struct
    {
        eValueType type;
        XeSD a;
        XeSD b;
        bool equal;
    } cases[] = {
        {TYPE_S32, XeSD(3), XeSD("3"), true},
        {TYPE_U32, XeSD(-1), XeSD(-1), true},
        {TYPE_F32, XeSD(0.5), XeSD("0.5"), true},
        {TYPE_BOOLEAN, XeSD(true), XeSD(1), true},
        {TYPE_STRING, XeSD("a"), XeSD("b"), false},
        {TYPE_VEC3, v3a, v3b, true},
        {TYPE_VEC3D, v3a, nearly, false},
        {TYPE_COL4, v3a, nearly, true}, // floats
        {TYPE_RECT, v3a, v3b, true},
        {TYPE_XESD, XeSD(1), XeSD(1), false},
    };
    for (const auto& c : cases)
    {
        XePointer<XeControlVariable> var = new XeControlVariable("V", c.type, XeSD(), "v");
        EXPECT_EQ(var->valuesEqual(c.a, c.b), c.equal) << XeControlGroup::typeToName(c.type);
    }
}

TEST(ControlSanity, KindsCompareTheSavedValue)
{
    XeSD one_five = XeSD::newArray();
    one_five.pushBack(XeSD(1));
    one_five.pushBack(XeSD(5));
    struct
    {
        eSanityCheckType kind;
        XeSD sanity;
        XeSD saved; // undefined: no saved layer
        bool sane;
    } cases[] = {
        {SANITY_TYPE_BETWEEN, one_five, XeSD(1.0), true},
        {SANITY_TYPE_BETWEEN, one_five, XeSD(5.0), true},
        {SANITY_TYPE_BETWEEN, one_five, XeSD(5.5), false},
        {SANITY_TYPE_BETWEEN, one_five, XeSD(0.0), true}, // reads as false
        {SANITY_TYPE_BETWEEN, one_five, XeSD(), true},
        {SANITY_TYPE_NOT_BETWEEN, one_five, XeSD(3.0), false},
        {SANITY_TYPE_NOT_BETWEEN, one_five, XeSD(5.0), true},
        {SANITY_TYPE_EQUALS, one_five, XeSD(1.0), true},
        {SANITY_TYPE_NOT_EQUALS, one_five, XeSD(1.0), false},
        {SANITY_TYPE_LESS_THAN, one_five, XeSD(0.5), true},
        {SANITY_TYPE_GREATER_THAN_EQUALS, one_five, XeSD(0.5), false},
        {SANITY_TYPE_LESS_THAN_EQUALS, one_five, XeSD(1.0), true},
        {SANITY_TYPE_GREATER_THAN, one_five, XeSD(1.0), false},
        // A single number is not an array: both sanity values stay
        // undefined and compare as 0.
        {SANITY_TYPE_LESS_THAN, XeSD(5), XeSD(3.0), false},
        {SANITY_TYPE_LESS_THAN, XeSD(5), XeSD(-3.0), true},
        {static_cast<eSanityCheckType>(9), one_five, XeSD(2.0), false},
        {static_cast<eSanityCheckType>(-1), one_five, XeSD(99.0), true},
    };
    for (const auto& c : cases)
    {
        XePointer<XeControlVariable> var =
            new XeControlVariable("V", TYPE_F32, XeSD(0.0), "v", c.kind, c.sanity, "why");
        if (c.saved.isDefined())
        {
            var->setValue(c.saved);
        }
        EXPECT_EQ(var->isSane(), c.sane) << "kind " << c.kind << " saved " << notation(c.saved);
    }
}

TEST(ControlSanity, SanitySignalCarriesTheResult)
{
    XeSD limits = XeSD::newArray();
    limits.pushBack(XeSD(1));
    limits.pushBack(XeSD(5));
    XePointer<XeControlVariable> var =
        new XeControlVariable("V", TYPE_S32, XeSD(2), "v", SANITY_TYPE_BETWEEN, limits, "why");
    SignalLog log(*var);
    var->setValue(XeSD(9));
    EXPECT_EQ(log.take(), (Strings{"commit i9 from i2", "sanity false"}));
    EXPECT_EQ(var->getSanityComment(), "why");
}

TEST(ControlConstruction, FieldsAndTheMissingCommentWarning)
{
    ScopedLogCapture log;
    XePointer<XeControlVariable> quiet =
        new XeControlVariable("Quiet", TYPE_S32, XeSD(1), "", SANITY_TYPE_NONE, XeSD(), "",
                              XeControlVariable::PERSIST_NEVER, false, true);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN), 0u);
    EXPECT_FALSE(quiet->canBackup());
    EXPECT_TRUE(quiet->isHiddenFromSettingsEditor());
    EXPECT_EQ(quiet->getSanityValues().size(), 2u);

    XePointer<XeControlVariable> loud = new XeControlVariable("Loud", TYPE_S32, XeSD(1), "");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                        "Must supply a comment for control Loud. Please perform a clean installation!"),
              1u);
    EXPECT_EQ(loud->getValue().toInteger(), 1);
}

TEST(ControlConversion, TypedReadsCheckTheType)
{
    XeSD vec = XeSD::newArray();
    for (double d : {1.0, 2.0, 3.0})
    {
        vec.pushBack(XeSD(d));
    }

    ScopedLogCapture log;
    EXPECT_EQ(convert_from_xesd<int32_t>(XeSD("7"), TYPE_S32, "N"), 7);
    EXPECT_EQ(convert_from_xesd<uint32_t>(XeSD(-1), TYPE_U32, "N"), 0xffffffffu);
    EXPECT_FLOAT_EQ(convert_from_xesd<float>(XeSD(0.25), TYPE_F32, "N"), 0.25f);
    EXPECT_TRUE(convert_from_xesd<bool>(XeSD(1), TYPE_BOOLEAN, "N"));
    EXPECT_EQ(convert_from_xesd<std::string>(XeSD(12), TYPE_STRING, "N"), "12");
    EXPECT_EQ(convert_from_xesd<XeVector3>(vec, TYPE_VEC3, "N"), XeVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(convert_from_xesd<XeVector3d>(vec, TYPE_VEC3D, "N").z, 3.0);
    EXPECT_EQ(convert_from_xesd<XeColor3>(vec, TYPE_COL3, "N").b, 3.f);
    // Three elements read as a Color4: alpha 0.
    EXPECT_EQ(convert_from_xesd<XeColor4>(vec, TYPE_COL4, "N").a, 0.f);
    EXPECT_EQ(convert_from_xesd<XeSD>(vec, TYPE_S32, "N").size(), 3u);
    // Rect edges are integers: reals truncate, a missing edge reads as 0.
    EXPECT_EQ(convert_from_xesd<XeRect>(vec, TYPE_RECT, "N"), XeRect(1, 2, 3, 0));
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "ControlErrors"), 0u);

    EXPECT_EQ(convert_from_xesd<int32_t>(XeSD(5), TYPE_U32, "N"), 0);
    EXPECT_EQ(convert_from_xesd<float>(XeSD(5), TYPE_S32, "Speed"), 0.f);
    EXPECT_EQ(convert_from_xesd<std::string>(XeSD(5), TYPE_S32, "N"), "");
    EXPECT_EQ(convert_from_xesd<XeVector3d>(vec, TYPE_VEC3, "N").x, 0.0);
    const XeColor3 white3 = convert_from_xesd<XeColor3>(vec, TYPE_COL4, "N");
    EXPECT_EQ(white3.r + white3.g + white3.b, 3.f);
    EXPECT_EQ(convert_from_xesd<XeRect>(vec, TYPE_VEC3, "Box"), XeRect());
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid F32 value for Speed: S32 i5"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid S32 value for N: U32 i5"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid XeColor3 value for N: Color4 [r1"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid rect value for Box: Vector3 [r1"), 1u);
}

TEST(ControlConversion, Color4ChecksTypeAndRange)
{
    ScopedLogCapture log;
    const XeColor4 not_color = convert_from_xesd<XeColor4>(XeSD(), TYPE_COL3, "Tint");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Control Tint not a color"), 1u);
    EXPECT_EQ(not_color.r + not_color.g + not_color.b + not_color.a, 4.f);

    XeSD bright = XeSD::newArray();
    for (double d : {1.5, -1.0, 0.5, 1.0})
    {
        bright.pushBack(XeSD(d));
    }
    const XeColor4 kept = convert_from_xesd<XeColor4>(bright, TYPE_COL4, "Glow");
    EXPECT_EQ(kept.r, 1.5f);
    EXPECT_EQ(kept.g, -1.f);
    // Only the first offending component is reported.
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Color Glow "), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Color Glow red value out of range: { 1.5, -1, 0.5, 1 }"), 1u);

    XeSD nan_alpha = XeSD::newArray();
    for (double d : {0.0, 0.0, 0.0, std::numeric_limits<double>::quiet_NaN()})
    {
        nan_alpha.pushBack(XeSD(d));
    }
    convert_from_xesd<XeColor4>(nan_alpha, TYPE_COL4, "Dim");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Color Dim alpha value out of range"), 1u);
}

TEST(ControlNames, TypeAndSanityTables)
{
    const char* const types[] = {"U32",     "S32",    "F32",        "Boolean", "String", "Vector3",
                                 "Vector3D", "Quaternion", "Rect", "Color4",  "Color3", "XeSD"};
    for (int i = 0; i < TYPE_COUNT; ++i)
    {
        EXPECT_EQ(XeControlGroup::typeToName(static_cast<eValueType>(i)), types[i]);
        EXPECT_EQ(XeControlGroup::typeFromName(types[i]), i);
    }
    EXPECT_EQ(XeControlGroup::typeFromName("Bool"), -1);
    EXPECT_EQ(XeControlGroup::typeFromName("boolean"), -1);
    EXPECT_EQ(XeControlGroup::typeFromName("Boolean"), 3);
    EXPECT_EQ(XeControlGroup::sanityTypeToName(SANITY_TYPE_NONE), "None");
    EXPECT_EQ(XeControlGroup::sanityTypeToName(SANITY_TYPE_GREATER_THAN_EQUALS), "GreaterThanEquals");
    EXPECT_EQ(XeControlGroup::sanityTypeToName(SANITY_TYPE_NOT_BETWEEN), "NotBetween");
}
} // namespace

namespace
{
TEST(ControlValueStack, ListenerMaySetTheVariableAgain)
{
    XePointer<XeControlVariable> var = new XeControlVariable("Clamp", TYPE_S32, XeSD(0), "clamped to 10");
    std::vector<int> seen;
    var->getCommitSignal()->connect([&](XeControlVariable* v, const XeSD& now, const XeSD&) {
        if (now.toInteger() > 10)
        {
            v->setValue(XeSD(10), false);
        }
    });
    var->getCommitSignal()->connect([&](XeControlVariable*, const XeSD& now, const XeSD&) {
        seen.push_back(now.toInteger());
    });
    var->setValue(XeSD(50));
    EXPECT_EQ(var->getValue().toInteger(), 10);
    EXPECT_EQ(var->getSaveValue().toInteger(), 50);
    // The nested commit reaches the second listener first, then the outer
    // one still sees the value it announced.
    EXPECT_EQ(seen, (std::vector<int>{10, 50}));
}
} // namespace
