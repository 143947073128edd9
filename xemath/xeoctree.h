#pragma once

// A generic loose octree over elements that report a placement centre, a
// placement radius and a slot index:
//
//   const XeVector4a& getPositionGroup() const;
//   float getBinRadius() const;
//   int32_t getBinIndex() const;   // -1 while the element is in no node
//   void setBinIndex(int32_t);
//
// Each element goes to the smallest node whose size matches its radius;
// nodes are created on demand, the root grows outward when an element lands
// outside it, and empty branches are pruned as elements leave. Listeners
// attached to nodes hear every structural change; travellers walk the tree.
//
// How a node holds its elements is a policy: counted references (the
// default, for reference-counted elements that live on their own) or plain
// pointers (for elements that live in an array owned elsewhere, such as the
// triangles of a volume face).

#include <cmath>
#include <cstdint>
#include <vector>

#include "xeerror.h"
#include "xepointer.h"
#include "xerefcount.h"
#include "xevector4a.h"

// Process-wide tunables of every octree. The render pipeline overwrites them
// from "OctreeMaxNodeCapacity" and "OctreeMinimumNodeSize". They start at
// usable values rather than 0: with a minimum size of 0 a zero-radius element
// (a degenerate triangle) would split nodes without end.
inline uint32_t gOctreeMaxCapacity = 128;
inline float gOctreeMinSize = 0.01f;

// Elements held by counted reference: a node keeps its elements alive.
template <class T>
struct XeOctreeCountedHolder
{
    typedef XePointer<T> type;
    static T* get(const type& h) { return h.get(); }
};

// Elements held by plain pointer: their owner keeps them alive and destroys
// the tree before them.
template <class T>
struct XeOctreePlainHolder
{
    typedef T* type;
    static T* get(T* h) { return h; }
};

template <class T>
class XeTreeNode;

template <class T>
class XeTreeListener : public XeRefCount
{
public:
    virtual void handleInsertion(const XeTreeNode<T>* node, T* data) = 0;
    virtual void handleRemoval(const XeTreeNode<T>* node, T* data) = 0;
    virtual void handleDestruction(const XeTreeNode<T>* node) = 0;
    virtual void handleStateChange(const XeTreeNode<T>* node) = 0;

protected:
    ~XeTreeListener() override = default;
};

template <class T>
class XeOctreeListener : public XeTreeListener<T>
{
public:
    virtual void handleChildAddition(const XeTreeNode<T>* parent, XeTreeNode<T>* child) = 0;
    virtual void handleChildRemoval(const XeTreeNode<T>* parent, const XeTreeNode<T>* child) = 0;

protected:
    ~XeOctreeListener() override = default;
};

template <class T>
class XeTreeNode
{
public:
    typedef XeTreeListener<T> listener_t;

    XeTreeNode() = default;
    XeTreeNode(const XeTreeNode&) = delete;
    XeTreeNode& operator=(const XeTreeNode&) = delete;
    virtual ~XeTreeNode() { destroyListeners(); }

    virtual bool insert(T* data) { return notifyInsertion(data); }
    virtual bool remove(T* /*data*/) { return true; }
    virtual void notifyRemoval(T* data)
    {
        for (size_t i = 0; i < mListeners.size(); ++i)
        {
            mListeners[i]->handleRemoval(this, data);
        }
    }
    virtual bool hasListeners() const { return !mListeners.empty(); }
    virtual uint32_t getListenerCount() const { return static_cast<uint32_t>(mListeners.size()); }
    virtual listener_t* getListener(uint32_t index) const
    {
        return index < mListeners.size() ? mListeners[index].get() : nullptr;
    }
    virtual void addListener(listener_t* listener) { mListeners.push_back(XePointer<listener_t>(listener)); }

protected:
    bool notifyInsertion(T* data)
    {
        for (size_t i = 0; i < mListeners.size(); ++i)
        {
            mListeners[i]->handleInsertion(this, data);
        }
        return true;
    }

    // Tells every listener of the node's end and lets go of them.
    void destroyListeners()
    {
        for (size_t i = 0; i < mListeners.size(); ++i)
        {
            mListeners[i]->handleDestruction(this);
        }
        mListeners.clear();
    }

    std::vector<XePointer<listener_t>> mListeners;
};

template <class T, class H>
class XeOctreeRoot;

template <class T, class H = XeOctreeCountedHolder<T>>
class XeOctreeNode : public XeTreeNode<T>
{
public:
    typedef XeOctreeNode<T, H> oct_node;
    typedef XeOctreeListener<T> oct_listener;
    typedef typename H::type element_holder;
    typedef std::vector<element_holder> element_list;

    static constexpr uint8_t NO_CHILD_NODES = 255;

    XeOctreeNode(const XeVector4a& center, const XeVector4a& size, oct_node* parent)
        : mParent(parent)
    {
        mCenter = center;
        mSize = XeVector4a(size[0]);
        updateMinMax();
        if (mParent)
        {
            mOctant = mParent->getOctant(mCenter);
        }
        clearChildMap();
    }

    ~XeOctreeNode() override
    {
        this->destroyListeners();
        for (element_holder& h : mData)
        {
            H::get(h)->setBinIndex(-1);
        }
        mData.clear();
        for (uint32_t i = 0; i < mChildCount; ++i)
        {
            delete mChild[i];
            mChild[i] = nullptr;
        }
        mChildCount = 0;
    }

    const XeVector4a& getCenter() const { return mCenter; }
    const XeVector4a& getSize() const { return mSize; }
    const XeVector4a& getMin() const { return mMin; }
    const XeVector4a& getMax() const { return mMax; }
    oct_node* getParent() const { return mParent; }
    uint8_t getOctant() const { return mOctant; }
    uint32_t getChildCount() const { return mChildCount; }
    oct_node* getChild(uint32_t index) const { return index < mChildCount ? mChild[index] : nullptr; }
    uint32_t getElementCount() const { return static_cast<uint32_t>(mData.size()); }
    const element_list& getData() const { return mData; }
    T* getElement(uint32_t index) const { return index < mData.size() ? H::get(mData[index]) : nullptr; }
    bool isEmpty() const { return mData.empty(); }

    virtual bool isLeaf() const { return mChildCount == 0; }
    virtual bool balance() { return false; }

    // The octant of a position relative to this node's centre.
    uint8_t getOctant(const XeVector4a& pos) const
    {
        uint8_t octant = 0;
        octant |= pos[0] > mCenter[0] ? 1 : 0;
        octant |= pos[1] > mCenter[1] ? 2 : 0;
        octant |= pos[2] > mCenter[2] ? 4 : 0;
        return octant;
    }

    // min < p <= max on x, y and z: a position on the min face belongs to
    // the neighbour.
    bool contains(const XeVector4a& pos) const
    {
        for (int i = 0; i < 3; ++i)
        {
            if (!(mMin[i] < pos[i] && pos[i] <= mMax[i]))
            {
                return false;
            }
        }
        return true;
    }

    oct_node* getRoot()
    {
        oct_node* node = this;
        while (node->mParent)
        {
            node = node->mParent;
        }
        return node;
    }

    bool insert(T* data) override
    {
        if (data == nullptr || data->getBinIndex() != -1)
        {
            XE_WARNS("OctreeErrors") << "!!! INVALID ELEMENT ADDED TO OCTREE BRANCH !!!";
            return false;
        }
        const XeVector4a& pos = data->getPositionGroup();
        if (!contains(pos))
        {
            if (mParent)
            {
                XE_WARNS("OctreeErrors") << "Octree insertion failed, starting over from root!";
                getRoot()->insert(data);
                return false;
            }
            XE_WARNS("OctreeErrors") << "Octree insertion failed! Root expansion failed.";
            return false;
        }

        const float s = mSize[0];
        const float r = data->getBinRadius();
        const uint32_t cap = gOctreeMaxCapacity;
        const float m = gOctreeMinSize;
        const bool not_full = getElementCount() < cap || s <= m;
        const bool size_matches = (r <= m && s <= m) || (s < r && r <= 2.f * s);
        if (mParent && ((not_full && size_matches) || (r > s && mParent->getElementCount() >= cap)))
        {
            store(data);
            return true;
        }

        for (uint32_t i = 0; i < mChildCount; ++i)
        {
            if (mChild[i]->contains(pos))
            {
                mChild[i]->insert(data);
                return false;
            }
        }

        const float half = s * 0.5f;
        float center[3];
        bool splittable = true;
        for (int i = 0; i < 3; ++i)
        {
            center[i] = mCenter[i] + (pos[i] > mCenter[i] ? half : -half);
            // Once float rounding leaves the would-be child unable to hold
            // the position (a zero radius with a zero minimum size gets
            // there), the element stays here rather than splitting on.
            splittable = splittable && center[i] - half < pos[i] && pos[i] <= center[i] + half;
        }
        if (half < m || !splittable)
        {
            store(data);
            return true;
        }
        oct_node* child = new oct_node(XeVector4a(center[0], center[1], center[2], 0.f), XeVector4a(half), this);
        addChild(child, false);
        child->insert(data);
        return false;
    }

    bool remove(T* data) override
    {
        const int32_t index = data->getBinIndex();
        if (index >= 0 && static_cast<size_t>(index) < mData.size() && H::get(mData[index]) == data)
        {
            removeAt(data, static_cast<uint32_t>(index));
            return true;
        }
        const XeVector4a& pos = data->getPositionGroup();
        const float r = data->getBinRadius();
        if (r <= 2.f * mSize[0] && contains(pos))
        {
            oct_node* node = findNodeAt(pos, r);
            if (node != this)
            {
                return node->remove(data);
            }
        }
        XE_WARNS() << "!!! OCTREE REMOVING ELEMENT BY ADDRESS, SEVERE PERFORMANCE PENALTY |||";
        getRoot()->removeByAddress(data);
        return true;
    }

    // Searches the whole subtree by identity; true when found (and removed).
    // The removal may delete this node, so nothing here is touched after it.
    bool removeByAddress(T* data)
    {
        for (uint32_t i = 0; i < mData.size(); ++i)
        {
            if (H::get(mData[i]) == data)
            {
                XE_WARNS() << "FOUND!";
                removeAt(data, i);
                return true;
            }
        }
        for (uint32_t i = 0; i < mChildCount; ++i)
        {
            if (mChild[i]->removeByAddress(data))
            {
                return true;
            }
        }
        return false;
    }

    void removeAt(T* data, uint32_t index)
    {
        // Keeps a counted element alive until the listeners have heard of it.
        element_holder keep = mData[index];
        (void)keep;
        data->setBinIndex(-1);
        if (mData.size() == 1)
        {
            mData.clear();
        }
        else
        {
            const uint32_t last = static_cast<uint32_t>(mData.size() - 1);
            if (index != last && H::get(mData[last]) != data)
            {
                mData[index] = mData[last];
                H::get(mData[index])->setBinIndex(static_cast<int32_t>(index));
            }
            mData.pop_back();
        }
        this->notifyRemoval(data);
        collapseIfEmpty();
    }

    void addChild(oct_node* child, bool silent)
    {
        mChildMap[child->getOctant()] = static_cast<uint8_t>(mChildCount);
        mChild[mChildCount++] = child;
        child->mParent = this;
        if (!silent)
        {
            for (uint32_t i = 0; i < this->getListenerCount(); ++i)
            {
                if (auto* listener = dynamic_cast<oct_listener*>(this->getListener(i)))
                {
                    listener->handleChildAddition(this, child);
                }
            }
        }
    }

    void deleteChild(oct_node* child)
    {
        uint32_t index = 0;
        while (index < mChildCount && mChild[index] != child)
        {
            ++index;
        }
        if (index == mChildCount)
        {
            XE_WARNS("OctreeErrors") << "Octree failed to delete requested child.";
            return;
        }
        for (uint32_t i = 0; i < this->getListenerCount(); ++i)
        {
            if (auto* listener = dynamic_cast<oct_listener*>(this->getListener(i)))
            {
                listener->handleChildRemoval(this, child);
            }
        }
        delete child;
        --mChildCount;
        mChild[index] = mChild[mChildCount];
        mChild[mChildCount] = nullptr;
        rebuildChildMap();
        collapseIfEmpty();
    }

    // An empty leaf leaves its parent, which may then be empty in turn.
    void collapseIfEmpty()
    {
        if (mChildCount == 0 && mData.empty() && mParent)
        {
            mParent->deleteChild(this);
        }
    }

    oct_node* findNodeAt(const XeVector4a& pos, float r)
    {
        const float m = gOctreeMinSize;
        oct_node* node = this;
        for (;;)
        {
            const float s = node->mSize[0];
            const bool inside = node->contains(pos);
            if (!(r > 2.f * s || !inside) || !node->mParent || (r <= m && s <= m) ||
                (!inside && s < r && r <= 2.f * s))
            {
                break;
            }
            node = node->mParent;
        }
        for (;;)
        {
            const uint8_t index = node->mChildMap[node->getOctant(pos)];
            if (index == NO_CHILD_NODES || !(r <= node->mSize[0]))
            {
                break;
            }
            node = node->mChild[index];
        }
        return node;
    }

protected:
    friend class XeOctreeRoot<T, H>;

    void store(T* data)
    {
        mData.push_back(element_holder(data));
        data->setBinIndex(static_cast<int32_t>(mData.size() - 1));
        this->notifyInsertion(data);
    }

    void updateMinMax()
    {
        mMax.setAdd(mCenter, mSize);
        mMin.setSub(mCenter, mSize);
    }

    void clearChildMap()
    {
        for (uint8_t& entry : mChildMap)
        {
            entry = NO_CHILD_NODES;
        }
    }

    void rebuildChildMap()
    {
        clearChildMap();
        for (uint32_t i = 0; i < mChildCount; ++i)
        {
            mChildMap[mChild[i]->getOctant()] = static_cast<uint8_t>(i);
        }
    }

    XeVector4a mCenter;
    XeVector4a mSize;
    XeVector4a mMax;
    XeVector4a mMin;
    oct_node* mParent = nullptr;
    uint8_t mOctant = NO_CHILD_NODES;
    oct_node* mChild[8] = {};
    uint8_t mChildMap[8];
    uint32_t mChildCount = 0;
    element_list mData;
};

// The top node: grows outward to take elements that land outside it and
// collapses a redundant top level when balanced. Keeps its identity while
// growing, so pointers to it stay valid.
template <class T, class H = XeOctreeCountedHolder<T>>
class XeOctreeRoot : public XeOctreeNode<T, H>
{
public:
    typedef XeOctreeNode<T, H> oct_node;

    static constexpr float MAX_ELEMENT_RADIUS = 4096.f;
    static constexpr float MAX_ELEMENT_DISTANCE = 1048576.f;

    XeOctreeRoot(const XeVector4a& center, const XeVector4a& size, oct_node* parent)
        : oct_node(center, size, parent)
    {
    }

    bool isLeaf() const override { return false; }

    bool balance() override
    {
        if (this->mChildCount != 1)
        {
            return true;
        }
        oct_node* child = this->mChild[0];
        if (child->isLeaf() || child->getElementCount() != 0)
        {
            return true;
        }
        this->mCenter = child->mCenter;
        this->mSize = child->mSize;
        this->updateMinMax();
        this->mChildCount = 0;
        this->mChild[0] = nullptr;
        this->clearChildMap();
        for (uint32_t i = 0; i < child->mChildCount; ++i)
        {
            this->addChild(child->mChild[i], true);
            child->mChild[i] = nullptr;
        }
        child->mChildCount = 0;
        delete child;
        return false;
    }

    bool insert(T* data) override
    {
        if (data == nullptr)
        {
            XE_WARNS("OctreeErrors") << "!!! INVALID ELEMENT ADDED TO OCTREE ROOT !!!";
            return false;
        }
        const float r = data->getBinRadius();
        // Written so that a radius that is not a number is refused too:
        // nothing could ever grow large enough to take it.
        if (!(r <= MAX_ELEMENT_RADIUS))
        {
            XE_WARNS("OctreeErrors") << "!!! ELEMENT EXCEEDS MAXIMUM SIZE IN OCTREE ROOT !!!";
            return false;
        }
        const XeVector4a& pos = data->getPositionGroup();
        for (int i = 0; i < 3; ++i)
        {
            // A position that is not a number is dropped with the far ones.
            if (!(std::fabs(pos[i] - this->mCenter[i]) < MAX_ELEMENT_DISTANCE))
            {
                return false;
            }
        }

        if (r < this->mSize[0] && this->contains(pos))
        {
            oct_node* node = this->findNodeAt(pos, r);
            if (node == this)
            {
                oct_node::insert(data);
            }
            else if (node->contains(pos))
            {
                node->insert(data);
            }
            else
            {
                XE_WARNS("OctreeErrors") << "Failed to insert data at child node";
            }
            return false;
        }

        if (this->mChildCount == 0)
        {
            while (!(r < this->mSize[0] && this->contains(pos)))
            {
                grow(pos);
            }
            oct_node::insert(data);
            return false;
        }

        while (!(r < this->mSize[0] && this->contains(pos)))
        {
            oct_node* node = new oct_node(this->mCenter, this->mSize, nullptr);
            grow(pos);
            node->mParent = this;
            node->mOctant = this->getOctant(node->mCenter);
            for (uint32_t i = 0; i < this->mChildCount; ++i)
            {
                node->mChild[i] = this->mChild[i];
                node->mChild[i]->mParent = node;
                this->mChild[i] = nullptr;
            }
            node->mChildCount = this->mChildCount;
            node->rebuildChildMap();
            this->mChildCount = 0;
            this->clearChildMap();
            this->mChild[0] = node;
            this->mChildCount = 1;
            this->mChildMap[node->mOctant] = 0;
            for (uint32_t i = 0; i < this->getListenerCount(); ++i)
            {
                if (auto* listener = dynamic_cast<typename oct_node::oct_listener*>(this->getListener(i)))
                {
                    listener->handleChildAddition(this, node);
                }
            }
        }
        return insert(data);
    }

private:
    // One doubling towards the position.
    void grow(const XeVector4a& pos)
    {
        const float s = this->mSize[0];
        float center[3];
        for (int i = 0; i < 3; ++i)
        {
            center[i] = this->mCenter[i] + (this->mCenter[i] < pos[i] ? s : -s);
        }
        this->mCenter = XeVector4a(center[0], center[1], center[2], 0.f);
        this->mSize = XeVector4a(s * 2.f);
        this->updateMinMax();
    }
};

// Walks a tree: by default each node is visited before its children, which
// follow in child order.
template <class T, class H = XeOctreeCountedHolder<T>>
class XeOctreeTraveler
{
public:
    typedef XeOctreeNode<T, H> oct_node;

    virtual void traverse(const oct_node* node)
    {
        visit(node);
        for (uint32_t i = 0; i < node->getChildCount(); ++i)
        {
            traverse(node->getChild(i));
        }
    }
    virtual void visit(const oct_node* node) = 0;

protected:
    ~XeOctreeTraveler() = default;
};
