#include "xecheckedhandle.h"

#include <boost/exception/get_error_info.hpp>
#include <boost/stacktrace.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

struct Target : public XeHandleProvider<Target>
{
    int mValue = 42;
};

TEST(XeCheckedHandle, GivesTheLiveTarget)
{
    Target target;
    XeCheckedHandle<Target> handle = target.getHandle();
    EXPECT_NO_THROW(handle.check());
    EXPECT_EQ(handle.get(), &target);
    EXPECT_EQ(handle->mValue, 42);
    EXPECT_EQ((*handle).mValue, 42);
}

TEST(XeCheckedHandle, StaleHandleThrowsWithThePlaceOfTheAccess)
{
    auto target = std::make_unique<Target>();
    XeCheckedHandle<Target> handle = target->getHandle();
    target.reset();
    EXPECT_EQ(handle.getHandle().get(), nullptr);

    int line = 0;
    try
    {
        line = __LINE__ + 1;
        handle.check();
        FAIL() << "no exception";
    }
    catch (const XeCheckedHandleBase::Stale& stale)
    {
        EXPECT_STREQ(stale.what(), "Attempt to access stale handle.");
        const XeException& base = stale; // an XeException, and so a runtime error
        EXPECT_NE(dynamic_cast<const std::runtime_error*>(&base), nullptr);
        const char* const* file = boost::get_error_info<boost::throw_file>(stale);
        const int* thrown_line = boost::get_error_info<boost::throw_line>(stale);
        ASSERT_NE(file, nullptr);
        ASSERT_NE(thrown_line, nullptr);
        EXPECT_TRUE(std::string(*file).ends_with("xecheckedhandle_test.cpp")) << *file;
        EXPECT_EQ(*thrown_line, line);
        EXPECT_NE(boost::get_error_info<errinfo_stacktrace>(stale), nullptr);
    }

    EXPECT_THROW(handle.get(), XeCheckedHandleBase::Stale);
    EXPECT_THROW((void)handle->mValue, XeCheckedHandleBase::Stale);
    // A handle that was never bound is stale as well.
    EXPECT_THROW(XeCheckedHandle<Target>(XeHandle<Target>()).check(), XeCheckedHandleBase::Stale);
}

} // namespace
