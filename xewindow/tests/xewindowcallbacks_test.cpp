#include "xewindowcallbacks.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

TEST(XeWindowCallbacks, DefaultsAcceptCloseRequestsAndHandleNothingElse)
{
    ScopedLogCapture log;
    XeWindowCallbacks callbacks;
    EXPECT_TRUE(callbacks.handleCloseRequest(nullptr));
    EXPECT_FALSE(callbacks.handleMouseDown(nullptr, XeCoordGL(1, 1), 0));
    EXPECT_FALSE(callbacks.handleTranslatedKeyDown(65, 0, false));
    EXPECT_EQ(DROP_NONE, callbacks.handleDragNDrop(nullptr, XeCoordGL(), 0, DRAG_DROPPED, "text"));
    EXPECT_EQ("", callbacks.translateString("MBError"));
    // A receiver that gets focus reports but did not override them is told.
    callbacks.handleFocus(nullptr);
    EXPECT_EQ(1u, log.count(XeError::LEVEL_WARN, "Called handleFocus proto"));
}
