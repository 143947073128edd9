#include "httpresponse.h"

#include "bufferarray.h"

#include <gtest/gtest.h>

using namespace XeCore;

TEST(HttpResponse, BodyIsHeldByReferenceAndReplacedOnce)
{
    BufferArray* first = new BufferArray();
    BufferArray* second = new BufferArray();
    first->append("abc", 3);

    HttpResponse* response = new HttpResponse();
    EXPECT_EQ(response->getBodySize(), 0u);
    response->setBody(first);
    response->setBody(first); // the same body again changes nothing
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(response->getBodySize(), 3u);

    response->setBody(second);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 2);

    response->release(); // releases its body with it
    EXPECT_EQ(second->getRefCount(), 1);
    first->release();
    second->release();
}
