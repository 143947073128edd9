#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "xeerror.h"
#include "xelogcapture.h"
#include "xexform.h"

#include "vectortestutil.h"

namespace
{
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kQuarter = static_cast<float>(M_PI / 2.0);
} // namespace

TEST(Xform, StartsNeutral)
{
    XeXformMatrix x;
    EXPECT_EQ(x.getPosition(), XeVector3(0.f, 0.f, 0.f));
    EXPECT_TRUE(x.getRotation().isIdentity());
    EXPECT_EQ(x.getScale(), XeVector3(1.f, 1.f, 1.f));
    EXPECT_EQ(x.getChanged(), 0u);
    EXPECT_EQ(x.getParent(), nullptr);
    EXPECT_FALSE(x.getScaleChildOffset());
    EXPECT_TRUE(x.isRoot());
    EXPECT_TRUE(x.isRootEdit());
    EXPECT_EQ(x.getMin(), XeVector3(0.f, 0.f, 0.f));
    EXPECT_EQ(x.getMax(), XeVector3(0.f, 0.f, 0.f));
}

TEST(Xform, RootWorldValuesAreItsOwn)
{
    XeXform root;
    root.setPosition(XeVector3(1.f, 2.f, 3.f));
    const XeQuaternion turn(0.7f, XeVector3(1.f, 1.f, 0.f));
    root.setRotation(turn);
    root.update();
    EXPECT_EQ(root.getWorldPosition(), XeVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(root.getWorldRotation(), turn);
}

TEST(Xform, ChildComposesWithParent)
{
    XeXform parent;
    parent.setPosition(XeVector3(0.f, 0.f, 5.f));
    parent.setRotation(XeQuaternion(kQuarter, XeVector3(0.f, 0.f, 1.f)));
    parent.setScale(XeVector3(2.f, 2.f, 2.f));
    parent.update();

    XeXform child;
    child.setParent(&parent);
    child.setPosition(XeVector3(1.f, 0.f, 0.f));
    child.setRotation(XeQuaternion(kQuarter, XeVector3(1.f, 0.f, 0.f)));
    EXPECT_FALSE(child.isRoot());
    EXPECT_FALSE(child.isRootEdit());

    // Without the flag the parent's scale does not reach the offset.
    child.update();
    expectVec(child.getWorldPosition(), 0.f, 1.f, 5.f);

    parent.setScaleChildOffset(true);
    child.update();
    expectVec(child.getWorldPosition(), 0.f, 2.f, 5.f);

    // Own rotation first (x turns y into z), then the parent's (z stays):
    // the child's y axis ends up along world z; its x axis along world y.
    const XeQuaternion& world = child.getWorldRotation();
    expectVec(XeVector3(0.f, 1.f, 0.f) * world, 0.f, 0.f, 1.f);
    expectVec(XeVector3(1.f, 0.f, 0.f) * world, 0.f, 1.f, 0.f);
}

TEST(Xform, UpdateUsesTheParentsLastComputedValues)
{
    XeXform parent;
    XeXform child;
    child.setParent(&parent);
    child.setPosition(XeVector3(1.f, 0.f, 0.f));
    parent.setPosition(XeVector3(0.f, 0.f, 5.f)); // parent not updated yet
    child.update();
    expectVec(child.getWorldPosition(), 1.f, 0.f, 0.f);
    EXPECT_EQ(child.getChanged(), XeXform::TRANSLATED); // update leaves the bits
}

TEST(Xform, NonFiniteInputBecomesNeutralWithOneWarningEach)
{
    auto catcher = std::make_shared<CaptureRecorder>();
    XeError::attachRecorder(catcher);

    XeXform x;
    x.setPosition(XeVector3(1.f, kInf, 0.f));
    x.setRotation(XeQuaternion(0.f, kNan, 0.f, 1.f));
    x.setScale(XeVector3(kNan, 2.f, 2.f));
    x.setScale(XeVector3(2.f, 2.f, -kInf));

    XeError::detachRecorder(catcher);
    const std::vector<std::string> warnings = catcher->texts(XeError::LEVEL_WARN);

    EXPECT_EQ(x.getPosition(), XeVector3(0.f, 0.f, 0.f));
    EXPECT_TRUE(x.getRotation().isIdentity());
    EXPECT_EQ(x.getScale(), XeVector3(1.f, 1.f, 1.f));
    EXPECT_EQ(x.getChanged(), XeXform::TRANSLATED | XeXform::ROTATED | XeXform::SCALED);

    const std::vector<std::string> expected = {
        "Non Finite in XeXform::setPosition(XeVector3)",
        "Non Finite in XeXform::setRotation",
        "Non Finite in XeXform::setScale",
        "Non Finite in XeXform::setScale",
    };
    ASSERT_EQ(warnings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NE(warnings[i].find(expected[i]), std::string::npos) << warnings[i];
    }
}

TEST(Xform, ChangeBitsAreSetByEachSetterAndClearedByTheOwner)
{
    XeXform x;
    x.setScale(XeVector3(2.f, 2.f, 2.f));
    EXPECT_EQ(x.getChanged(), XeXform::SCALED);
    x.setRotation(XeQuaternion());
    x.setChanged(8); // an owner's own bit
    EXPECT_TRUE(x.isChanged(XeXform::ROTATED));
    EXPECT_FALSE(x.isChanged(XeXform::TRANSLATED));
    x.clearChanged(XeXform::SCALED);
    EXPECT_EQ(x.getChanged(), XeXform::ROTATED | 8u);
    x.clearChanged();
    EXPECT_EQ(x.getChanged(), 0u);
}

TEST(XformMatrix, WorldMatrixHoldsScaledRotationAndPosition)
{
    XeXform parent;
    parent.setPosition(XeVector3(0.f, 0.f, 5.f));
    parent.setRotation(XeQuaternion(kQuarter, XeVector3(0.f, 0.f, 1.f)));
    parent.update();

    XeXformMatrix x;
    x.setParent(&parent);
    x.setPosition(XeVector3(1.f, 0.f, 0.f));
    x.setScale(XeVector3(2.f, 3.f, 4.f));
    x.update(false);

    // Row i: the world image of local axis i, times the local scale.
    const float expected[4][4] = {
        {0.f, 2.f, 0.f, 0.f},
        {-3.f, 0.f, 0.f, 0.f},
        {0.f, 0.f, 4.f, 0.f},
        {0.f, 1.f, 5.f, 1.f},
    };
    const XeMatrix4& m = x.getWorldMatrix();
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(m.mMatrix[r][c], expected[r][c], 1e-5f) << r << "," << c;
        }
    }
    // Not asked for: the box stays as it was.
    EXPECT_EQ(x.getMin(), XeVector3(0.f, 0.f, 0.f));
    EXPECT_EQ(x.getMax(), XeVector3(0.f, 0.f, 0.f));
}

TEST(XformMatrix, BoxEnclosesTheUnitCubeOnlyAfterAChange)
{
    XeXformMatrix x;
    x.setScale(XeVector3(2.f, 1.f, 1.f));
    x.setPosition(XeVector3(10.f, 0.f, 0.f));
    x.update(true);
    expectVec(x.getMin(), 9.f, -0.5f, -0.5f);
    expectVec(x.getMax(), 11.f, 0.5f, 0.5f);

    // Once the owner has consumed the bits, a move alone does not refresh
    // the box even though the matrix follows.
    x.clearChanged();
    x.setPosition(XeVector3(20.f, 0.f, 0.f)); // sets the bit again...
    x.clearChanged();                          // ...which the owner clears
    x.update(true);
    EXPECT_NEAR(x.getWorldMatrix().mMatrix[3][0], 20.f, 1e-6f);
    expectVec(x.getMin(), 9.f, -0.5f, -0.5f);

    // A rotation of 45 degrees about z widens the box in x and y.
    x.setRotation(XeQuaternion(kQuarter / 2.f, XeVector3(0.f, 0.f, 1.f)));
    x.update(true);
    const float half = 0.5f * (2.f + 1.f) * std::sqrt(0.5f);
    expectVec(x.getMin(), 20.f - half, -half, -0.5f);
    expectVec(x.getMax(), 20.f + half, half, 0.5f);
}
