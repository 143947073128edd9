#include <gtest/gtest.h>

#include <cstdint>

#include "xejointrigtable.h"

namespace
{
void setEntry(XeJointRigTable& table, int32_t i, const XeVector4a& min, const XeVector4a& max)
{
    table[i].getRiggedExtents()[0] = min;
    table[i].getRiggedExtents()[1] = max;
    table[i].setRigged(true);
}

void expectBox(const XeJointRigExtent& entry, const XeVector4a& min, const XeVector4a& max)
{
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(entry.getRiggedExtents()[0][lane], min[lane]) << "min lane " << lane;
        EXPECT_EQ(entry.getRiggedExtents()[1][lane], max[lane]) << "max lane " << lane;
    }
}
} // namespace

TEST(JointRigTable, NewTableIsEmptyAndNeedsUpdate)
{
    XeJointRigTable table;
    EXPECT_EQ(table.size(), 0);
    EXPECT_TRUE(table.needsUpdate());
}

TEST(JointRigTable, ResizeNeverKeepsEntries)
{
    XeJointRigTable table;
    table.resize(4);
    ASSERT_EQ(table.size(), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_FALSE(table[i].isRigged());
        expectBox(table[i], XeVector4a(), XeVector4a());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&table[i]) % 16, 0u);
    }

    setEntry(table, 1, XeVector4a(-1.f, -1.f, -1.f), XeVector4a(1.f, 1.f, 1.f));
    // The same length changes nothing.
    table.resize(4);
    EXPECT_TRUE(table[1].isRigged());

    // Any other length starts over, shrinking included.
    table.resize(2);
    ASSERT_EQ(table.size(), 2);
    EXPECT_FALSE(table[1].isRigged());
    expectBox(table[1], XeVector4a(), XeVector4a());

    table.resize(0);
    EXPECT_EQ(table.size(), 0);
    table.resize(-3);
    EXPECT_EQ(table.size(), 0);
    table.resize(3);
    table.clear();
    EXPECT_EQ(table.size(), 0);
}

TEST(JointRigTable, MergeIntoShorterTableCopiesRiggedEntries)
{
    XeJointRigTable other;
    other.resize(3);
    setEntry(other, 0, XeVector4a(-1.f, -2.f, -3.f), XeVector4a(1.f, 2.f, 3.f));
    setEntry(other, 2, XeVector4a(5.f, 5.f, 5.f), XeVector4a(6.f, 6.f, 6.f));

    for (int32_t start_size : {0, 2})
    {
        XeJointRigTable table;
        table.resize(start_size);
        if (start_size > 0)
        {
            // Lost: a longer table resets this one first.
            setEntry(table, 1, XeVector4a(7.f, 7.f, 7.f), XeVector4a(8.f, 8.f, 8.f));
        }
        table.merge(other);
        ASSERT_EQ(table.size(), 3);
        EXPECT_TRUE(table[0].isRigged());
        expectBox(table[0], XeVector4a(-1.f, -2.f, -3.f), XeVector4a(1.f, 2.f, 3.f));
        EXPECT_FALSE(table[1].isRigged());
        EXPECT_TRUE(table[2].isRigged());
        expectBox(table[2], XeVector4a(5.f, 5.f, 5.f), XeVector4a(6.f, 6.f, 6.f));
    }
}

TEST(JointRigTable, MergeUnitesBoxesRiggedOnBothSides)
{
    XeJointRigTable table;
    XeJointRigTable other;
    table.resize(3);
    other.resize(3);
    setEntry(table, 0, XeVector4a(-1.f, 0.f, 0.f, 0.f), XeVector4a(1.f, 1.f, 1.f, 0.f));
    setEntry(other, 0, XeVector4a(0.f, -2.f, 0.f, 0.f), XeVector4a(0.5f, 1.f, 4.f, 0.f));
    // Rigged only here: untouched by an unrigged entry on the other side.
    setEntry(table, 1, XeVector4a(2.f, 2.f, 2.f), XeVector4a(3.f, 3.f, 3.f));
    other[1].getRiggedExtents()[0] = XeVector4a(-9.f, -9.f, -9.f);

    table.merge(other);
    ASSERT_EQ(table.size(), 3);
    expectBox(table[0], XeVector4a(-1.f, -2.f, 0.f, 0.f), XeVector4a(1.f, 1.f, 4.f, 0.f));
    expectBox(table[1], XeVector4a(2.f, 2.f, 2.f), XeVector4a(3.f, 3.f, 3.f));
    EXPECT_FALSE(table[2].isRigged());
}

TEST(JointRigTable, MergeOfALongerTableKeepsOnlyTheSharedPrefix)
{
    XeJointRigTable table;
    XeJointRigTable shorter;
    table.resize(4);
    shorter.resize(2);
    setEntry(table, 3, XeVector4a(1.f, 1.f, 1.f), XeVector4a(2.f, 2.f, 2.f));
    setEntry(shorter, 1, XeVector4a(0.f, 0.f, 0.f), XeVector4a(1.f, 1.f, 1.f));

    table.merge(shorter);
    ASSERT_EQ(table.size(), 4);
    EXPECT_TRUE(table[1].isRigged());
    EXPECT_TRUE(table[3].isRigged());
}
