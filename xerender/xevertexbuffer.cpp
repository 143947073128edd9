#include "xevertexbuffer.h"

#include "xegl.h"
#include "xegldispatch.h"
#include "xeglslshader.h"
#include "xeimagegl.h"
#include "xerender.h"
#include "xevbopool.h"

#include "xecolor4u.h"
#include "xeerror.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector4.h"
#include "xevector4a.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

const std::array<std::uint32_t, XeVertexBuffer::TYPE_MAX> XeVertexBuffer::sTypeSize = {
    16, 16, 8, 8, 8, 8, 4, 4, 16, 4, 16, 16, 8, 0,
};

const std::array<std::uint32_t, XeVertexBuffer::NUM_MODES> XeVertexBuffer::sGLMode = {
    GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_LINE_LOOP,
};

std::uint32_t XeVertexBuffer::sGLRenderBuffer = 0;
std::uint32_t XeVertexBuffer::sGLRenderIndices = 0;
std::uint32_t XeVertexBuffer::sLastMask = 0;
XeVBOPool* XeVertexBuffer::sPool = nullptr;
std::vector<XeVertexBuffer*> XeVertexBuffer::sMappedBuffers;

namespace
{
constexpr std::uint32_t NAME_POOL_SIZE = 4096;
constexpr std::uint32_t MAX_UPLOAD_PIECE = 65536;

// Names are generated on the calling thread's context, so each thread keeps
// its own.
struct NameCache
{
    std::uint32_t mNames[NAME_POOL_SIZE];
    std::uint32_t mCount = 0;
};
thread_local NameCache tNameCache;

// Released names wait here, by frame, until a release in a later frame.
std::vector<std::uint32_t> sDeleteRing[4];

bool pooling()
{
    return !gGLManager.mIsApple;
}

struct AttributeFormat
{
    std::int32_t mComponents;
    std::uint32_t mGLType;
    bool mNormalized;
    std::int32_t mStride;
};

const AttributeFormat ATTRIBUTE_FORMATS[XeVertexBuffer::TYPE_MAX] = {
    {3, GL_FLOAT, false, 16},         {3, GL_FLOAT, false, 16},         {2, GL_FLOAT, false, 8},
    {2, GL_FLOAT, false, 8},          {2, GL_FLOAT, false, 8},          {2, GL_FLOAT, false, 8},
    {4, GL_UNSIGNED_BYTE, true, 4},   {4, GL_UNSIGNED_BYTE, true, 4},   {4, GL_FLOAT, false, 16},
    {1, GL_FLOAT, false, 4},          {4, GL_FLOAT, false, 16},         {4, GL_FLOAT, true, 16},
    {4, GL_UNSIGNED_SHORT, false, 8}, {1, GL_UNSIGNED_INT, false, 16},
};

std::uint32_t roundUp16(std::uint64_t n)
{
    return static_cast<std::uint32_t>((n + 15) & ~static_cast<std::uint64_t>(15));
}

// Widens the first overlapping range or appends a new one.
void addDirtyRange(std::vector<XeVertexBuffer::Range>& ranges, std::uint32_t first, std::uint32_t last)
{
    for (auto& range : ranges)
    {
        if (last >= range.first && range.second >= first)
        {
            range.first = std::min(range.first, first);
            range.second = std::max(range.second, last);
            return;
        }
    }
    ranges.emplace_back(first, last);
}
} // namespace

// ---------------------------------------------------------------------------
// Class-wide

void XeVertexBuffer::initClass()
{
    delete sPool;
    if (gGLManager.mIsApple)
    {
        XE_INFOS() << "VBO Pooling Disabled";
        sPool = new XeAppleVBOPool();
    }
    else
    {
        XE_INFOS() << "VBO Pooling Enabled";
        sPool = new XeDefaultVBOPool();
    }
}

void XeVertexBuffer::cleanupClass()
{
    unbind();
    delete sPool;
    sPool = nullptr;
}

std::uint64_t XeVertexBuffer::getPoolTotalBytes()
{
    return sPool ? sPool->getTotalBytes() : 0;
}

std::uint32_t XeVertexBuffer::genBuffer()
{
    NameCache& cache = tNameCache;
    if (cache.mCount == 0)
    {
        if (gGLManager.mIsATI)
        {
            // Some drivers mishandle names made in one large batch.
            for (std::uint32_t i = 0; i < NAME_POOL_SIZE; ++i)
            {
                xe_gl().genBuffers(1, &cache.mNames[i]);
            }
        }
        else
        {
            xe_gl().genBuffers(NAME_POOL_SIZE, cache.mNames);
        }
        cache.mCount = NAME_POOL_SIZE;
    }
    return cache.mNames[--cache.mCount];
}

void XeVertexBuffer::deleteBuffers(std::int32_t count, const std::uint32_t* names)
{
    if (!gGLManager.mInitialized || count <= 0 || !names)
    {
        return;
    }
    const std::uint32_t frame = XeImageGL::sFrameCount;
    std::vector<std::uint32_t>& current = sDeleteRing[frame % 4];
    current.insert(current.end(), names, names + count);
    std::vector<std::uint32_t>& previous = sDeleteRing[(frame + 3) % 4];
    if (!previous.empty())
    {
        xe_gl().deleteBuffers(static_cast<std::int32_t>(previous.size()), previous.data());
        previous.clear();
    }
}

void XeVertexBuffer::unbind()
{
    xe_gl().bindBuffer(GL_ARRAY_BUFFER, 0);
    xe_gl().bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    sGLRenderBuffer = 0;
    sGLRenderIndices = 0;
}

void XeVertexBuffer::rememberBound(std::uint32_t target, std::uint32_t name)
{
    (target == GL_ELEMENT_ARRAY_BUFFER ? sGLRenderIndices : sGLRenderBuffer) = name;
}

void XeVertexBuffer::flushBuffers()
{
    for (XeVertexBuffer* buffer : sMappedBuffers)
    {
        buffer->unmapBuffer();
        buffer->mMapped = false;
    }
    sMappedBuffers.clear();
}

void XeVertexBuffer::setupClientArrays(std::uint32_t dataMask)
{
    if (dataMask == sLastMask)
    {
        return;
    }
    for (std::uint32_t t = 0; t < TYPE_MAX; ++t)
    {
        const std::uint32_t bit = 1u << t;
        const bool want = (dataMask & bit) != 0;
        const bool had = (sLastMask & bit) != 0;
        if (want && !had)
        {
            xe_gl().enableVertexAttribArray(t);
        }
        else if (!want && had)
        {
            xe_gl().disableVertexAttribArray(t);
        }
    }
    sLastMask = dataMask;
}

std::uint32_t XeVertexBuffer::calcVertexSize(std::uint32_t typemask)
{
    std::uint32_t size = 0;
    for (std::uint32_t t = 0; t < TYPE_TEXTURE_INDEX; ++t)
    {
        if (typemask & (1u << t))
        {
            size += sTypeSize[t];
        }
    }
    return size;
}

std::uint32_t XeVertexBuffer::nextPowerOfTwo(std::uint32_t n)
{
    std::uint64_t p = 1;
    while (p < n)
    {
        p <<= 1;
    }
    // Past 2^31 no 32-bit power of two is large enough.
    return p > 0x80000000u ? 0 : static_cast<std::uint32_t>(p);
}

std::uint32_t XeVertexBuffer::floorLog2(std::uint32_t n)
{
    std::uint32_t halvings = 0;
    while (n > 1)
    {
        n >>= 1;
        ++halvings;
    }
    return halvings;
}

void XeVertexBuffer::drawImmediateArrays(std::uint32_t mode, const std::vector<XeVector3>& positions)
{
    gGL.begin(mode);
    for (const XeVector3& p : positions)
    {
        gGL.vertex3f(p.x, p.y, p.z);
    }
    gGL.end();
    gGL.flush();
}

void XeVertexBuffer::drawImmediateElements(std::uint32_t mode, const XeVector4a* positions,
                                           const XeVector2* texcoords, std::uint32_t count,
                                           const std::uint16_t* indices)
{
    gGL.syncMatrices();
    unbind();
    gGL.begin(mode);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::uint16_t index = indices[i];
        if (texcoords)
        {
            gGL.texCoord2f(texcoords[index].x, texcoords[index].y);
        }
        gGL.vertex3fv(positions[index].getF32ptr());
    }
    gGL.end();
    gGL.flush();
}

// ---------------------------------------------------------------------------
// Stores

XeVertexBuffer::XeVertexBuffer(std::uint32_t typemask) : mIndicesType(GL_UNSIGNED_SHORT), mTypeMask(typemask) {}

XeVertexBuffer::~XeVertexBuffer()
{
    if (mMapped)
    {
        mMapped = false;
        flushBuffers();
    }
    releaseVertexStore();
    releaseIndexStore();
}

namespace
{
void releaseStore(XeVBOPool* pool, std::uint32_t target, std::uint32_t& size, std::uint32_t& name,
                  std::uint8_t*& data)
{
    if (!name && !data)
    {
        return;
    }
    if (pool)
    {
        pool->free(target, size, name, data);
    }
    else
    {
        // The pool is gone (and with it the context): the GL name dies with
        // the context, but the client copy is ours to free.
        xe_free_store(data);
    }
    size = 0;
    name = 0;
    data = nullptr;
}
} // namespace

void XeVertexBuffer::releaseVertexStore()
{
    releaseStore(sPool, GL_ARRAY_BUFFER, mSize, mGLBuffer, mMappedData);
}

void XeVertexBuffer::releaseIndexStore()
{
    releaseStore(sPool, GL_ELEMENT_ARRAY_BUFFER, mIndicesSize, mGLIndices, mMappedIndexData);
}

bool XeVertexBuffer::allocateVertexStore(std::uint32_t numVerts)
{
    std::uint64_t running = 0;
    for (std::uint32_t t = 0; t < TYPE_TEXTURE_INDEX; ++t)
    {
        if (mTypeMask & (1u << t))
        {
            mOffsets[t] = static_cast<std::uint32_t>(running);
            running += roundUp16(static_cast<std::uint64_t>(numVerts) * sTypeSize[t]);
        }
    }
    mOffsets[TYPE_TEXTURE_INDEX] = mOffsets[TYPE_VERTEX] + 12;
    if (running > 0xFFFFFFF0u)
    {
        XE_WARNS() << "Vertex buffer of " << numVerts << " vertices is too large";
        return false;
    }
    const auto size = static_cast<std::uint32_t>(running);
    mNumVerts = numVerts;
    if (size == mSize)
    {
        return true;
    }
    releaseVertexStore();
    if (size > 0 && sPool)
    {
        mSize = size;
        sPool->allocate(GL_ARRAY_BUFFER, mSize, mGLBuffer, mMappedData);
    }
    return size == 0 || mMappedData != nullptr;
}

bool XeVertexBuffer::allocateIndexStore(std::uint32_t numIndices)
{
    const std::uint64_t wanted = static_cast<std::uint64_t>(numIndices) * 2;
    if (wanted > 0xFFFFFFF0u)
    {
        XE_WARNS() << "Index buffer of " << numIndices << " indices is too large";
        return false;
    }
    const auto size = static_cast<std::uint32_t>(wanted);
    bool success = true;
    if (size != mIndicesSize)
    {
        releaseIndexStore();
        if (size > 0 && sPool)
        {
            mIndicesSize = size;
            sPool->allocate(GL_ELEMENT_ARRAY_BUFFER, mIndicesSize, mGLIndices, mMappedIndexData);
        }
        success = size == 0 || mMappedIndexData != nullptr;
    }
    mNumIndices = numIndices;
    return success;
}

bool XeVertexBuffer::allocateBuffer(std::uint32_t numVerts, std::uint32_t numIndices)
{
    const bool vertices = allocateVertexStore(numVerts);
    const bool indices = allocateIndexStore(numIndices);
    return vertices && indices;
}

void XeVertexBuffer::cloneLayout(XeVertexBuffer& target) const
{
    target.mTypeMask = mTypeMask;
    target.mIndicesType = mIndicesType;
    target.mIndicesStride = mIndicesStride;
    if (target.mNumVerts != mNumVerts || target.mNumIndices != mNumIndices)
    {
        target.allocateVertexStore(mNumVerts);
        // The index store takes this buffer's byte size, whatever the index
        // width; the count follows this buffer's.
        target.allocateIndexStore(mIndicesSize / 2);
        target.mNumIndices = mNumIndices;
    }
}

void XeVertexBuffer::markMapped()
{
    if (!mMapped)
    {
        mMapped = true;
        sMappedBuffers.push_back(this);
    }
}

std::uint8_t* XeVertexBuffer::mapVertexBuffer(std::int32_t type, std::uint32_t index, std::int32_t count)
{
    if (type < 0 || type >= TYPE_TEXTURE_INDEX || index > mNumVerts || !mMappedData)
    {
        XE_WARNS() << "Vertex buffer map of type " << type << " at " << index << " outside the store";
        return nullptr;
    }
    const std::uint32_t n = count < 0 ? mNumVerts - index : static_cast<std::uint32_t>(count);
    const std::uint64_t bytes = sTypeSize[type];
    const std::uint64_t first = index * bytes + mOffsets[type];
    const std::uint64_t end = first + n * bytes;
    if (n > mNumVerts - index || end > mSize)
    {
        XE_WARNS() << "Vertex buffer map of type " << type << " at " << index << " count " << count
                   << " outside the store";
        return nullptr;
    }
    markMapped();
    if (pooling() && n > 0)
    {
        addDirtyRange(mMappedVertexRegions, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - 1));
    }
    return mMappedData + first;
}

std::uint8_t* XeVertexBuffer::mapIndexBuffer(std::uint32_t index, std::int32_t count)
{
    if (index > mNumIndices || !mMappedIndexData)
    {
        XE_WARNS() << "Index buffer map at " << index << " outside the store";
        return nullptr;
    }
    const std::uint32_t n = count < 0 ? mNumIndices - index : static_cast<std::uint32_t>(count);
    const std::uint64_t first = static_cast<std::uint64_t>(index) * 2;
    const std::uint64_t end = first + static_cast<std::uint64_t>(n) * 2;
    if (n > mNumIndices - index || end > mIndicesSize)
    {
        XE_WARNS() << "Index buffer map at " << index << " count " << count << " outside the store";
        return nullptr;
    }
    markMapped();
    if (pooling() && n > 0)
    {
        addDirtyRange(mMappedIndexRegions, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - 1));
    }
    return mMappedIndexData + first;
}

// ---------------------------------------------------------------------------
// Striders

template <class T, std::int32_t TYPE>
struct VertexBufferStrider
{
    static bool get(XeVertexBuffer& buffer, XeStrider<T>& strider, std::uint32_t index, std::int32_t count)
    {
        if constexpr (TYPE == XeVertexBuffer::TYPE_INDEX)
        {
            std::uint8_t* pointer = buffer.mapIndexBuffer(index, count);
            if (!pointer)
            {
                XE_WARNS() << "mapIndexBuffer failed!";
                return false;
            }
            strider.set(pointer, sizeof(std::uint16_t));
            return true;
        }
        else
        {
            if (!buffer.hasDataType(TYPE))
            {
                XE_ERRS() << "VertexBufferStrider could not find valid vertex data.";
            }
            std::uint8_t* pointer = buffer.mapVertexBuffer(TYPE, index, count);
            if (!pointer)
            {
                XE_WARNS() << "mapVertexBuffer failed!";
                return false;
            }
            strider.set(pointer, static_cast<std::int32_t>(XeVertexBuffer::sTypeSize[TYPE]));
            return true;
        }
    }
};

bool XeVertexBuffer::getIndexStrider(XeStrider<std::uint16_t>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<std::uint16_t, TYPE_INDEX>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getPositionStrider(XeStrider<XeVector3>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector3, TYPE_VERTEX>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getPositionStrider(XeStrider<XeVector4a>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector4a, TYPE_VERTEX>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getNormalStrider(XeStrider<XeVector3>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector3, TYPE_NORMAL>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getNormalStrider(XeStrider<XeVector4a>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector4a, TYPE_NORMAL>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getTexCoord0Strider(XeStrider<XeVector2>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector2, TYPE_TEXCOORD0>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getTexCoord1Strider(XeStrider<XeVector2>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector2, TYPE_TEXCOORD1>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getTexCoord2Strider(XeStrider<XeVector2>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector2, TYPE_TEXCOORD2>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getColorStrider(XeStrider<XeColor4U>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeColor4U, TYPE_COLOR>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getEmissiveStrider(XeStrider<XeColor4U>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeColor4U, TYPE_EMISSIVE>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getTangentStrider(XeStrider<XeVector3>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector3, TYPE_TANGENT>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getTangentStrider(XeStrider<XeVector4a>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector4a, TYPE_TANGENT>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getWeightStrider(XeStrider<float>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<float, TYPE_WEIGHT>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getWeight4Strider(XeStrider<XeVector4>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector4, TYPE_WEIGHT4>::get(*this, strider, index, count);
}
bool XeVertexBuffer::getClothingStrider(XeStrider<XeVector4>& strider, std::uint32_t index, std::int32_t count)
{
    return VertexBufferStrider<XeVector4, TYPE_CLOTHWEIGHT>::get(*this, strider, index, count);
}

// ---------------------------------------------------------------------------
// Uploads

void XeVertexBuffer::flushRange(std::uint32_t target, std::uint32_t first, std::uint32_t last,
                                const std::uint8_t* source, std::uint8_t* clientCopy)
{
    if (pooling())
    {
        if (last == 0 || first > last)
        {
            return;
        }
        for (std::uint64_t offset = first; offset <= last; offset += MAX_UPLOAD_PIECE)
        {
            const std::uint64_t size = std::min<std::uint64_t>(MAX_UPLOAD_PIECE, last - offset + 1);
            xe_gl().bufferSubData(target, static_cast<std::intptr_t>(offset), static_cast<std::intptr_t>(size),
                                  source + (offset - first));
        }
        return;
    }
    if (first > last || !clientCopy)
    {
        return;
    }
    markMapped();
    std::memcpy(clientCopy + first, source, last - first + 1);
}

void XeVertexBuffer::uploadRanges(std::uint32_t target, std::vector<Range>& ranges, std::uint8_t* clientCopy)
{
    if (ranges.empty())
    {
        return;
    }
    std::uint32_t& bound = target == GL_ELEMENT_ARRAY_BUFFER ? sGLRenderIndices : sGLRenderBuffer;
    const std::uint32_t name = target == GL_ELEMENT_ARRAY_BUFFER ? mGLIndices : mGLBuffer;
    if (name != bound)
    {
        xe_gl().bindBuffer(target, name);
        bound = name;
    }
    std::sort(ranges.begin(), ranges.end());
    // Ranges that touch go up as one piece.
    Range piece{0, 0};
    for (const Range& range : ranges)
    {
        if (range.first != piece.second + 1)
        {
            flushRange(target, piece.first, piece.second, clientCopy + piece.first, clientCopy);
            piece.first = range.first;
        }
        piece.second = range.second;
    }
    flushRange(target, piece.first, piece.second, clientCopy + piece.first, clientCopy);
    ranges.clear();
}

void XeVertexBuffer::uploadWhole(std::uint32_t target, std::uint32_t& name, std::uint32_t size,
                                 std::uint8_t* clientCopy)
{
    std::uint32_t& bound = target == GL_ELEMENT_ARRAY_BUFFER ? sGLRenderIndices : sGLRenderBuffer;
    if (clientCopy)
    {
        if (name)
        {
            deleteBuffers(1, &name);
        }
        name = genBuffer();
        xe_gl().bindBuffer(target, name);
        bound = name;
        xe_gl().bufferData(target, size, clientCopy, GL_STATIC_DRAW);
    }
    else if (name != bound)
    {
        xe_gl().bindBuffer(target, name);
        bound = name;
    }
}

void XeVertexBuffer::unmapBuffer()
{
    if (!mMapped)
    {
        return;
    }
    if (pooling())
    {
        uploadRanges(GL_ARRAY_BUFFER, mMappedVertexRegions, mMappedData);
        uploadRanges(GL_ELEMENT_ARRAY_BUFFER, mMappedIndexRegions, mMappedIndexData);
    }
    else
    {
        uploadWhole(GL_ARRAY_BUFFER, mGLBuffer, mSize, mMappedData);
        uploadWhole(GL_ELEMENT_ARRAY_BUFFER, mGLIndices, mIndicesSize, mMappedIndexData);
    }
}

// ---------------------------------------------------------------------------
// Drawing

void XeVertexBuffer::setupVertexBuffer(std::uint32_t dataMask)
{
    for (std::uint32_t t = 0; t < TYPE_MAX; ++t)
    {
        if (!(dataMask & (1u << t)))
        {
            continue;
        }
        const AttributeFormat& format = ATTRIBUTE_FORMATS[t];
        std::uint32_t offset = mOffsets[t];
        if (t == TYPE_COLOR && (dataMask & MAP_EMISSIVE))
        {
            offset = mOffsets[TYPE_EMISSIVE];
        }
        else if (t == TYPE_TEXTURE_INDEX)
        {
            offset = mOffsets[TYPE_VERTEX] + 12;
        }
        if (t == TYPE_JOINT || t == TYPE_TEXTURE_INDEX)
        {
            xe_gl().vertexAttribIPointer(t, format.mComponents, format.mGLType, format.mStride, offset);
        }
        else
        {
            xe_gl().vertexAttribPointer(t, format.mComponents, format.mGLType, format.mNormalized, format.mStride,
                                        offset);
        }
    }
    // A program that reads only the emissive stream still gets it through
    // the diffuse colour attribute.
    if ((dataMask & MAP_EMISSIVE) && !(dataMask & MAP_COLOR))
    {
        const AttributeFormat& format = ATTRIBUTE_FORMATS[TYPE_COLOR];
        xe_gl().vertexAttribPointer(TYPE_COLOR, format.mComponents, format.mGLType, format.mNormalized,
                                    format.mStride, mOffsets[TYPE_EMISSIVE]);
    }
}

void XeVertexBuffer::setBuffer()
{
    if (mMapped)
    {
        XE_WARNS_ONCE() << "Missing call to unmapBuffer or flushBuffers";
        unmapBuffer();
    }
    const XeGLSLShader* shader = XeGLSLShader::sCurBoundShaderPtr;
    if (!shader)
    {
        XE_WARNS_ONCE() << "Vertex buffer made current without a bound program; attributes left as they were";
    }
    if (mGLBuffer != sGLRenderBuffer)
    {
        xe_gl().bindBuffer(GL_ARRAY_BUFFER, mGLBuffer);
        sGLRenderBuffer = mGLBuffer;
        if (shader)
        {
            setupVertexBuffer(shader->mAttributeMask);
        }
    }
    else if (shader && shader->mAttributeMask != sLastMask)
    {
        setupVertexBuffer(shader->mAttributeMask);
        sLastMask = shader->mAttributeMask;
    }
    if (mGLIndices != sGLRenderIndices)
    {
        xe_gl().bindBuffer(GL_ELEMENT_ARRAY_BUFFER, mGLIndices);
        sGLRenderIndices = mGLIndices;
    }
}

void XeVertexBuffer::draw(std::uint32_t mode, std::uint32_t count, std::uint32_t indicesOffset) const
{
    drawRange(mode, 0, mNumVerts ? mNumVerts - 1 : 0, count, indicesOffset);
}

void XeVertexBuffer::drawRange(std::uint32_t mode, std::uint32_t start, std::uint32_t end, std::uint32_t count,
                               std::uint32_t indicesOffset) const
{
    gGL.syncMatrices();
    drawRangeFast(mode, start, end, count, indicesOffset);
}

void XeVertexBuffer::drawRangeFast(std::uint32_t mode, std::uint32_t start, std::uint32_t end, std::uint32_t count,
                                   std::uint32_t indicesOffset) const
{
    if (mode >= NUM_MODES)
    {
        XE_WARNS() << "Unknown draw mode " << mode;
        return;
    }
    xe_gl().drawRangeElements(sGLMode[mode], start, end, static_cast<std::int32_t>(count), mIndicesType,
                              static_cast<std::uintptr_t>(indicesOffset) * mIndicesStride);
}

void XeVertexBuffer::drawArrays(std::uint32_t mode, std::uint32_t first, std::uint32_t count) const
{
    gGL.syncMatrices();
    if (mode >= NUM_MODES)
    {
        XE_WARNS() << "Unknown draw mode " << mode;
        return;
    }
    xe_gl().drawArrays(sGLMode[mode], static_cast<std::int32_t>(first), static_cast<std::int32_t>(count));
}

bool XeVertexBuffer::validateRange(std::uint32_t start, std::uint32_t end, std::uint32_t count,
                                   std::uint32_t indicesOffset) const
{
    if (!gGLDebugChecks)
    {
        return true;
    }
    if (start >= mNumVerts || end >= mNumVerts)
    {
        XE_ERRS() << "Bad vertex buffer draw range: [" << start << ", " << end << "] vs " << mNumVerts;
    }
    if (indicesOffset >= mNumIndices || static_cast<std::uint64_t>(indicesOffset) + count > mNumIndices)
    {
        XE_ERRS() << "Bad index buffer draw range: [" << indicesOffset << ", "
                  << static_cast<std::uint64_t>(indicesOffset) + count << "]";
    }
    return true;
}

// ---------------------------------------------------------------------------
// Direct setters

namespace
{
// The inclusive byte range of count elements of the given size at start
// from base, when it fits in a store of storeSize bytes.
bool storeRange(std::uint32_t base, std::uint32_t start, std::uint32_t count, std::uint32_t size,
                std::uint32_t storeSize, std::uint32_t& first, std::uint32_t& last)
{
    const std::uint64_t begin = base + static_cast<std::uint64_t>(start) * size;
    const std::uint64_t end = begin + static_cast<std::uint64_t>(count) * size;
    if (end > storeSize)
    {
        XE_WARNS() << "Vertex buffer write of " << count << " elements at " << start << " outside the store";
        return false;
    }
    first = static_cast<std::uint32_t>(begin);
    last = static_cast<std::uint32_t>(end - 1);
    return true;
}
} // namespace

void XeVertexBuffer::setStreamData(std::int32_t type, const void* data, std::uint32_t start, std::uint32_t count)
{
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    if (count > 0 && storeRange(mOffsets[type], start, count, sTypeSize[type], mSize, first, last))
    {
        flushRange(GL_ARRAY_BUFFER, first, last, static_cast<const std::uint8_t*>(data), mMappedData);
    }
}

void XeVertexBuffer::setPositionData(const XeVector4a* data)
{
    setPositionData(data, 0, mNumVerts);
}

void XeVertexBuffer::setPositionData(const XeVector4a* data, std::uint32_t start, std::uint32_t count)
{
    setStreamData(TYPE_VERTEX, data, start, count);
}

void XeVertexBuffer::setTexCoord0Data(const XeVector2* data)
{
    setStreamData(TYPE_TEXCOORD0, data, 0, mNumVerts);
}

void XeVertexBuffer::setTexCoord1Data(const XeVector2* data, std::uint32_t start, std::uint32_t count)
{
    setStreamData(TYPE_TEXCOORD1, data, start, count);
}

void XeVertexBuffer::setColorData(const XeColor4U* data)
{
    setStreamData(TYPE_COLOR, data, 0, mNumVerts);
}

bool XeVertexBuffer::setIndexData(const std::uint32_t* data, std::uint32_t start, std::uint32_t count)
{
    if (mIndicesType != GL_UNSIGNED_INT)
    {
        mNumIndices /= 2;
        mIndicesType = GL_UNSIGNED_INT;
        mIndicesStride = 4;
    }
    if (count == 0)
    {
        return true;
    }
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    if (!storeRange(0, start, count, 4, mIndicesSize, first, last))
    {
        return false;
    }
    flushRange(GL_ELEMENT_ARRAY_BUFFER, first, last, reinterpret_cast<const std::uint8_t*>(data), mMappedIndexData);
    return true;
}

// ---------------------------------------------------------------------------

void XeRecordedDraw::draw() const
{
    if (mBuffer.isNull())
    {
        return;
    }
    // Unit 0 takes the recorded texture (or none), without mipmaps.
    xe_gl().activeTexture(GL_TEXTURE0);
    xe_gl().bindTexture(GL_TEXTURE_2D, mTexName);
    mBuffer->setBuffer();
    mBuffer->drawArrays(mMode, 0, mCount);
}
