#include "xevertexbuffer.h"

#include "xetestvertexbuffer.h"
#include "xevbopool.h"

#include "xecolor4u.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector4a.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using VB = XeVertexBuffer;
using Range = XeVertexBuffer::Range;

XePointer<XeVertexBuffer> makeBuffer(std::uint32_t mask, std::uint32_t verts, std::uint32_t indices)
{
    XePointer<XeVertexBuffer> buffer = new XeVertexBuffer(mask);
    EXPECT_TRUE(buffer->allocateBuffer(verts, indices));
    return buffer;
}

std::vector<std::uint8_t> readBack(std::uint32_t target, std::uint32_t name, std::uint32_t offset,
                                   std::uint32_t size)
{
    std::vector<std::uint8_t> bytes(size);
    glBindBuffer(target, name);
    glGetBufferSubData(target, offset, size, bytes.data());
    return bytes;
}

// A program mask without a real program: the attribute set-up only reads
// the mask.
struct BoundMask
{
    explicit BoundMask(std::uint32_t mask)
    {
        mShader.mAttributeMask = mask;
        XeGLSLShader::sCurBoundShaderPtr = &mShader;
    }
    ~BoundMask() { XeGLSLShader::sCurBoundShaderPtr = nullptr; }
    XeGLSLShader mShader;
};

std::uintptr_t attributeOffset(std::uint32_t index)
{
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    return reinterpret_cast<std::uintptr_t>(pointer);
}

GLint attributeParameter(std::uint32_t index, GLenum name)
{
    GLint value = 0;
    glGetVertexAttribiv(index, name, &value);
    return value;
}

using VertexBufferDeathTest = VertexBufferTest;
} // namespace

TEST(VertexBufferMath, PowersOfTwoLogsAndVertexSizes)
{
    const struct
    {
        std::uint32_t mN;
        std::uint32_t mPow2;
        std::uint32_t mLog2;
    } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 1}, {3, 4, 1}, {1000, 1024, 9}, {1024, 1024, 10},
                 {0x80000000u, 0x80000000u, 31}, {0x80000001u, 0, 31}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(VB::nextPowerOfTwo(c.mN), c.mPow2) << c.mN;
        EXPECT_EQ(VB::floorLog2(c.mN), c.mLog2) << c.mN;
    }
    EXPECT_EQ(VB::calcVertexSize(VB::MAP_VERTEX | VB::MAP_TEXCOORD0 | VB::MAP_COLOR), 28u);
    // Type 13 lives inside the position and adds nothing.
    EXPECT_EQ(VB::calcVertexSize(0x3FFF), 16u + 16 + 8 * 4 + 4 + 4 + 16 + 4 + 16 + 16 + 8);
}

TEST_F(VertexBufferTest, StreamsFollowEachOtherOnSixteenByteBoundaries)
{
    const struct
    {
        std::uint32_t mMask;
        std::uint32_t mVerts;
        std::vector<std::pair<int, std::uint32_t>> mOffsets;
        std::uint32_t mSize;
    } cases[] = {
        {VB::MAP_VERTEX | VB::MAP_TEXCOORD0 | VB::MAP_COLOR, 10, {{0, 0}, {2, 160}, {6, 240}, {13, 12}}, 288},
        {VB::MAP_COLOR | VB::MAP_WEIGHT, 3, {{6, 0}, {9, 16}}, 32},
        {VB::MAP_NORMAL | VB::MAP_JOINT, 1, {{1, 0}, {12, 16}}, 32},
    };
    for (const auto& c : cases)
    {
        auto buffer = makeBuffer(c.mMask, c.mVerts, 0);
        for (const auto& [type, offset] : c.mOffsets)
        {
            EXPECT_EQ(buffer->getOffset(type), offset) << c.mMask << " type " << type;
        }
        EXPECT_EQ(buffer->getSize(), c.mSize);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->getMappedData()) % 16, 0u);
    }
}

TEST_F(VertexBufferTest, ResizingKeepsOrReturnsTheStore)
{
    auto buffer = makeBuffer(VB::MAP_VERTEX | VB::MAP_TEXCOORD0 | VB::MAP_COLOR, 10, 6);
    XeStrider<XeVector4a> positions;
    ASSERT_TRUE(buffer->getPositionStrider(positions));
    positions[3].set(1.f, 2.f, 3.f);
    XeVertexBuffer::flushBuffers();
    std::uint8_t* const data = buffer->getMappedData();
    const std::uint32_t name = buffer->getGLBuffer();

    EXPECT_TRUE(buffer->allocateBuffer(10, 6));
    EXPECT_EQ(buffer->getMappedData(), data);
    EXPECT_EQ(buffer->getGLBuffer(), name);
    EXPECT_EQ(positions[3][1], 2.f);
    EXPECT_EQ(XeVertexBuffer::getPoolTotalBytes(), XeDefaultVBOPool::sizeClass(288) + XeDefaultVBOPool::sizeClass(12));

    // New counts give the old stores back to the pool's cache.
    auto* pool = static_cast<XeDefaultVBOPool*>(XeVertexBuffer::getPool());
    EXPECT_TRUE(buffer->allocateBuffer(20, 6));
    EXPECT_NE(buffer->getGLBuffer(), name);
    EXPECT_EQ(pool->mReserved, XeDefaultVBOPool::sizeClass(288));
    EXPECT_EQ(buffer->getNumVerts(), 20u);

    // A clone of the layout takes the source's counts and index form.
    XePointer<XeVertexBuffer> clone = new XeVertexBuffer(buffer->getTypeMask());
    buffer->cloneLayout(*clone);
    EXPECT_EQ(clone->getNumVerts(), 20u);
    EXPECT_EQ(clone->getNumIndices(), 6u);
    EXPECT_EQ(clone->getSize(), buffer->getSize());
    EXPECT_EQ(clone->getIndicesSize(), 12u);
    EXPECT_EQ(clone->getOffset(VB::TYPE_COLOR), buffer->getOffset(VB::TYPE_COLOR));
}

TEST_F(VertexBufferTest, DirtyRangesAreMergedAndUploadedInPieces)
{
    const struct
    {
        const char* mName;
        std::vector<std::pair<std::uint32_t, std::int32_t>> mMaps; // (first index, count)
        std::vector<Range> mRanges;
        std::vector<std::string> mUploads;
    } cases[] = {
        {"overlap", {{0, 50}, {25, 50}}, {{0, 149}}, {"bufferSubData 34963 0 150"}},
        {"touching", {{0, 50}, {50, 50}}, {{0, 99}, {100, 199}}, {"bufferSubData 34963 0 200"}},
        {"apart", {{100, 10}, {0, 10}}, {{200, 219}, {0, 19}}, {"bufferSubData 34963 0 20", "bufferSubData 34963 200 20"}},
        {"empty", {{10, 0}}, {}, {}},
        {"large",
         {{0, 100000}},
         {{0, 199999}},
         {"bufferSubData 34963 0 65536", "bufferSubData 34963 65536 65536", "bufferSubData 34963 131072 65536",
          "bufferSubData 34963 196608 3392"}},
    };
    for (const auto& c : cases)
    {
        auto buffer = makeBuffer(VB::MAP_VERTEX, 1, 100000);
        for (const auto& [index, n] : c.mMaps)
        {
            ASSERT_NE(buffer->mapIndexBuffer(index, n), nullptr) << c.mName;
        }
        EXPECT_EQ(buffer->getMappedIndexRanges(), c.mRanges) << c.mName;
        mGL.mCalls.clear();
        XeVertexBuffer::flushBuffers();
        std::vector<std::string> uploads;
        for (const auto& call : mGL.mCalls)
        {
            if (call.rfind("bufferSubData", 0) == 0)
            {
                uploads.push_back(call);
            }
        }
        EXPECT_EQ(uploads, c.mUploads) << c.mName;
        EXPECT_TRUE(buffer->getMappedIndexRanges().empty());
        EXPECT_FALSE(buffer->isMapped());
    }
}

TEST_F(VertexBufferTest, StridersWriteWhatGLReadsBack)
{
    auto buffer = makeBuffer(VB::MAP_VERTEX | VB::MAP_TEXCOORD0 | VB::MAP_COLOR, 4, 3);
    XeStrider<XeVector3> positions;
    XeStrider<XeVector2> texcoords;
    XeStrider<XeColor4U> colors;
    XeStrider<std::uint16_t> indices;
    ASSERT_TRUE(buffer->getPositionStrider(positions, 1, 2));
    ASSERT_TRUE(buffer->getTexCoord0Strider(texcoords, 2, -1));
    ASSERT_TRUE(buffer->getColorStrider(colors));
    ASSERT_TRUE(buffer->getIndexStrider(indices));
    EXPECT_EQ(positions.getStride(), 16);
    EXPECT_EQ(texcoords.getStride(), 8);
    positions[1] = XeVector3(5.f, 6.f, 7.f); // vertex 2
    texcoords[1] = XeVector2(0.25f, 0.75f);  // vertex 3
    colors[3] = XeColor4U(1, 2, 3, 4);
    indices[2] = 0xBEEF;
    EXPECT_EQ(buffer->getMappedVertexRanges(), (std::vector<Range>{{16, 47}, {80, 95}, {96, 111}}));
    XeVertexBuffer::flushBuffers();

    float position[3];
    auto bytes = readBack(GL_ARRAY_BUFFER, buffer->getGLBuffer(), 32, 12);
    std::memcpy(position, bytes.data(), 12);
    EXPECT_EQ(position[2], 7.f);
    float texcoord[2];
    bytes = readBack(GL_ARRAY_BUFFER, buffer->getGLBuffer(), 64 + 24, 8);
    std::memcpy(texcoord, bytes.data(), 8);
    EXPECT_EQ(texcoord[1], 0.75f);
    EXPECT_EQ(readBack(GL_ARRAY_BUFFER, buffer->getGLBuffer(), 96 + 12, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    std::uint16_t index = 0;
    bytes = readBack(GL_ELEMENT_ARRAY_BUFFER, buffer->getGLIndices(), 4, 2);
    std::memcpy(&index, bytes.data(), 2);
    EXPECT_EQ(index, 0xBEEF);
}

TEST_F(VertexBufferTest, RangesOutsideTheStoreAreRefused)
{
    auto buffer = makeBuffer(VB::MAP_VERTEX | VB::MAP_COLOR, 10, 8);
    const struct
    {
        const char* mName;
        bool (*mGet)(XeVertexBuffer&);
        const char* mWarning;
    } cases[] = {
        {"count past the end",
         [](XeVertexBuffer& b) { XeStrider<XeVector4a> s; return b.getPositionStrider(s, 5, 6); }, "mapVertexBuffer failed!"},
        {"index past the end",
         [](XeVertexBuffer& b) { XeStrider<XeColor4U> s; return b.getColorStrider(s, 11, -1); }, "mapVertexBuffer failed!"},
        {"huge count",
         [](XeVertexBuffer& b) { XeStrider<XeColor4U> s; return b.getColorStrider(s, 1, 0x7FFFFFFF); }, "mapVertexBuffer failed!"},
        {"indices past the end",
         [](XeVertexBuffer& b) { XeStrider<std::uint16_t> s; return b.getIndexStrider(s, 4, 5); }, "mapIndexBuffer failed!"},
        {"index start past the end",
         [](XeVertexBuffer& b) { XeStrider<std::uint16_t> s; return b.getIndexStrider(s, 9, 0); }, "mapIndexBuffer failed!"},
    };
    for (const auto& c : cases)
    {
        const std::size_t before = count(XeError::LEVEL_WARN, c.mWarning);
        EXPECT_FALSE(c.mGet(*buffer)) << c.mName;
        EXPECT_EQ(count(XeError::LEVEL_WARN, c.mWarning), before + 1) << c.mName;
    }
    EXPECT_FALSE(buffer->isMapped());
    // The last vertex and an empty range at the end are fine.
    XeStrider<XeColor4U> last;
    EXPECT_TRUE(buffer->getColorStrider(last, 9, 1));
    EXPECT_TRUE(buffer->getColorStrider(last, 10, 0));
    EXPECT_EQ(buffer->getMappedVertexRanges(), (std::vector<Range>{{160 + 36, 160 + 39}}));
}

TEST_F(VertexBufferTest, IndexDataSwitchesToThirtyTwoBitsWithinTheStore)
{
    auto buffer = makeBuffer(VB::MAP_VERTEX, 4, 100);
    buffer->setBuffer();
    const std::uint32_t values[] = {7, 70000, 3};
    EXPECT_TRUE(buffer->setIndexData(values, 47, 3));
    EXPECT_EQ(buffer->getNumIndices(), 50u);
    EXPECT_EQ(buffer->getIndicesStride(), 4u);
    EXPECT_EQ(buffer->getIndicesType(), static_cast<std::uint32_t>(GL_UNSIGNED_INT));
    std::uint32_t read[3];
    const auto bytes = readBack(GL_ELEMENT_ARRAY_BUFFER, buffer->getGLIndices(), 47 * 4, 12);
    std::memcpy(read, bytes.data(), 12);
    EXPECT_EQ(read[1], 70000u);

    // Past the 200-byte store nothing is written.
    mGL.mCalls.clear();
    EXPECT_FALSE(buffer->setIndexData(values, 48, 3));
    EXPECT_EQ(mGL.countCalls("bufferSubData"), 0u);
    EXPECT_EQ(buffer->getNumIndices(), 50u);

    // Indexed draws use the 32-bit form.
    mGL.mCalls.clear();
    buffer->draw(VB::TRIANGLES, 3, 47);
    EXPECT_EQ(mGL.mCalls, (std::vector<std::string>{"drawRangeElements 4 0 3 3 5125 188"}));
}

TEST_F(VertexBufferTest, AttributesFollowTheProgramsMask)
{
    const struct
    {
        const char* mName;
        std::uint32_t mProgramMask;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> mReads; // attribute, stream type
    } cases[] = {
        {"diffuse and emissive", VB::MAP_VERTEX | VB::MAP_COLOR | VB::MAP_EMISSIVE, {{0, 0}, {6, 7}, {7, 7}}},
        {"emissive only", VB::MAP_VERTEX | VB::MAP_EMISSIVE, {{6, 7}, {7, 7}}},
        {"diffuse only", VB::MAP_VERTEX | VB::MAP_COLOR | VB::MAP_TEXCOORD0, {{6, 6}, {2, 2}}},
    };
    for (const auto& c : cases)
    {
        auto buffer = makeBuffer(VB::MAP_VERTEX | VB::MAP_TEXCOORD0 | VB::MAP_COLOR | VB::MAP_EMISSIVE, 10, 0);
        XeVertexBuffer::unbind();
        BoundMask program(c.mProgramMask);
        buffer->setBuffer();
        for (const auto& [attribute, stream] : c.mReads)
        {
            EXPECT_EQ(attributeOffset(attribute), buffer->getOffset(stream)) << c.mName << " " << attribute;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Joints and texture indices are integer attributes; the texture index is
    // the position's fourth word.
    auto buffer = makeBuffer(VB::MAP_VERTEX | VB::MAP_NORMAL | VB::MAP_JOINT, 4, 0);
    XeVertexBuffer::unbind();
    BoundMask program(VB::MAP_VERTEX | VB::MAP_JOINT | VB::MAP_TEXTURE_INDEX);
    buffer->setBuffer();
    EXPECT_EQ(attributeParameter(12, GL_VERTEX_ATTRIB_ARRAY_INTEGER), GL_TRUE);
    EXPECT_EQ(attributeParameter(12, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_UNSIGNED_SHORT);
    EXPECT_EQ(attributeOffset(12), buffer->getOffset(12));
    EXPECT_EQ(attributeParameter(13, GL_VERTEX_ATTRIB_ARRAY_INTEGER), GL_TRUE);
    EXPECT_EQ(attributeOffset(13), 12u);
    EXPECT_EQ(attributeParameter(13, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 16);
}

TEST_F(VertexBufferTest, SetBufferUploadsForgottenMapsAndSkipsSetUpWithoutAProgram)
{
    auto buffer = makeBuffer(VB::MAP_VERTEX | VB::MAP_COLOR, 4, 0);
    XeStrider<XeColor4U> colors;
    ASSERT_TRUE(buffer->getColorStrider(colors));
    colors[0] = XeColor4U(9, 9, 9, 9);
    mGL.mCalls.clear();
    buffer->setBuffer();
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Missing call to unmapBuffer or flushBuffers"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "without a bound program"), 1u);
    EXPECT_EQ(mGL.countCalls("bufferSubData"), 1u);
    EXPECT_EQ(XeVertexBuffer::sGLRenderBuffer, buffer->getGLBuffer());
    EXPECT_TRUE(buffer->isMapped()); // only flushBuffers clears the mark
    XeVertexBuffer::flushBuffers();
    EXPECT_FALSE(buffer->isMapped());
}

TEST_F(VertexBufferTest, ClientArraysFollowTheMask)
{
    const std::uint32_t masks[] = {VB::MAP_VERTEX | VB::MAP_COLOR, VB::MAP_VERTEX | VB::MAP_JOINT, 0};
    for (const std::uint32_t mask : masks)
    {
        XeVertexBuffer::setupClientArrays(mask);
        for (std::uint32_t t = 0; t < VB::TYPE_MAX; ++t)
        {
            EXPECT_EQ(attributeParameter(t, GL_VERTEX_ATTRIB_ARRAY_ENABLED) != 0, (mask & (1u << t)) != 0)
                << mask << " " << t;
        }
        EXPECT_EQ(XeVertexBuffer::sLastMask, mask);
    }
}

TEST_F(VertexBufferTest, NamesAreReleasedOneFrameLaterAndDroppedWithoutGL)
{
    drainDeletionRing(20);
    const std::uint32_t a = 501;
    const std::uint32_t b = 502;
    const std::uint32_t c = 503;
    XeVertexBuffer::deleteBuffers(1, &a); // frame 20: deletes the drain's name
    mGL.mDeletedNames.clear();
    XeVertexBuffer::deleteBuffers(1, &b); // frame 20 again: nothing
    EXPECT_TRUE(mGL.mDeletedNames.empty());
    XeImageGL::sFrameCount = 21;
    XeVertexBuffer::deleteBuffers(1, &c);
    EXPECT_EQ(mGL.mDeletedNames, (std::vector<std::uint32_t>{a, b}));

    gGLManager.mInitialized = false;
    const std::uint32_t d = 504;
    XeImageGL::sFrameCount = 22;
    XeVertexBuffer::deleteBuffers(1, &d);
    gGLManager.mInitialized = true;
    XeImageGL::sFrameCount = 23;
    mGL.mDeletedNames.clear();
    XeVertexBuffer::deleteBuffers(1, &a);
    XeImageGL::sFrameCount = 24;
    XeVertexBuffer::deleteBuffers(1, &a);
    // c waited in frame 21's list, which frame 22's dropped call never
    // reached; d was never kept.
    EXPECT_EQ(mGL.mDeletedNames, (std::vector<std::uint32_t>{a}));
}

TEST_F(VertexBufferTest, NamesComeFromAPerThreadCacheOf4096)
{
    const struct
    {
        bool mIsATI;
        std::size_t mGenCalls;
    } cases[] = {{false, 1}, {true, 4096}};
    for (const auto& c : cases)
    {
        gGLManager.mIsATI = c.mIsATI;
        mGL.mCalls.clear();
        std::vector<std::uint32_t> names;
        std::string error;
        // A fresh thread has an empty cache and its own context.
        std::thread worker([&] {
            XeTestGLContext context;
            if (!context.ok())
            {
                error = context.error();
                return;
            }
            for (int i = 0; i < 4097; ++i)
            {
                names.push_back(XeVertexBuffer::genBuffer());
            }
        });
        worker.join();
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_EQ(mGL.mCalls.size(), c.mGenCalls * 2) << c.mIsATI; // a refill at the first and the 4097th
        EXPECT_EQ(mGL.mCalls.front(), c.mIsATI ? "genBuffers 1" : "genBuffers 4096");
        // The last generated name goes first.
        EXPECT_GT(names[0], names[1]);
        EXPECT_EQ(names[4095] + 4095, names[0]);
    }
}

TEST_F(VertexBufferTest, NonPoolingModeUploadsTheWholeStoreIntoAFreshName)
{
    XeVertexBuffer::cleanupClass();
    gGLManager.mIsApple = true;
    XeVertexBuffer::initClass();
    auto buffer = makeBuffer(VB::MAP_VERTEX | VB::MAP_COLOR, 2, 0);
    EXPECT_EQ(buffer->getGLBuffer(), 0u);
    EXPECT_EQ(XeVertexBuffer::getPoolTotalBytes(), 48u);

    XeStrider<XeColor4U> colors;
    ASSERT_TRUE(buffer->getColorStrider(colors));
    EXPECT_TRUE(buffer->getMappedVertexRanges().empty());
    colors[1] = XeColor4U(4, 3, 2, 1);
    mGL.mCalls.clear();
    XeVertexBuffer::flushBuffers();
    EXPECT_EQ(mGL.countCalls("bufferData 34962 48"), 1u);
    const std::uint32_t first = buffer->getGLBuffer();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(readBack(GL_ARRAY_BUFFER, first, 36, 4), (std::vector<std::uint8_t>{4, 3, 2, 1}));

    // A direct setter copies into the client store and marks the buffer; the
    // next upload replaces the name.
    const XeColor4U more[2] = {{8, 8, 8, 8}, {5, 6, 7, 8}};
    buffer->setColorData(more);
    EXPECT_TRUE(buffer->isMapped());
    XeVertexBuffer::flushBuffers();
    EXPECT_NE(buffer->getGLBuffer(), first);
    EXPECT_EQ(readBack(GL_ARRAY_BUFFER, buffer->getGLBuffer(), 36, 4), (std::vector<std::uint8_t>{5, 6, 7, 8}));
}

TEST_F(VertexBufferTest, DestroyingAMappedBufferFlushesTheOthersAndReturnsItsStores)
{
    auto other = makeBuffer(VB::MAP_VERTEX, 2, 0);
    XePointer<XeVertexBuffer> doomed = makeBuffer(VB::MAP_VERTEX, 4, 6);
    XeStrider<XeVector4a> positions;
    ASSERT_TRUE(other->getPositionStrider(positions));
    ASSERT_TRUE(doomed->getPositionStrider(positions));
    mGL.mCalls.clear();
    doomed = nullptr;
    EXPECT_EQ(mGL.countCalls("bufferSubData"), 1u); // only the other buffer's range
    EXPECT_FALSE(other->isMapped());
    auto* pool = static_cast<XeDefaultVBOPool*>(XeVertexBuffer::getPool());
    EXPECT_EQ(pool->mReserved, XeDefaultVBOPool::sizeClass(64) + XeDefaultVBOPool::sizeClass(12));
}

TEST_F(VertexBufferTest, DrawsAndRecordedDraws)
{
    XeTestTarget target;
    mGL.mForwardDraws = false;
    auto buffer = makeBuffer(VB::MAP_VERTEX, 3, 3);
    XeStrider<std::uint16_t> indices;
    XeStrider<XeVector4a> positions;
    ASSERT_TRUE(buffer->getIndexStrider(indices));
    ASSERT_TRUE(buffer->getPositionStrider(positions));
    for (std::uint16_t i = 0; i < 3; ++i)
    {
        indices[i] = i;
        positions[i].set(i, 1.f - i, 0.f);
    }
    XeVertexBuffer::flushBuffers();
    XeTestProgram program(false);
    program.mShader.bind();
    buffer->setBuffer();
    mGL.mCalls.clear();
    buffer->drawArrays(VB::LINE_LOOP, 1, 2);
    buffer->drawRange(VB::POINTS, 1, 2, 2, 1);
    buffer->drawArrays(99, 0, 3); // unknown mode: nothing
    EXPECT_EQ(mGL.mCalls, (std::vector<std::string>{"drawArrays 2 1 2", "drawRangeElements 0 1 2 2 5123 2"}));

    XeRecordedDraw empty;
    mGL.mCalls.clear();
    empty.draw();
    EXPECT_TRUE(mGL.mCalls.empty());

    XeRecordedDraw record;
    record.mBuffer = buffer;
    record.mMode = VB::TRIANGLES;
    record.mCount = 3;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    record.mTexName = texture;
    glActiveTexture(GL_TEXTURE3);
    record.draw();
    EXPECT_EQ(mGL.mCalls, (std::vector<std::string>{"activeTexture " + std::to_string(GL_TEXTURE0),
                                                    "bindTexture 3553 " + std::to_string(texture),
                                                    "drawArrays 4 0 3"}));
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), texture);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(VertexBufferTest, DrawRangesAreCheckedOnlyWithDebugChecks)
{
    auto buffer = makeBuffer(VB::MAP_VERTEX, 10, 3);
    EXPECT_TRUE(buffer->validateRange(0, 10, 3, 0));
    gGLDebugChecks = true;
    EXPECT_TRUE(buffer->validateRange(0, 9, 3, 0));
}

TEST_F(VertexBufferDeathTest, BadRangesAndMissingStreamsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto buffer = makeBuffer(VB::MAP_VERTEX, 10, 3);
    const struct
    {
        void (*mRun)(XeVertexBuffer&);
        const char* mPattern;
    } cases[] = {
        {[](XeVertexBuffer& b) { b.validateRange(0, 10, 3, 0); }, "Bad vertex buffer draw range: \\[0, 10\\] vs 10"},
        {[](XeVertexBuffer& b) { b.validateRange(0, 9, 3, 1); }, "Bad index buffer draw range: \\[1, 4\\]"},
        {[](XeVertexBuffer& b) { XeStrider<XeColor4U> s; b.getColorStrider(s); },
         "VertexBufferStrider could not find valid vertex data."},
    };
    for (const auto& c : cases)
    {
        EXPECT_DEATH(
            {
                dieWithRecords();
                gGLDebugChecks = true;
                c.mRun(*buffer);
            },
            c.mPattern);
    }
}
