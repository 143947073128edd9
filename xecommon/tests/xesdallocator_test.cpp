#include "sdtestutil.h"

#include "xesd.h"
#include "xesdallocator.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
// A map per element with a few scalars: every block size the trees use.
XeSD make_tree(int items)
{
    XeSD tree = XeSD::newArray();
    for (int i = 0; i < items; ++i)
    {
        XeSD item;
        item["name"] = "item " + std::to_string(i);
        item["count"] = i;
        item["price"] = i * 0.5;
        tree.pushBack(item);
    }
    return tree;
}

bool tree_is_intact(const XeSD& tree, int items)
{
    if (static_cast<int>(tree.size()) != items)
    {
        return false;
    }
    for (int i = 0; i < items; ++i)
    {
        const XeSD& item = tree.at(static_cast<std::size_t>(i));
        if (item.at("name").stringRef() != "item " + std::to_string(i) || item.at("count").toInteger() != i ||
            item.at("price").toReal() != i * 0.5)
        {
            return false;
        }
    }
    return true;
}
} // namespace

// Blocks released on one thread are reused there; trees cross threads
// whole; what a thread keeps stays within the bound, also after releasing
// a tree larger than it.
TEST(XeSDAllocator, KeepsABoundedStockPerThreadAndTreesCrossThreads)
{
    XeSD built = make_tree(1000);
    std::size_t keptAfterRelease = 0;
    std::size_t keptAfterRebuild = 0;
    bool rebuiltIntact = false;
    std::thread other(
        [&]
        {
            XeSD tree = std::move(built);
            tree.clear();
            keptAfterRelease = xesd_memory::keptBytes();
            XeSD again = make_tree(1000);
            keptAfterRebuild = xesd_memory::keptBytes();
            rebuiltIntact = tree_is_intact(again, 1000);

            XeSD huge = make_tree(200000);
            huge.clear();
            EXPECT_LE(xesd_memory::keptBytes(), xesd_memory::kKeptBytesPerThread);
        });
    other.join();
    EXPECT_GT(keptAfterRelease, 0u);
    EXPECT_LT(keptAfterRebuild, keptAfterRelease);
    EXPECT_TRUE(rebuiltIntact);
}

// A thread that ends hands its stock back (the leak checker of the
// sanitizer build sees any block left behind), and a tree released while the
// thread's own objects are destroyed, after that, is freed too.
TEST(XeSDAllocator, ThreadEndReturnsTheStock)
{
    std::thread worker(
        []
        {
            thread_local XeSD heldUntilThreadEnd;
            heldUntilThreadEnd = make_tree(100);
            XeSD released = make_tree(100);
            released.clear();
            EXPECT_GT(xesd_memory::keptBytes(), 0u);
        });
    worker.join();
    XeSD tree = make_tree(10);
    EXPECT_TRUE(tree_is_intact(tree, 10));
}
