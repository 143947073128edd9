#include "xehandle.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    class Widget : public XeHandleProvider<Widget>
    {
    public:
        virtual ~Widget() = default;
        int mValue = 1;
    };

    class Mixin
    {
    public:
        virtual ~Mixin() = default;
        int mPadding = 0;
    };

    // Widget is not the first base: its address differs from the object's.
    class Button : public Mixin, public Widget
    {
    public:
        int mClicks = 7;
    };

    class Other : public XeHandleProvider<Other>
    {
    };
} // namespace

TEST(Handle, DefaultHandlesShareOneTombstonePerType)
{
    XeHandle<Widget> a;
    XeHandle<Widget> b;
    XeHandle<Other> c;
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(a.getTombStone(), b.getTombStone());
    EXPECT_NE(static_cast<void*>(a.getTombStone().get()), static_cast<void*>(c.getTombStone().get()));
}

TEST(Handle, HandlesReadNullAfterTheirProviderDies)
{
    XeHandle<Widget> first;
    XeHandle<Widget> second;
    XeTombStone* tombstone = nullptr;
    {
        Widget widget;
        first = widget.getHandle();
        second = widget.getHandle();
        EXPECT_EQ(first.get(), &widget);
        EXPECT_EQ(second->mValue, 1);
        EXPECT_EQ(first.getTombStone(), second.getTombStone());
        tombstone = first.getTombStone().get();
        EXPECT_EQ(tombstone->getNumRefs(), 3); // root and two handles
    }
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(second.get(), nullptr);
    // The tombstone outlives its object until the last handle lets go.
    EXPECT_EQ(tombstone->getNumRefs(), 2);
}

TEST(Handle, RebindingKeepsOrKillsEarlierHandles)
{
    Widget a;
    Widget b;
    XeRootHandle<Widget> root;
    root.bind(&a);
    XeHandle<Widget> handle = root;
    root.bind(&a);
    EXPECT_EQ(handle.get(), &a);
    root.bind(&b);
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_EQ(XeHandle<Widget>(root).get(), &b);
}

TEST(Handle, HandleAsDerivedSharesTheTombstone)
{
    XeHandle<Button> asButton;
    XeHandle<Widget> asWidget;
    {
        auto button = std::make_unique<Button>();
        asWidget = button->getHandle();
        asButton = button->getHandleAs<Button>();
        EXPECT_EQ(asButton.get(), button.get());
        EXPECT_EQ(asButton->mClicks, 7);
        EXPECT_EQ(asWidget.get(), static_cast<Widget*>(button.get()));
        EXPECT_EQ(asButton.getTombStone(), asWidget.getTombStone());
    }
    EXPECT_EQ(asButton.get(), nullptr);
    EXPECT_EQ(asWidget.get(), nullptr);
}

TEST(Handle, CopiedProviderHandsOutItsOwnHandles)
{
    Widget original;
    XeHandle<Widget> handle = original.getHandle();
    {
        Widget copy(original);
        EXPECT_EQ(copy.getHandle().get(), &copy);
    }
    EXPECT_EQ(handle.get(), &original);
}
