#include <gtest/gtest.h>

#include <string>

#include "xeboundingbox.h"
#include "xemath.h"
#include "xequaternion.h"
#include "xevector3.h"

#include "vectortestutil.h"

namespace
{

XeQuaternion quarterTurnAboutZ() { return XeQuaternion(F_PI_BY_TWO, XeVector3(0.f, 0.f, 1.f)); }

// Turned a quarter about z and moved to (10, 20, 30).
XeBoundingBox turnedBox()
{
    return XeBoundingBox(XeVector3(10.f, 20.f, 30.f), quarterTurnAboutZ(),
                         XeVector3(-1.f, -2.f, -3.f), XeVector3(1.f, 2.f, 3.f));
}
} // namespace

TEST(BoundingBox, PointAndDirectionConversions)
{
    const XeBoundingBox box = turnedBox();
    // A quarter turn about z takes local +x to agent +y.
    expectVecNear(box.toAgentPoint(XeVector3(1.f, 0.f, 0.f)), XeVector3(10.f, 21.f, 30.f), "point");
    expectVecNear(box.toAgentDirection(XeVector3(1.f, 0.f, 0.f)), XeVector3(0.f, 1.f, 0.f), "direction");
    expectVecNear(box.toLocalPoint(XeVector3(10.f, 21.f, 30.f)), XeVector3(1.f, 0.f, 0.f), "back");
    expectVecNear(box.toLocalDirection(XeVector3(0.f, 1.f, 0.f)), XeVector3(1.f, 0.f, 0.f), "back dir");
    expectVecNear(box.getMinCornerAgent(), XeVector3(12.f, 19.f, 27.f), "min corner");
    expectVecNear(box.getMaxCornerAgent(), XeVector3(8.f, 21.f, 33.f), "max corner");

    const XeBoundingBox odd(XeVector3(-3.f, 4.f, 0.5f),
                            XeQuaternion(0.7f, XeVector3(1.f, -2.f, 0.5f)),
                            XeVector3(), XeVector3());
    for (const XeVector3& p : {XeVector3(0.f, 0.f, 0.f), XeVector3(1.f, 2.f, 3.f),
                               XeVector3(-7.5f, 0.25f, 100.f)})
    {
        expectVecNear(odd.toLocalPoint(odd.toAgentPoint(p)), p, "round trip");
        expectVecNear(odd.toLocalDirection(odd.toAgentDirection(p)), p, "direction round trip");
    }
}

TEST(BoundingBox, AddLocalPointSetsThenGrowsTheCorners)
{
    XeBoundingBox box;
    EXPECT_TRUE(box.isEmpty());
    box.addLocalPoint(XeVector3(1.f, 2.f, 3.f));
    EXPECT_FALSE(box.isEmpty());
    EXPECT_EQ(box.getMinLocal(), XeVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(box.getMaxLocal(), XeVector3(1.f, 2.f, 3.f));
    box.addLocalPoint(XeVector3(-1.f, 5.f, 3.f));
    EXPECT_EQ(box.getMinLocal(), XeVector3(-1.f, 2.f, 3.f));
    EXPECT_EQ(box.getMaxLocal(), XeVector3(1.f, 5.f, 3.f));
}

TEST(BoundingBox, ContainsAgentPointIncludesTheFaces)
{
    const XeBoundingBox box = turnedBox();
    const struct
    {
        XeVector3 point;
        bool inside;
    } cases[] = {
        {XeVector3(10.f, 20.f, 30.f), true},
        // Local x runs along agent y, local y along agent -x.
        {XeVector3(10.f, 21.f, 30.f), true},   // on the local +x face
        {XeVector3(10.f, 21.01f, 30.f), false}, // just beyond it
        {XeVector3(8.f, 20.f, 33.f), true},    // on an edge
        {XeVector3(7.99f, 20.f, 30.f), false},
        {XeVector3(10.f, 20.f, 33.01f), false},
        // The unturned reading of the extent would take this one in.
        {XeVector3(11.5f, 20.f, 30.f), true},
        {XeVector3(10.f, 21.5f, 30.f), false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(box.containsAgentPoint(c.point), c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;
    }

    // The empty flag is not consulted: a fresh box is a point at its position.
    XeBoundingBox empty;
    empty.setPositionAgent(XeVector3(4.f, 5.f, 6.f));
    EXPECT_TRUE(empty.containsAgentPoint(XeVector3(4.f, 5.f, 6.f)));
    EXPECT_FALSE(empty.containsAgentPoint(XeVector3(4.f, 5.f, 6.01f)));
}

TEST(BoundingBox, MakeAxisAlignedBoundsTheTurnedCorners)
{
    const XeBoundingBox aligned = turnedBox().makeAxisAligned();
    EXPECT_TRUE(aligned.getRotation().isIdentity());
    EXPECT_EQ(aligned.getPositionAgent(), XeVector3(10.f, 20.f, 30.f));
    expectVecNear(aligned.getMinLocal(), XeVector3(-2.f, -1.f, -3.f), "min");
    expectVecNear(aligned.getMaxLocal(), XeVector3(2.f, 1.f, 3.f), "max");

    // The box's own position is always inside, even when the corners are not
    // around it.
    const XeBoundingBox off_centre(XeVector3(0.f, 0.f, 0.f), XeQuaternion(),
                                   XeVector3(2.f, 2.f, 2.f), XeVector3(3.f, 3.f, 3.f));
    const XeBoundingBox grown = off_centre.makeAxisAligned();
    expectVecNear(grown.getMinLocal(), XeVector3(0.f, 0.f, 0.f), "min with position");
    expectVecNear(grown.getMaxLocal(), XeVector3(3.f, 3.f, 3.f), "max with position");
}

TEST(BoundingBox, AddBoxIntoEmptyTakesTheOthersFrame)
{
    const XeBoundingBox other = turnedBox();
    XeBoundingBox box;
    box.addBox(other);
    EXPECT_FALSE(box.isEmpty());
    EXPECT_EQ(box.getPositionAgent(), other.getPositionAgent());
    EXPECT_EQ(box.getRotation(), other.getRotation());
    expectVecNear(box.getMinLocal(), other.getMinLocal(), "min");
    expectVecNear(box.getMaxLocal(), other.getMaxLocal(), "max");
}

TEST(BoundingBox, AddBoxIntoOtherFrameContainsAllCorners)
{
    // An unturned box at the origin takes in the turned box at (10, 20, 30).
    XeBoundingBox box(XeVector3(0.f, 0.f, 0.f), XeQuaternion(), XeVector3(-1.f, -1.f, -1.f),
                      XeVector3(1.f, 1.f, 1.f));
    const XeBoundingBox other = turnedBox();
    box.addBox(other);
    expectVecNear(box.getMinLocal(), XeVector3(-1.f, -1.f, -1.f), "min");
    expectVecNear(box.getMaxLocal(), XeVector3(12.f, 21.f, 33.f), "max");
    for (const XeVector3& corner : {other.getMinCornerAgent(), other.getMaxCornerAgent()})
    {
        EXPECT_TRUE(box.containsAgentPoint(corner));
    }

    // A turned target frame: the corners go through its inverse rotation.
    XeBoundingBox turned(XeVector3(1.f, 1.f, 1.f), quarterTurnAboutZ(), XeVector3(),
                         XeVector3());
    const XeBoundingBox unit(XeVector3(1.f, 1.f, 1.f), XeQuaternion(), XeVector3(0.f, 0.f, 0.f),
                             XeVector3(2.f, 1.f, 1.f));
    turned.addBox(unit);
    // Agent +x is local -y, agent +y local +x.
    expectVecNear(turned.getMinLocal(), XeVector3(0.f, -2.f, 0.f), "turned min");
    expectVecNear(turned.getMaxLocal(), XeVector3(1.f, 0.f, 1.f), "turned max");
}
