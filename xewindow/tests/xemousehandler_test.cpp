#include "xemousehandler.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Writes down which handler ran; every handler answers true.
class RecordingHandler : public XeMouseHandler
{
public:
    bool handleMouseDown(std::int32_t, std::int32_t, MASK) override { return note("down"); }
    bool handleMouseUp(std::int32_t, std::int32_t, MASK) override { return note("up"); }
    bool handleMiddleMouseDown(std::int32_t, std::int32_t, MASK) override { return note("mdown"); }
    bool handleMiddleMouseUp(std::int32_t, std::int32_t, MASK) override { return note("mup"); }
    bool handleRightMouseDown(std::int32_t, std::int32_t, MASK) override { return note("rdown"); }
    bool handleRightMouseUp(std::int32_t, std::int32_t, MASK) override { return note("rup"); }
    bool handleDoubleClick(std::int32_t, std::int32_t, MASK) override { return note("double"); }
    bool handleHover(std::int32_t, std::int32_t, MASK) override { return note("hover"); }
    bool handleScrollWheel(std::int32_t, std::int32_t, std::int32_t) override { return note("wheel"); }
    bool handleScrollHWheel(std::int32_t, std::int32_t, std::int32_t) override { return note("hwheel"); }
    bool handleToolTip(std::int32_t, std::int32_t, MASK) override { return note("tip"); }
    const std::string& getName() const override { return mName; }
    void onMouseCaptureLost() override {}
    void screenPointToLocal(std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) const override {}
    void localPointToScreen(std::int32_t, std::int32_t, std::int32_t*, std::int32_t*) const override {}
    bool hasMouseCapture() override { return false; }

    bool note(const char* what)
    {
        mCalls.push_back(what);
        return true;
    }

    std::string mName = "recorder";
    std::vector<std::string> mCalls;
};
} // namespace

TEST(XeMouseHandler, AnyClickReachesTheHandlerOfItsTypeAndDirection)
{
    struct Case
    {
        std::int32_t type;
        bool down;
        const char* handler; // null: no handler runs
        bool result;
        const char* logged;
    };
    const Case cases[] = {
        {CLICK_LEFT, true, "down", true, nullptr},
        {CLICK_LEFT, false, "up", true, nullptr},
        {CLICK_MIDDLE, true, "mdown", true, nullptr},
        {CLICK_MIDDLE, false, "mup", true, nullptr},
        {CLICK_RIGHT, true, "rdown", true, nullptr},
        {CLICK_RIGHT, false, "rup", true, nullptr},
        {CLICK_DOUBLELEFT, true, "double", true, nullptr},
        {CLICK_DOUBLELEFT, false, "double", true, nullptr},
        {CLICK_BUTTON4, true, nullptr, false, "Handle mouse button 4 down."},
        {CLICK_BUTTON5, false, nullptr, false, "Handle mouse button 5 up."},
        {17, true, nullptr, false, "Unhandled enum."},
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        RecordingHandler handler;
        EXPECT_EQ(c.result,
                  handler.handleAnyMouseClick(1, 2, 0, static_cast<XeMouseClickType>(c.type), c.down))
            << c.type << " " << c.down;
        const std::vector<std::string> expected =
            c.handler ? std::vector<std::string>{c.handler} : std::vector<std::string>{};
        EXPECT_EQ(expected, handler.mCalls) << c.type << " " << c.down;
        if (c.logged)
        {
            EXPECT_EQ(1u, log.count(c.logged)) << c.logged;
        }
    }
}
