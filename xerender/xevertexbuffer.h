#pragma once

// The geometry of one drawable piece: up to thirteen attribute streams of one
// vertex count laid out one after another in a GL array buffer, and an index
// list in a GL element-array buffer. Each store has a 16-byte aligned client
// copy that callers fill through striders; the dirty byte ranges go to GL when
// the buffer is unmapped. Stores and GL names come from a class-wide pool.
// Everything runs on the thread that owns the main GL context.

#include "xepointer.h"
#include "xerefcount.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class XeColor4U;
class XeVBOPool;
class XeVector2;
class XeVector3;
class XeVector4;
class XeVector4a;

// A typed walk over one stream of a client copy.
template <class T>
class XeStrider
{
public:
    void set(std::uint8_t* pointer, std::int32_t stride)
    {
        mPointer = pointer;
        mStride = stride;
    }
    T* get() const { return reinterpret_cast<T*>(mPointer); }
    T& operator[](std::int32_t i) const { return *reinterpret_cast<T*>(mPointer + i * mStride); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    XeStrider& operator++()
    {
        mPointer += mStride;
        return *this;
    }
    XeStrider operator++(int)
    {
        XeStrider before = *this;
        mPointer += mStride;
        return before;
    }
    XeStrider& operator+=(std::int32_t n)
    {
        mPointer += n * mStride;
        return *this;
    }
    std::int32_t getStride() const { return mStride; }

private:
    std::uint8_t* mPointer = nullptr;
    std::int32_t mStride = sizeof(T);
};

class XeVertexBuffer : public XeRefCount
{
public:
    enum AttributeType
    {
        TYPE_VERTEX = 0,
        TYPE_NORMAL,
        TYPE_TEXCOORD0,
        TYPE_TEXCOORD1,
        TYPE_TEXCOORD2,
        TYPE_TEXCOORD3,
        TYPE_COLOR,
        TYPE_EMISSIVE,
        TYPE_TANGENT,
        TYPE_WEIGHT,
        TYPE_WEIGHT4,
        TYPE_CLOTHWEIGHT,
        TYPE_JOINT,
        TYPE_TEXTURE_INDEX,
        TYPE_MAX,
        // The index list, addressed like a stream.
        TYPE_INDEX = 15,
    };

    enum AttributeMask : std::uint32_t
    {
        MAP_VERTEX = 1u << TYPE_VERTEX,
        MAP_NORMAL = 1u << TYPE_NORMAL,
        MAP_TEXCOORD0 = 1u << TYPE_TEXCOORD0,
        MAP_TEXCOORD1 = 1u << TYPE_TEXCOORD1,
        MAP_TEXCOORD2 = 1u << TYPE_TEXCOORD2,
        MAP_TEXCOORD3 = 1u << TYPE_TEXCOORD3,
        MAP_COLOR = 1u << TYPE_COLOR,
        MAP_EMISSIVE = 1u << TYPE_EMISSIVE,
        MAP_TANGENT = 1u << TYPE_TANGENT,
        MAP_WEIGHT = 1u << TYPE_WEIGHT,
        MAP_WEIGHT4 = 1u << TYPE_WEIGHT4,
        MAP_CLOTHWEIGHT = 1u << TYPE_CLOTHWEIGHT,
        MAP_JOINT = 1u << TYPE_JOINT,
        MAP_TEXTURE_INDEX = 1u << TYPE_TEXTURE_INDEX,
    };

    // Draw modes; the renderer numbers its primitives the same way.
    enum DrawMode
    {
        TRIANGLES = 0,
        TRIANGLE_STRIP,
        TRIANGLE_FAN,
        POINTS,
        LINES,
        LINE_STRIP,
        LINE_LOOP,
        NUM_MODES
    };

    // Bytes per vertex of each attribute type (type 13 lives inside the
    // position stream).
    static const std::array<std::uint32_t, TYPE_MAX> sTypeSize;
    // GL primitive of each draw mode.
    static const std::array<std::uint32_t, NUM_MODES> sGLMode;

    explicit XeVertexBuffer(std::uint32_t typemask);

    // Class-wide set-up: the pool (pooling unless the GL manager says Apple)
    // and its teardown, which also forgets the bound names.
    static void initClass();
    static void cleanupClass();
    static std::uint64_t getPoolTotalBytes();
    static XeVBOPool* getPool() { return sPool; }

    // GL buffer names: handed out from a per-thread cache of 4096, released
    // names deleted one frame later.
    static std::uint32_t genBuffer();
    static void deleteBuffers(std::int32_t count, const std::uint32_t* names);

    static void unbind();
    static void flushBuffers();
    static void setupClientArrays(std::uint32_t dataMask);
    static std::uint32_t calcVertexSize(std::uint32_t typemask);
    static std::uint32_t nextPowerOfTwo(std::uint32_t n);
    static std::uint32_t floorLog2(std::uint32_t n);
    // Notes a bind made outside this class (the pool's binds).
    static void rememberBound(std::uint32_t target, std::uint32_t name);

    // Draws client arrays through the renderer.
    static void drawImmediateArrays(std::uint32_t mode, const std::vector<XeVector3>& positions);
    static void drawImmediateElements(std::uint32_t mode, const XeVector4a* positions, const XeVector2* texcoords,
                                      std::uint32_t count, const std::uint16_t* indices);

    bool allocateBuffer(std::uint32_t numVerts, std::uint32_t numIndices);
    void cloneLayout(XeVertexBuffer& target) const;

    // Null (with a warning) for a range outside the store or without a
    // client copy.
    std::uint8_t* mapVertexBuffer(std::int32_t type, std::uint32_t index, std::int32_t count);
    std::uint8_t* mapIndexBuffer(std::uint32_t index, std::int32_t count);

    bool getIndexStrider(XeStrider<std::uint16_t>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getPositionStrider(XeStrider<XeVector3>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getPositionStrider(XeStrider<XeVector4a>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getNormalStrider(XeStrider<XeVector3>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getNormalStrider(XeStrider<XeVector4a>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getTexCoord0Strider(XeStrider<XeVector2>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getTexCoord1Strider(XeStrider<XeVector2>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getTexCoord2Strider(XeStrider<XeVector2>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getColorStrider(XeStrider<XeColor4U>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getEmissiveStrider(XeStrider<XeColor4U>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getTangentStrider(XeStrider<XeVector3>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getTangentStrider(XeStrider<XeVector4a>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getWeightStrider(XeStrider<float>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getWeight4Strider(XeStrider<XeVector4>& strider, std::uint32_t index = 0, std::int32_t count = -1);
    bool getClothingStrider(XeStrider<XeVector4>& strider, std::uint32_t index = 0, std::int32_t count = -1);

    void unmapBuffer();
    void setBuffer();

    void draw(std::uint32_t mode, std::uint32_t count, std::uint32_t indicesOffset) const;
    void drawRange(std::uint32_t mode, std::uint32_t start, std::uint32_t end, std::uint32_t count,
                   std::uint32_t indicesOffset) const;
    void drawRangeFast(std::uint32_t mode, std::uint32_t start, std::uint32_t end, std::uint32_t count,
                       std::uint32_t indicesOffset) const;
    void drawArrays(std::uint32_t mode, std::uint32_t first, std::uint32_t count) const;
    bool validateRange(std::uint32_t start, std::uint32_t end, std::uint32_t count,
                       std::uint32_t indicesOffset) const;

    // Direct setters; in pooled mode the buffer must be current (setBuffer).
    void setPositionData(const XeVector4a* data);
    void setPositionData(const XeVector4a* data, std::uint32_t start, std::uint32_t count);
    void setTexCoord0Data(const XeVector2* data);
    void setTexCoord1Data(const XeVector2* data, std::uint32_t start, std::uint32_t count);
    void setColorData(const XeColor4U* data);
    // Switches to 32-bit indices first; false (with a warning) when the
    // values would not fit in the index store.
    bool setIndexData(const std::uint32_t* data, std::uint32_t start, std::uint32_t count);

    std::uint32_t getTypeMask() const { return mTypeMask; }
    bool hasDataType(std::int32_t type) const { return (mTypeMask & (1u << type)) != 0; }
    std::uint32_t getNumVerts() const { return mNumVerts; }
    std::uint32_t getNumIndices() const { return mNumIndices; }
    std::uint32_t getIndicesType() const { return mIndicesType; }
    std::uint32_t getIndicesStride() const { return mIndicesStride; }
    std::uint32_t getSize() const { return mSize; }
    std::uint32_t getIndicesSize() const { return mIndicesSize; }
    std::uint32_t getGLBuffer() const { return mGLBuffer; }
    std::uint32_t getGLIndices() const { return mGLIndices; }
    std::uint32_t getOffset(std::int32_t type) const { return mOffsets[type]; }
    std::uint8_t* getMappedData() const { return mMappedData; }
    std::uint8_t* getMappedIndices() const { return mMappedIndexData; }
    bool isMapped() const { return mMapped; }

    // Inclusive byte ranges waiting for upload.
    using Range = std::pair<std::uint32_t, std::uint32_t>;
    const std::vector<Range>& getMappedVertexRanges() const { return mMappedVertexRegions; }
    const std::vector<Range>& getMappedIndexRanges() const { return mMappedIndexRegions; }

    // What the class believes GL has bound.
    static std::uint32_t sGLRenderBuffer;
    static std::uint32_t sGLRenderIndices;
    static std::uint32_t sLastMask;

protected:
    ~XeVertexBuffer() override;

private:
    bool allocateVertexStore(std::uint32_t numVerts);
    bool allocateIndexStore(std::uint32_t numIndices);
    void releaseVertexStore();
    void releaseIndexStore();
    void markMapped();
    void flushRange(std::uint32_t target, std::uint32_t first, std::uint32_t last, const std::uint8_t* source,
                    std::uint8_t* clientCopy);
    void uploadRanges(std::uint32_t target, std::vector<Range>& ranges, std::uint8_t* clientCopy);
    void uploadWhole(std::uint32_t target, std::uint32_t& name, std::uint32_t size, std::uint8_t* clientCopy);
    void setupVertexBuffer(std::uint32_t dataMask);
    void setStreamData(std::int32_t type, const void* data, std::uint32_t start, std::uint32_t count);

    std::uint32_t mGLBuffer = 0;
    std::uint32_t mGLIndices = 0;
    std::uint32_t mNumVerts = 0;
    std::uint32_t mNumIndices = 0;
    std::uint32_t mIndicesType;
    std::uint32_t mIndicesStride = 2;
    std::array<std::uint32_t, TYPE_MAX> mOffsets{};
    std::uint8_t* mMappedData = nullptr;
    std::uint8_t* mMappedIndexData = nullptr;
    std::uint32_t mTypeMask;
    std::uint32_t mSize = 0;
    std::uint32_t mIndicesSize = 0;
    std::vector<Range> mMappedVertexRegions;
    std::vector<Range> mMappedIndexRegions;
    bool mMapped = false;

    static XeVBOPool* sPool;
    static std::vector<XeVertexBuffer*> sMappedBuffers;

    template <class T, std::int32_t TYPE>
    friend struct VertexBufferStrider;
};

// One draw of a recorded renderer list.
struct XeRecordedDraw
{
    XePointer<XeVertexBuffer> mBuffer;
    std::uint8_t mMode = 0;
    std::uint32_t mCount = 0;
    std::uint32_t mTexName = 0;
    // Tops of the model-view, projection and texture-0 stacks at recording.
    std::array<float, 16> mModelView{};
    std::array<float, 16> mProjection{};
    std::array<float, 16> mTexture0{};

    void draw() const;
};
