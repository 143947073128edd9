#include "bufferarraystream.h"

#include "bufferarray.h"

#include "bufferarrayptr.h"

#include <gtest/gtest.h>

#include <string>

using XeCore::BufferArray;
using XeCore::BufferArrayStream;

namespace
{
ArrayPtr makeArray(const std::string& bytes)
{
    ArrayPtr array(new BufferArray());
    array->append(bytes.data(), bytes.size());
    return array;
}

std::string contents(const BufferArray& array)
{
    std::string out(array.size(), '\0');
    array.read(0, out.data(), out.size());
    return out;
}

typedef std::char_traits<char> traits;
} // namespace

TEST(BufferArrayStream, ReadsToTheEndAndAppendsWrites)
{
    ArrayPtr array = makeArray("hello");
    BufferArrayStream stream(array.get());
    EXPECT_EQ(array->getRefCount(), 2);
    std::string word;
    stream >> word;
    EXPECT_EQ(word, "hello");
    EXPECT_TRUE(stream.eof());
    stream.clear();

    stream << "abc" << std::flush;
    EXPECT_EQ(array->size(), 8u);
    EXPECT_EQ(contents(*array), "helloabc");
    EXPECT_EQ(stream.rdbuf()->in_avail(), 3);
    EXPECT_EQ(stream.get(), 'a');
}

TEST(BufferArrayStream, ByteValuesAboveSevenBitsAreNotEndOfFile)
{
    ArrayPtr array = makeArray(std::string("\xff\x80", 2));
    BufferArrayStream stream(array.get());
    EXPECT_EQ(stream.get(), 255);
    EXPECT_EQ(stream.get(), 128);
    EXPECT_EQ(stream.get(), traits::eof());
}

TEST(BufferArrayStream, SeeksFollowTheBuffersOwnRules)
{
    ArrayPtr array = makeArray("0123456789");
    const struct
    {
        const char* name;
        std::streamoff offset;
        std::ios_base::seekdir way;
        std::ios_base::openmode which;
        std::streamoff result;
    } cases[] = {
        {"input from the end by 0", 0, std::ios_base::end, std::ios_base::in, 9},
        {"input from the end counts backwards", 4, std::ios_base::end, std::ios_base::in, 6},
        {"input past the end stops at the last byte", 50, std::ios_base::beg, std::ios_base::in, 9},
        {"input from the start", 3, std::ios_base::beg, std::ios_base::in, 3},
        {"output from the end by 0", 0, std::ios_base::end, std::ios_base::out, 10},
        {"output past the end stops at the end", 50, std::ios_base::beg, std::ios_base::out, 10},
        {"both sides", 0, std::ios_base::beg, std::ios_base::in | std::ios_base::out, -1},
        {"neither side", 0, std::ios_base::beg, std::ios_base::openmode(), -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BufferArrayStream stream(array.get());
        EXPECT_EQ(std::streamoff(stream.rdbuf()->pubseekoff(c.offset, c.way, c.which)), c.result);
    }

    BufferArrayStream stream(array.get());
    stream.rdbuf()->pubseekoff(4, std::ios_base::end, std::ios_base::in);
    EXPECT_EQ(stream.get(), '6');
    stream.rdbuf()->pubseekoff(-2, std::ios_base::cur, std::ios_base::in);
    EXPECT_EQ(stream.get(), '5');

    ArrayPtr empty(new BufferArray());
    BufferArrayStream none(empty.get());
    EXPECT_EQ(std::streamoff(none.rdbuf()->pubseekoff(0, std::ios_base::beg, std::ios_base::in)), -1);
}

TEST(BufferArrayStream, PutBackStepsBackOnlyOverTheSameByte)
{
    // Two blocks: the last byte of the first and the first of the second.
    std::string bytes(BufferArray::BLOCK_ALLOC_SIZE + 2, 'a');
    bytes[BufferArray::BLOCK_ALLOC_SIZE - 1] = 'x';
    bytes[BufferArray::BLOCK_ALLOC_SIZE] = 'y';
    ArrayPtr array = makeArray(bytes);
    BufferArrayStream stream(array.get());
    std::streambuf& buf = *stream.rdbuf();

    EXPECT_EQ(buf.sungetc(), traits::eof()); // nothing read yet

    buf.pubseekoff(BufferArray::BLOCK_ALLOC_SIZE, std::ios_base::beg, std::ios_base::in);
    EXPECT_EQ(buf.sbumpc(), 'y');
    EXPECT_EQ(buf.sputbackc('q'), traits::eof()); // not the byte before the cursor
    EXPECT_EQ(buf.sgetc(), 'a');                  // the cursor stayed
    EXPECT_EQ(buf.sputbackc('y'), 'y');
    EXPECT_EQ(buf.sungetc(), 'x'); // end of file steps back across the block boundary
    EXPECT_EQ(buf.sbumpc(), 'x');
    EXPECT_EQ(buf.sbumpc(), 'y');
}

TEST(BufferArrayStream, WithoutAnArrayEverythingFails)
{
    BufferArrayStream stream(nullptr);
    EXPECT_EQ(stream.get(), traits::eof());
    stream.clear();
    stream << "x" << std::flush;
    EXPECT_TRUE(stream.bad());
    EXPECT_EQ(stream.rdbuf()->in_avail(), -1);
    EXPECT_EQ(std::streamoff(stream.rdbuf()->pubseekoff(0, std::ios_base::beg, std::ios_base::out)), -1);
}
