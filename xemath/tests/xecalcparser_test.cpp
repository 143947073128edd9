// The grammar as the calculator uses it: values, operator rules and the
// errors with their positions. Run through XeCalc::evalString, which is the
// grammar's one entry point, except where the parser's own tables matter.
#include "xecalc.h"
#include "xecalcparser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
class CalcGrammar : public ::testing::Test
{
protected:
    void TearDown() override { XeCalc::deleteInstance(); }
};

struct ValueCase
{
    const char* text;
    float expected;
};

TEST_F(CalcGrammar, ComputesValuesWithPrecedenceFunctionsAndNumberForms)
{
    const ValueCase cases[] = {
        {"2+3*4", 14.f},
        {"(2+3)*4", 20.f},
        {"10-4-3", 3.f},            // left associative
        {"24/4/2", 3.f},
        {"7%3", 1.f},
        {"-7%3", -1.f},             // remainder keeps the sign of the left operand
        {"2^3^2", 64.f},            // ^ is left associative
        {"-2^2", 4.f},              // the sign belongs to the factor
        {"2^-1", 0.5f},
        {"+3", 3.f},
        {"=2+3", 5.f},
        {" 2 + 3 ", 5.f},
        {"\t2*\n3 ", 6.f},
        {"pi*2", 6.28318548f},
        {"SIN(30)", 0.5f},
        {"sin (30)", 0.5f},         // blanks before the parenthesis
        {"COS(60)", 0.5f},
        {"TAN(45)", 1.f},
        {"ASIN(1)", 90.f},
        {"ACOS(0)", 90.f},
        {"ATAN(1)", 45.f},
        {"ATAN2(1,1)", 0.785398185f}, // radians, not degrees
        {"SQRT(16)", 4.f},
        {"LOG(EXP(2))", 2.f},
        {"ABS(-3.5)", 3.5f},
        {"FLR(-2.5)", -3.f},
        {"CEIL(-2.5)", -2.f},
        {"CEIL(3)", 3.f},
        {"FLR(1E10)", -2147483648.f},
        {"CEIL(-1E10)", -2147483648.f},
        {"FLR(0/0)", -2147483648.f}, // NaN has no integer either
        {"FLR(1/0)", -2147483648.f},
        {"FLR(-2147483648)", -2147483648.f},
        {"FLR(2147483520)", 2147483520.f}, // largest F32 inside the 32-bit range
        {"MIN(1,2)", 1.f},
        {"MAX( 3 , 2 )", 3.f},
        {"MIN(MAX(1,5),ATAN2(0,-1)*RAD_TO_DEG)", 5.f},
        {"1.5E-3", 0.0015f},
        {"2e+2", 200.f},
        {".5", 0.5f},
        {"5.", 5.f},
        {"GRAVITY", -9.80000019f},
        {"SQRT_TWO_PI+SQRT2+SQRT3", 2.50662827f + 1.41421354f + 1.73205078f},
        {"TWO_PI-PI_BY_TWO*DEG_TO_RAD", 6.28318548f - 1.57079637f * 0.0174532924f},
        {"((((1))))+2", 3.f},
    };
    XeCalc* calc = XeCalc::getInstance();
    for (const ValueCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        float result = -12345.f;
        ASSERT_TRUE(calc->evalString(c.text, result));
        EXPECT_NEAR(result, c.expected, std::fabs(c.expected) * 1e-6f + 1e-6f);
    }
}

TEST_F(CalcGrammar, UnparenthesisedNaNAndInfinitySucceed)
{
    XeCalc* calc = XeCalc::getInstance();
    float result = 0.f;
    ASSERT_TRUE(calc->evalString("0/0", result));
    EXPECT_TRUE(std::isnan(result));
    ASSERT_TRUE(calc->evalString("1/0", result));
    EXPECT_EQ(result, std::numeric_limits<float>::infinity());
    ASSERT_TRUE(calc->evalString("-1/0", result));
    EXPECT_EQ(result, -std::numeric_limits<float>::infinity());
}

struct FailureCase
{
    std::string text;
    size_t position;
};

TEST_F(CalcGrammar, ReportsFailurePositions)
{
    const FailureCase cases[] = {
        {"", 0},
        {"   ", 3},
        {"FOO+1", 3},    // end of the unknown name
        {"1+foo_2*3", 7},
        {"MIN(1)", 3},   // no comma: read as a name
        {"SIN(1,2)", 5}, // ")" required
        {"SIN()", 4},    // the argument required
        {"2*", 2},
        {"2*  ", 4},     // where the operand was expected, after the blanks
        {"(1", 2},
        {"(1 ", 3},
        {"SQRT(-1)", 8}, // right after the factor
        {"(0/0) ", 5},   // no blanks skipped before the domain check
        {"LOG(-1)", 7},
        {"ACOS(2)", 7},
        {"1E", 0},       // not a number at all
        {"2 3", 2},      // trailing text
        {"2PI", 1},      // no implicit multiplication
        {"2)", 1},
        {"1 + 2 )", 6},
        {"--2", 0},      // where the operand was expected, not after its sign
        {"-", 0},
        {"2*--3", 2},
        {"(--1)", 1},
        {"2 * -", 4},
        {"+-2", 0},
        {"==2", 1},
        {"2+*3", 2},
        {"SIN", 3},      // a keyword without "(" is a name
        {"SINE(1)", 4},
        {"S X", 1},      // no blanks inside a name
        {"2 ^", 3},
    };
    XeCalc* calc = XeCalc::getInstance();
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE("'" + c.text + "'");
        float result = 0.f;
        EXPECT_FALSE(calc->evalString(c.text, result));
        EXPECT_EQ(calc->getLastErrorPosition(), c.position);
    }
}

// Runs the grammar directly, to see its error texts and its own tables.
struct DirectParse
{
    bool matched = false;
    std::string error;
    size_t position = 0;
    float result = -1.f;
};

DirectParse parse_directly(const std::string& text, const XeCalcParser::calc_map_t* constants,
                           const XeCalcParser::calc_map_t* variables)
{
    DirectParse out;
    XeCalcParser grammar(out.result, constants, variables);
    try
    {
        const auto info = boost::spirit::classic::parse(text.c_str(), text.c_str() + text.size(), grammar,
                                                        boost::spirit::classic::space_p);
        out.matched = info.full;
        out.position = static_cast<size_t>(info.stop - text.c_str());
    }
    catch (const XeCalcParser::error_t& e)
    {
        out.error = e.descriptor;
        out.position = static_cast<size_t>(e.where - text.c_str());
    }
    return out;
}

TEST(CalcParser, RaisesNamedErrors)
{
    const XeCalcParser::calc_map_t constants{{"PI", 3.f}};
    const struct
    {
        std::string text;
        std::string error;
        size_t position;
    } cases[] = {
        {"", "Syntax error", 0},
        {"FOO+1", "Unknown symbol FOO", 3},
        {"MIN(1)", "Unknown symbol MIN", 3},
        {"SIN(1,2)", "Syntax error", 5},
        {"SQRT(-1)", "Domain error", 8},
        {"1E", "Syntax error", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("'" + c.text + "'");
        const DirectParse out = parse_directly(c.text, &constants, nullptr);
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(out.position, c.position);
    }
}

TEST(CalcParser, LooksUpConstantsBeforeVariables)
{
    const XeCalcParser::calc_map_t constants{{"PI", 3.f}};
    const XeCalcParser::calc_map_t variables{{"PI", 100.f}, {"X1", 2.f}};
    DirectParse out = parse_directly("PI*X1", &constants, &variables);
    ASSERT_TRUE(out.matched) << out.error;
    EXPECT_EQ(out.result, 6.f);

    out = parse_directly("PI*X1", &constants, nullptr);
    EXPECT_EQ(out.error, "Unknown symbol X1");
    EXPECT_EQ(out.position, 5u);
}

TEST(CalcParser, NeedsAConstantsTableOnlyForNames)
{
    DirectParse out = parse_directly("1+2", nullptr, nullptr);
    EXPECT_TRUE(out.matched);
    EXPECT_EQ(out.result, 3.f);

    out = parse_directly("1+ABC", nullptr, nullptr);
    EXPECT_EQ(out.error, "Missing constants table");
    EXPECT_EQ(out.position, 5u);
}

TEST(CalcParser, StoresTheValueBeforeCheckingTheEnd)
{
    const XeCalcParser::calc_map_t constants;
    const DirectParse out = parse_directly("2+1 3", &constants, nullptr);
    EXPECT_FALSE(out.matched);
    EXPECT_EQ(out.result, 3.f);
    EXPECT_EQ(out.position, 4u);
}

TEST(CalcParser, RefusesNestingBeyondTheLimitWithoutExhaustingTheStack)
{
    const XeCalcParser::calc_map_t constants;
    const int limit = XeCalcParser::MAX_NESTING_DEPTH;

    // At the limit itself the expression still works.
    const std::string deepest = std::string(limit, '(') + "1" + std::string(limit, ')');
    DirectParse out = parse_directly(deepest, &constants, nullptr);
    EXPECT_TRUE(out.matched) << out.error << " at " << out.position;
    EXPECT_EQ(out.result, 1.f);

    // Function calls count like parentheses.
    std::string calls;
    for (int i = 0; i < limit + 1; ++i)
    {
        calls += "ABS(";
    }
    out = parse_directly(calls + "1" + std::string(limit + 1, ')'), &constants, nullptr);
    EXPECT_EQ(out.error, "Syntax error");
    EXPECT_EQ(out.position, static_cast<size_t>(4 * (limit + 1)));

    // One level deeper fails where the too-deep expression begins.
    out = parse_directly(std::string(100000, '('), &constants, nullptr);
    EXPECT_EQ(out.error, "Syntax error");
    EXPECT_EQ(out.position, static_cast<size_t>(limit + 1));

    // The depth count unwinds with the rules: many shallow groups in a row pass.
    std::string wide;
    for (int i = 0; i < limit * 2; ++i)
    {
        wide += "(1)+";
    }
    out = parse_directly(wide + "0", &constants, nullptr);
    EXPECT_TRUE(out.matched) << out.error << " at " << out.position;
    EXPECT_EQ(out.result, static_cast<float>(limit * 2));
}
} // namespace
