#include <gtest/gtest.h>

#include <vector>

#include "xelogcapture.h"
#include "xeoctree.h"
#include "xepointer.h"

namespace
{
class Element : public XeRefCount
{
public:
    Element(float x, float y, float z, float radius) : mPos(x, y, z), mRadius(radius) {}

    const XeVector4a& getPositionGroup() const { return mPos; }
    float getBinRadius() const { return mRadius; }
    int32_t getBinIndex() const { return mBinIndex; }
    void setBinIndex(int32_t index) { mBinIndex = index; }

    XeVector4a mPos;
    float mRadius;
    int32_t mBinIndex = -1;
};

typedef XeOctreeNode<Element> Node;
typedef XeOctreeRoot<Element> Root;

// Counts what the tree reports and attaches itself to every new child.
class Counter : public XeOctreeListener<Element>
{
public:
    explicit Counter(XeTreeNode<Element>* node, int* additions, int* removals)
        : mAdditions(additions), mRemovals(removals)
    {
        node->addListener(this);
    }
    void handleInsertion(const XeTreeNode<Element>*, Element*) override {}
    void handleRemoval(const XeTreeNode<Element>*, Element*) override {}
    void handleDestruction(const XeTreeNode<Element>*) override {}
    void handleStateChange(const XeTreeNode<Element>*) override {}
    void handleChildAddition(const XeTreeNode<Element>*, XeTreeNode<Element>* child) override
    {
        ++*mAdditions;
        new Counter(child, mAdditions, mRemovals);
    }
    void handleChildRemoval(const XeTreeNode<Element>*, const XeTreeNode<Element>*) override { ++*mRemovals; }

private:
    int* mAdditions;
    int* mRemovals;
};

// Finds the node that holds an element.
const Node* holder(const Node* node, const Element* e)
{
    for (uint32_t i = 0; i < node->getElementCount(); ++i)
    {
        if (node->getElement(i) == e)
        {
            return node;
        }
    }
    for (uint32_t i = 0; i < node->getChildCount(); ++i)
    {
        if (const Node* found = holder(node->getChild(i), e))
        {
            return found;
        }
    }
    return nullptr;
}

class Octree : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        mSavedCapacity = gOctreeMaxCapacity;
        mSavedMinSize = gOctreeMinSize;
        gOctreeMaxCapacity = 8;
        gOctreeMinSize = 0.25f;
    }
    void TearDown() override
    {
        gOctreeMaxCapacity = mSavedCapacity;
        gOctreeMinSize = mSavedMinSize;
        LogRecordsTest::TearDown();
    }

    uint32_t mSavedCapacity = 0;
    float mSavedMinSize = 0.f;
};
} // namespace

TEST_F(Octree, MinFaceBelongsToTheNeighbourAndMaxFaceToTheNode)
{
    Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(4.f), nullptr);
    const Node probe(XeVector4a(1.f, 1.f, 1.f), XeVector4a(1.f), nullptr);
    EXPECT_TRUE(probe.contains(XeVector4a(2.f, 2.f, 2.f)));
    EXPECT_FALSE(probe.contains(XeVector4a(0.f, 1.f, 1.f)));
    EXPECT_TRUE(probe.contains(XeVector4a(0.0001f, 1.f, 1.f)));
    // Exactly at the centre: not above it on any axis, so octant 0.
    EXPECT_EQ(root.getOctant(XeVector4a(0.f, 0.f, 0.f)), 0);
    EXPECT_EQ(root.getOctant(XeVector4a(1.f, -1.f, 1.f)), 5);
}

TEST_F(Octree, ElementsGoToTheNodeMatchingTheirRadius)
{
    Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(4.f), nullptr);
    XePointer<Element> big = new Element(1.f, 1.f, 1.f, 3.f);    // 2 < r <= 4: the size-2 node
    XePointer<Element> small = new Element(1.f, 1.f, 1.f, 0.6f); // 0.5 < r <= 1: the size-0.5 node
    EXPECT_FALSE(root.insert(big.get()));
    EXPECT_FALSE(root.insert(small.get()));

    const Node* big_node = holder(&root, big.get());
    const Node* small_node = holder(&root, small.get());
    ASSERT_NE(big_node, nullptr);
    ASSERT_NE(small_node, nullptr);
    EXPECT_FLOAT_EQ(big_node->getSize()[0], 2.f);
    EXPECT_FLOAT_EQ(small_node->getSize()[0], 0.5f);
    EXPECT_EQ(big->getBinIndex(), 0);
    EXPECT_EQ(small->getBinIndex(), 0);
    // Nodes hold counted references.
    EXPECT_EQ(big->getNumRefs(), 2);
}

TEST_F(Octree, RefusedAndDroppedElements)
{
    Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(1.f), nullptr);
    XePointer<Element> placed = new Element(0.5f, 0.5f, 0.5f, 0.3f);
    root.insert(placed.get());
    ASSERT_NE(placed->getBinIndex(), -1);
    const int32_t slot = placed->getBinIndex();

    // Already in a tree: refused by the branch.
    Node* node = const_cast<Node*>(holder(&root, placed.get()));
    EXPECT_FALSE(node->insert(placed.get()));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "!!! INVALID ELEMENT ADDED TO OCTREE BRANCH !!!"), 1);
    EXPECT_EQ(placed->getBinIndex(), slot);

    XePointer<Element> huge = new Element(0.f, 0.f, 0.f, 4097.f);
    root.insert(huge.get());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "!!! ELEMENT EXCEEDS MAXIMUM SIZE IN OCTREE ROOT !!!"), 1);

    const size_t warnings = mRecorder->mRecords.size();
    XePointer<Element> far = new Element(1048576.f, 0.f, 0.f, 1.f);
    root.insert(far.get());
    // Positions that are not numbers go the same way instead of growing the
    // root for ever.
    XePointer<Element> nan = new Element(std::nanf(""), 0.f, 0.f, 1.f);
    root.insert(nan.get());
    EXPECT_EQ(mRecorder->mRecords.size(), warnings);
    for (const Element* e : {huge.get(), far.get(), nan.get()})
    {
        EXPECT_EQ(e->getBinIndex(), -1);
        EXPECT_EQ(e->getNumRefs(), 1);
    }
    EXPECT_FALSE(root.insert(nullptr));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "!!! INVALID ELEMENT ADDED TO OCTREE ROOT !!!"), 1);
}

TEST_F(Octree, RootGrowsTowardsAFarElement)
{
    {
        Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(1.f), nullptr);
        XePointer<Element> e = new Element(300.f, 0.f, 0.f, 1.f);
        EXPECT_FALSE(root.insert(e.get()));
        EXPECT_TRUE(root.contains(e->getPositionGroup()));
        // The centre moves by the old size each step: 1, 3, 7 ... 255.
        EXPECT_FLOAT_EQ(root.getSize()[0], 256.f);
        EXPECT_FLOAT_EQ(root.getCenter()[0], 255.f);
        EXPECT_NE(e->getBinIndex(), -1);
    }
    {
        // With children, each doubling pushes the old tree one level down.
        Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(1.f), nullptr);
        int additions = 0;
        int removals = 0;
        new Counter(&root, &additions, &removals);
        XePointer<Element> near = new Element(0.5f, 0.5f, 0.5f, 0.3f);
        root.insert(near.get());
        ASSERT_GT(root.getChildCount(), 0u);
        const int before = additions;
        XePointer<Element> e = new Element(6.f, 0.f, 0.f, 1.f);
        root.insert(e.get());
        EXPECT_FLOAT_EQ(root.getSize()[0], 4.f);
        // Two doublings (1 -> 4), each announced at the root, then whatever
        // the new element's own placement creates.
        EXPECT_GE(additions - before, 2);
        ASSERT_GE(root.getChildCount(), 1u);
        EXPECT_NE(holder(root.getChild(0), near.get()), nullptr);
        EXPECT_NE(holder(&root, near.get()), nullptr);
        EXPECT_NE(holder(&root, e.get()), nullptr);
    }
}

TEST_F(Octree, RemovingTheLastElementPrunesEmptyBranches)
{
    Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(4.f), nullptr);
    int additions = 0;
    int removals = 0;
    new Counter(&root, &additions, &removals);
    XePointer<Element> e = new Element(1.f, 1.f, 1.f, 0.6f);
    root.insert(e.get());
    ASSERT_EQ(root.getChildCount(), 1u);
    Node* node = const_cast<Node*>(holder(&root, e.get()));
    ASSERT_NE(node, &root);

    EXPECT_TRUE(node->remove(e.get()));
    EXPECT_EQ(e->getBinIndex(), -1);
    EXPECT_EQ(e->getNumRefs(), 1);
    // The leaf (size 0.5) went, and with it its emptied parents (1 and 2).
    EXPECT_EQ(root.getChildCount(), 0u);
    EXPECT_EQ(removals, 3);
}

TEST_F(Octree, RemovalBySlotSwapsTheLastElementIn)
{
    Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(4.f), nullptr);
    std::vector<XePointer<Element>> elements;
    for (int i = 0; i < 3; ++i)
    {
        elements.push_back(new Element(1.f, 1.f, 1.f, 3.f));
        root.insert(elements.back().get());
    }
    Node* node = const_cast<Node*>(holder(&root, elements[0].get()));
    ASSERT_EQ(node->getElementCount(), 3u);
    node->remove(elements[0].get());
    ASSERT_EQ(node->getElementCount(), 2u);
    EXPECT_EQ(node->getElement(0), elements[2].get());
    EXPECT_EQ(elements[2]->getBinIndex(), 0);

    // A stale slot falls back to the search by address.
    elements[1]->setBinIndex(7);
    root.remove(elements[1].get());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "SEVERE PERFORMANCE PENALTY"), 1);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "FOUND!"), 1);
    EXPECT_EQ(node->getElementCount(), 1u);
}

TEST_F(Octree, ANodeAtTheMinimumSizeIsNotSplit)
{
    gOctreeMaxCapacity = 2;
    gOctreeMinSize = 0.5f;
    // Children of a size-0.6 node would be offset by 0.3 < 0.5.
    Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(0.6f), nullptr);
    std::vector<XePointer<Element>> elements;
    for (int i = 0; i < 5; ++i)
    {
        elements.push_back(new Element(0.1f, 0.1f, 0.1f, 0.f));
        root.insert(elements.back().get());
    }
    EXPECT_EQ(root.getChildCount(), 0u);
    EXPECT_EQ(root.getElementCount(), 5u);
}

TEST_F(Octree, DegenerateElementsEndInsteadOfSplittingForEver)
{
    gOctreeMinSize = 0.f;
    Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(1.f), nullptr);
    XePointer<Element> point = new Element(0.3f, 0.3f, 0.3f, 0.f);
    root.insert(point.get());
    EXPECT_NE(point->getBinIndex(), -1);
}

TEST_F(Octree, BalanceCollapsesARedundantTopLevel)
{
    Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(4.f), nullptr);
    XePointer<Element> a = new Element(1.f, 1.f, 1.f, 0.3f);
    XePointer<Element> b = new Element(3.f, 3.f, 3.f, 0.3f);
    root.insert(a.get());
    root.insert(b.get());
    ASSERT_EQ(root.getChildCount(), 1u);
    while (!root.balance())
    {
    }
    EXPECT_FLOAT_EQ(root.getSize()[0], 2.f);
    EXPECT_FLOAT_EQ(root.getCenter()[0], 2.f);
    EXPECT_GT(root.getChildCount(), 1u);
    EXPECT_NE(holder(&root, a.get()), nullptr);
    EXPECT_NE(holder(&root, b.get()), nullptr);
}

TEST_F(Octree, DestroyingTheTreeFreesItsElements)
{
    XePointer<Element> e = new Element(1.f, 1.f, 1.f, 0.6f);
    {
        Root root(XeVector4a(0.f, 0.f, 0.f), XeVector4a(4.f), nullptr);
        root.insert(e.get());
        EXPECT_EQ(e->getNumRefs(), 2);
    }
    EXPECT_EQ(e->getNumRefs(), 1);
    EXPECT_EQ(e->getBinIndex(), -1);
}
