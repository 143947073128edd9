#include "xecalc.h"

#include "xeerror.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class Calc : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        mCalc = XeCalc::getInstance();
    }

    void TearDown() override
    {
        LogRecordsTest::TearDown();
        XeCalc::deleteInstance();
    }

    // Every record at the level whose text ends with the expected line.
    int countRecords(XeError::ELevel level, const std::string& text) const
    {
        int count = 0;
        for (const auto& [recordLevel, message] : mRecorder->mRecords)
        {
            if (recordLevel == level && message.size() >= text.size()
                && message.compare(message.size() - text.size(), text.size(), text) == 0)
            {
                ++count;
            }
        }
        return count;
    }

    XeCalc* mCalc = nullptr;
};

TEST_F(Calc, TrailingTextFailsWithTheLeadingValueAndAnInfoLine)
{
    float result = 0.f;
    EXPECT_FALSE(mCalc->evalString("2 3", result));
    EXPECT_EQ(mCalc->getLastErrorPosition(), 2u);
    EXPECT_EQ(result, 2.f);
    EXPECT_EQ(countRecords(XeError::LEVEL_INFO, "Unhandled syntax error at 2 in expression: 2 3"), 1);
    // The value line is written even though the text was not all used.
    EXPECT_EQ(countRecords(XeError::LEVEL_DEBUG, "Math expression: 2 3 = 2"), 1);
}

TEST_F(Calc, GrammarErrorsAreLoggedWithTheCallersText)
{
    const struct
    {
        std::string text;
        std::string line;
    } cases[] = {
        {"", "Calc parser exception: Syntax error at 0 in expression: "},
        {"foo+1", "Calc parser exception: Unknown symbol FOO at 3 in expression: foo+1"},
        {"sqrt(-1)", "Calc parser exception: Domain error at 8 in expression: sqrt(-1)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("'" + c.text + "'");
        mRecorder->mRecords.clear();
        float result = 0.f;
        EXPECT_FALSE(mCalc->evalString(c.text, result));
        EXPECT_EQ(countRecords(XeError::LEVEL_INFO, c.line), 1);
        // A raised error ends the evaluation before the value line.
        EXPECT_EQ(mRecorder->mRecords.size(), 1u);
    }
}

TEST_F(Calc, SuccessLogsTheValueAndResetsTheErrorPosition)
{
    float result = 0.f;
    EXPECT_FALSE(mCalc->evalString("1+", result));
    EXPECT_EQ(mCalc->getLastErrorPosition(), 2u);
    EXPECT_TRUE(mCalc->evalString("=1.5*2", result));
    EXPECT_EQ(result, 3.f);
    EXPECT_EQ(mCalc->getLastErrorPosition(), 0u);
    EXPECT_EQ(countRecords(XeError::LEVEL_DEBUG, "Math expression: =1.5*2 = 3"), 1);
}

TEST_F(Calc, VariablesAreExactUpperCaseNamesBehindTheConstants)
{
    float result = 0.f;
    mCalc->setVariable(XeCalc::X_POS, 10.f);
    ASSERT_TRUE(mCalc->evalString("px/4", result));
    EXPECT_EQ(result, 2.5f);

    mCalc->setVariable(XeCalc::X_POS, 4.f); // overwrites
    ASSERT_TRUE(mCalc->evalString("PX/4", result));
    EXPECT_EQ(result, 1.f);

    // Names are kept as given, but expressions only ever ask for upper case.
    mCalc->clearVariable("PX");
    mCalc->setVariable("px", 10.f);
    EXPECT_FALSE(mCalc->evalString("px/4", result));
    EXPECT_EQ(mCalc->getLastErrorPosition(), 2u);
    EXPECT_EQ(countRecords(XeError::LEVEL_INFO, "Calc parser exception: Unknown symbol PX at 2 in expression: px/4"),
              1);

    // A constant cannot be shadowed.
    mCalc->setVariable("PI", 3.f);
    ASSERT_TRUE(mCalc->evalString("PI", result));
    EXPECT_EQ(result, 3.14159274f);
}

TEST_F(Calc, ClearingVariables)
{
    float result = 0.f;
    mCalc->setVariable(XeCalc::TEX_U_SCALE, 2.f);
    mCalc->setVariable(XeCalc::TEX_GLOW, 0.5f);

    mCalc->clearVariable("ABSENT"); // nothing happens
    ASSERT_TRUE(mCalc->evalString("TSU*GLOW", result));
    EXPECT_EQ(result, 1.f);

    mCalc->clearVariable(XeCalc::TEX_GLOW);
    EXPECT_FALSE(mCalc->evalString("TSU*GLOW", result));
    ASSERT_TRUE(mCalc->evalString("TSU", result));

    mCalc->clearAllVariables();
    EXPECT_FALSE(mCalc->evalString("TSU", result));
    ASSERT_TRUE(mCalc->evalString("GRAVITY", result)); // constants stay
    EXPECT_EQ(result, -9.80000019f);
}

TEST_F(Calc, OneInstanceUntilDeletedThenAFreshOne)
{
    EXPECT_EQ(XeCalc::getInstance(), mCalc);
    mCalc->setVariable("SX", 1.f);

    XeCalc::deleteInstance();
    mCalc = XeCalc::getInstance();
    float result = 0.f;
    EXPECT_FALSE(mCalc->evalString("SX", result));
    ASSERT_TRUE(mCalc->evalString("TWO_PI", result));
    EXPECT_EQ(result, 6.28318548f);
}

TEST_F(Calc, PublishesTheVariableNames)
{
    const char* const names[] = {
        XeCalc::X_POS,        XeCalc::Y_POS,         XeCalc::Z_POS,        XeCalc::X_SCALE,     XeCalc::Y_SCALE,
        XeCalc::Z_SCALE,      XeCalc::X_ROT,         XeCalc::Y_ROT,        XeCalc::Z_ROT,       XeCalc::HOLLOW,
        XeCalc::CUT_BEGIN,    XeCalc::CUT_END,       XeCalc::PATH_BEGIN,   XeCalc::PATH_END,    XeCalc::TWIST_BEGIN,
        XeCalc::TWIST_END,    XeCalc::X_SHEAR,       XeCalc::Y_SHEAR,      XeCalc::X_TAPER,     XeCalc::Y_TAPER,
        XeCalc::RADIUS_OFFSET, XeCalc::REVOLUTIONS,  XeCalc::SKEW,         XeCalc::X_HOLE,      XeCalc::Y_HOLE,
        XeCalc::TEX_U_SCALE,  XeCalc::TEX_V_SCALE,   XeCalc::TEX_U_OFFSET, XeCalc::TEX_V_OFFSET, XeCalc::TEX_ROTATION,
        XeCalc::TEX_TRANSPARENCY, XeCalc::TEX_GLOW,
    };
    const std::string expected =
        "PX PY PZ SX SY SZ RX RY RZ HLW CB CE PB PE TB TE SHX SHY TPX TPY ROF REV SKW HLX HLY "
        "TSU TSV TOU TOV TROT TRNS GLOW ";
    std::string joined;
    float value = 1.f;
    for (const char* name : names)
    {
        joined += std::string(name) + " ";
        mCalc->setVariable(name, value);
        float result = 0.f;
        // Every published name is usable in an expression as it stands.
        ASSERT_TRUE(mCalc->evalString(name, result)) << name;
        EXPECT_EQ(result, value);
        value += 1.f;
    }
    EXPECT_EQ(joined, expected);
}
} // namespace
