#include "httpoperation.h"

#include "httpreplyqueue.h"
#include "httptestsupport.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

using namespace XeCore;

namespace
{
// A bare operation with the default stages.
class PlainOp : public HttpOperation
{
};

std::string handleText(HttpHandle handle)
{
    std::ostringstream out;
    out << handle;
    return out.str();
}
} // namespace

TEST(HttpOperation, HandleIsStableAndNamesTheOperationWhileItLives)
{
    ScopedLogCapture log;
    auto op = std::make_shared<PlainOp>();
    const HttpHandle handle = op->getOrCreateHandle();
    ASSERT_NE(handle, HTTP_HANDLE_INVALID);
    EXPECT_EQ(op->getOrCreateHandle(), handle);
    EXPECT_EQ(HttpOperation::findByHandle(handle), op);

    EXPECT_EQ(HttpOperation::findByHandle(HTTP_HANDLE_INVALID), nullptr);
    EXPECT_TRUE(log.empty());

    op.reset();
    EXPECT_EQ(HttpOperation::findByHandle(handle), nullptr);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Could not find operation for handle " + handleText(handle)), 1u);
}

TEST(HttpOperation, HandleNeedsAnOwningSharedReference)
{
    PlainOp unowned;
    EXPECT_THROW(unowned.getOrCreateHandle(), std::bad_weak_ptr);
}

TEST(HttpOperation, NotifyTellsTheHandlerTheStatusOnlyWhenThereIsOne)
{
    auto op = std::make_shared<PlainOp>();
    op->notifyHandler(nullptr); // no handler: nothing happens

    auto handler = std::make_shared<RecordingHandler>();
    op->setReplyTarget(nullptr, handler);
    op->setStatus(HttpStatus(HttpStatus::TYPE_CORE, CORE_OP_CANCELED));
    op->notifyHandler(nullptr);
    ASSERT_EQ(handler->mReplies.size(), 1u);
    EXPECT_EQ(handler->mReplies[0].mHandle, op->getOrCreateHandle());
    EXPECT_EQ(handler->mReplies[0].mStatus, HttpStatus(HttpStatus::TYPE_CORE, CORE_OP_CANCELED));
}

TEST(HttpOperation, ReplyGoesToTheReplyQueueOrIsDropped)
{
    ScopedLogCapture log;
    auto op = std::make_shared<PlainOp>();
    op->setTracing(1);
    op->addAsReply(); // no reply queue: dropped
    EXPECT_EQ(op.use_count(), 1);

    auto replies = std::make_shared<HttpReplyQueue>();
    op->setReplyTarget(replies, nullptr);
    op->addAsReply();
    EXPECT_EQ(replies->fetchOp(), op);
    EXPECT_EQ(replies->fetchOp(), nullptr);
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "TRACE, ToReplyQueue, Handle:  " + handleText(op->getOrCreateHandle())),
              2u);
}

TEST(HttpReplyQueue, FetchAllHandsOverInFinishingOrder)
{
    HttpReplyQueue queue;
    std::vector<HttpOperation::ptr_t> ops = {std::make_shared<PlainOp>(), std::make_shared<PlainOp>(),
                                             std::make_shared<PlainOp>()};
    for (const auto& op : ops)
    {
        queue.addOp(op);
    }
    HttpReplyQueue::OpContainer taken;
    queue.fetchAll(taken);
    EXPECT_EQ(taken, ops);
    HttpReplyQueue::OpContainer none;
    queue.fetchAll(none);
    EXPECT_TRUE(none.empty());
}

TEST(HttpOperationDeathTest, DefaultStagesAreFatal)
{
    const struct
    {
        const char* message;
        std::function<void(HttpOperation&)> stage;
    } cases[] = {
        {"Default stageFromRequest method may not be called.", [](HttpOperation& op) { op.stageFromRequest(nullptr); }},
        {"Default stageFromReady method may not be called.", [](HttpOperation& op) { op.stageFromReady(nullptr); }},
        {"Default stageFromActive method may not be called.", [](HttpOperation& op) { op.stageFromActive(nullptr); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_DEATH(
            {
                XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
                auto op = std::make_shared<PlainOp>();
                c.stage(*op);
            },
            c.message);
    }
}
