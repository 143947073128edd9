#pragma once

// The per-thread immediate-mode renderer: callers open a primitive, send
// colours, texture coordinates and vertices one at a time and close it; the
// vertices collect in the client arrays of one vertex buffer and go to GL in
// one draw when they must. Identical batches reuse one GL buffer through a
// content-keyed cache, and a stretch of drawing can be recorded into a list.
// The renderer also keeps OpenGL-style matrix stacks (uploaded to the bound
// program before each draw) and a stack of 2D UI frames applied to vertices
// as they are sent.

#include "xelightstate.h"
#include "xepointer.h"
#include "xetexunit.h"
#include "xevertexbuffer.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <list>
#include <vector>

class XeColor4U;
class XeVector2;
class XeVector3;
class XeVector4a;

using XeDrawList = std::list<XeRecordedDraw>;
using XeMatrix16 = std::array<float, 16>;

class XeRender
{
public:
    // Primitive modes, numbered as the vertex buffers' draw modes.
    using enum XeVertexBuffer::DrawMode;

    enum eMatrixMode : std::uint8_t
    {
        MATRIX_MODELVIEW = 0,
        MATRIX_PROJECTION,
        MATRIX_TEXTURE0,
        MATRIX_TEXTURE1,
        MATRIX_TEXTURE2,
        MATRIX_TEXTURE3,
        NUM_MATRIX_MODES,
        MATRIX_TEXTURE = 7
    };

    enum eBlendFactor : std::uint8_t
    {
        FACTOR_ONE = 0,
        FACTOR_ZERO,
        FACTOR_DEST_COLOR,
        FACTOR_SOURCE_COLOR,
        FACTOR_ONE_MINUS_DEST_COLOR,
        FACTOR_ONE_MINUS_SOURCE_COLOR,
        FACTOR_DEST_ALPHA,
        FACTOR_SOURCE_ALPHA,
        FACTOR_ONE_MINUS_DEST_ALPHA,
        FACTOR_ONE_MINUS_SOURCE_ALPHA,
        FACTOR_UNDEFINED
    };

    enum eBlendType : std::uint8_t
    {
        SCENE_BLEND_ALPHA = 0,
        SCENE_BLEND_ADD,
        SCENE_BLEND_ADD_WITH_ALPHA,
        SCENE_BLEND_MULT,
        SCENE_BLEND_MULT_ALPHA,
        SCENE_BLEND_MULT_X2,
        SCENE_BLEND_REPLACE
    };

    static constexpr std::uint32_t MAX_TEXTURE_UNITS = 32;
    static constexpr std::uint32_t NUM_LIGHTS = 8;
    static constexpr std::uint32_t MAX_VERTICES = 4096;
    static constexpr std::uint32_t BATCH_FLUSH = 2048;
    static constexpr std::uint32_t LAST_VERTEX = 4094;
    static constexpr std::uint32_t MATRIX_STACK_DEPTH = 32;

    XeRender();
    ~XeRender();
    XeRender(const XeRender&) = delete;
    XeRender& operator=(const XeRender&) = delete;

    // GL set-up of the calling thread's context; false when the context
    // lacks vertex array objects.
    bool init(bool createBuffer);
    void initVertexBuffer();
    // Sends the texture units' bindings and the cached colour mask again
    // after GL state changed behind the renderer.
    void refreshState();
    // True while refreshState re-sends state: caches let every call through.
    bool isDirty() const { return mDirty; }
    void setLineWidth(float width);
    void setColorMask(bool writeColor, bool writeAlpha) { setColorMask(writeColor, writeColor, writeColor, writeAlpha); }
    void setColorMask(bool red, bool green, bool blue, bool alpha);
    float getLineWidth() const { return mLineWidth; }

    // Setting "RenderGLContextCoreProfile", copied at start-up.
    static bool sGLCoreProfile;
    void shutdown();

    void begin(std::uint32_t mode);
    void end();
    void flush();

    void vertex3f(float x, float y, float z);
    void vertex3fv(const float* v) { vertex3f(v[0], v[1], v[2]); }
    void vertex2f(float x, float y) { vertex3f(x, y, 0.f); }
    void vertex2fv(const float* v) { vertex3f(v[0], v[1], 0.f); }
    void vertex2i(std::int32_t x, std::int32_t y) { vertex3f(static_cast<float>(x), static_cast<float>(y), 0.f); }
    void vertexBatchPreTransformed(const XeVector4a* positions, std::uint32_t n);
    void vertexBatchPreTransformed(const XeVector4a* positions, const XeVector2* texcoords, std::uint32_t n);
    void vertexBatchPreTransformed(const XeVector4a* positions, const XeVector2* texcoords, const XeColor4U* colors,
                                   std::uint32_t n);
    // Vertices already in screen space (not moved by the UI frame) with
    // texture coordinates, in the current colour; nothing is appended when
    // the batch would pass LAST_VERTEX vertices.
    void appendScreenVertices(const XeVector4a* positions, const XeVector2* texcoords, std::uint32_t n)
    {
        vertexBatchPreTransformed(positions, texcoords, n);
    }

    void texCoord2f(float s, float t);
    void texCoord2fv(const float* st) { texCoord2f(st[0], st[1]); }
    void texCoord2i(std::int32_t s, std::int32_t t) { texCoord2f(static_cast<float>(s), static_cast<float>(t)); }

    void color4ub(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void color4ubv(const std::uint8_t* c) { color4ub(c[0], c[1], c[2], c[3]); }
    void color4f(float r, float g, float b, float a);
    void color4fv(const float* c) { color4f(c[0], c[1], c[2], c[3]); }
    void color3f(float r, float g, float b) { color4f(r, g, b, 1.f); }
    void color3fv(const float* c) { color4f(c[0], c[1], c[2], 1.f); }
    void diffuseColor3f(float r, float g, float b) { diffuseColor4f(r, g, b, 1.f); }
    void diffuseColor4f(float r, float g, float b, float a);
    void diffuseColor4fv(const float* c) { diffuseColor4f(c[0], c[1], c[2], c[3]); }
    void diffuseColor4ub(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void diffuseColor4ubv(const std::uint8_t* c) { diffuseColor4ub(c[0], c[1], c[2], c[3]); }

    void beginList(XeDrawList* list);
    void endList();

    // Matrix stacks.
    void matrixMode(std::uint32_t mode);
    std::uint32_t getMatrixMode() const;
    void loadIdentity();
    void loadMatrix(const float* m);
    void multMatrix(const float* m);
    void translatef(float x, float y, float z);
    void scalef(float x, float y, float z);
    void rotatef(float angle, float x, float y, float z);
    void ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    void pushMatrix();
    void popMatrix();
    void syncMatrices();
    const XeMatrix16& getTop(std::uint32_t mode) const { return mMatrix[mode][mMatrixDepth[mode]]; }
    std::uint32_t getMatrixHash(std::uint32_t mode) const { return mMatrixHash[mode]; }
    std::uint32_t getMatrixDepth(std::uint32_t mode) const { return mMatrixDepth[mode]; }

    // UI frames.
    void pushUIMatrix();
    void popUIMatrix();
    void translateUI(float x, float y, float z);
    void scaleUI(float x, float y, float z);
    void loadUIIdentity();
    std::array<float, 3> getUITranslation() const;
    std::array<float, 3> getUIScale() const;
    // Screen pixels per UI pixel in x and y.
    std::array<float, 2> mUIGLScaleFactor = {1.f, 1.f};

    std::uint32_t getCount() const { return mCount; }
    std::uint32_t getMode() const { return mMode; }
    XeVertexBuffer* getBuffer() const { return mBuffer.get(); }
    // The batch slots (the pending one is at getCount()).
    const float* getPosition(std::uint32_t i) const { return mVerticesp + 4 * i; }
    const float* getTexCoord(std::uint32_t i) const { return mTexcoordsp + 2 * i; }
    const std::uint8_t* getColor(std::uint32_t i) const { return mColorsp + 4 * i; }

    // The unit of that index; the dummy unit (which ignores everything) for
    // an index of 32 or more.
    XeTexUnit* getTexUnit(std::uint32_t index);
    // Which texture unit is active; the units move it.
    std::uint32_t mCurrTextureUnitIndex = 0;

    // Blending: cached, so repeated requests cost no GL call.
    void blendFunc(eBlendFactor source, eBlendFactor destination);
    void blendFunc(eBlendFactor colorSource, eBlendFactor colorDestination, eBlendFactor alphaSource,
                   eBlendFactor alphaDestination);
    // One of the seven scene blend types; any other value is fatal.
    void setSceneBlendType(std::uint32_t type);

    // Lights: null outside 0 to 7.
    XeLightState* getLight(std::uint32_t index);
    void setAmbientLightColor(const std::array<float, 4>& color);
    const std::array<float, 4>& getAmbientLightColor() const { return mAmbientLightColor; }
    std::uint32_t getLightHash() const { return mLightHash; }
    void bumpLightHash() { ++mLightHash; }
    // Sends the light slots to the bound program when it has not received
    // the current ones.
    void syncLightState();

    // The steady clock the batch cache ages its entries by (replaceable for
    // tests; null restores the real one).
    using NowFunction = std::chrono::steady_clock::time_point (*)();
    static void setNowFunction(NowFunction now);
    // Insertions since the cache's last sweep.
    static std::uint32_t getBatchCacheInsertions();

    // UI statistics, printed and reset by the statistics display.
    static std::int32_t sUIVerts;
    static std::int32_t sUICalls;

private:
    XeMatrix16& top() { return mMatrix[mMatrixMode][mMatrixDepth[mMatrixMode]]; }
    bool validMode() const;
    void carrySlot(std::uint32_t from, std::uint32_t to, bool position, bool texcoord, bool color);
    XePointer<XeVertexBuffer> bufferFromBatch(std::uint32_t mask, std::uint32_t n);
    XePointer<XeVertexBuffer> cachedBuffer(std::uint32_t mask, std::uint32_t n);

    void setBlendCache(eBlendFactor colorSource, eBlendFactor colorDestination, eBlendFactor alphaSource,
                       eBlendFactor alphaDestination);

    std::uint8_t mMatrixMode = MATRIX_MODELVIEW;
    std::uint32_t mMatrixDepth[NUM_MATRIX_MODES] = {};
    std::uint32_t mMatrixHash[NUM_MATRIX_MODES] = {};
    XeMatrix16 mMatrix[NUM_MATRIX_MODES][MATRIX_STACK_DEPTH];

    std::uint32_t mCount = 0;
    std::uint32_t mMode = TRIANGLES;
    XePointer<XeVertexBuffer> mBuffer;
    float* mVerticesp = nullptr;
    float* mTexcoordsp = nullptr;
    std::uint8_t* mColorsp = nullptr;

    std::uint32_t mLightHash = 0;
    std::array<float, 4> mAmbientLightColor = {0.f, 0.f, 0.f, 1.f};

    bool mDirty = false;
    bool mColorMask[4] = {true, true, true, true};
    float mLineWidth = 0.f;
    float mMaxLineWidthSmooth = 0.f;
    float mMaxLineWidthAliased = 0.f;

    std::array<XeTexUnit, MAX_TEXTURE_UNITS> mTexUnits;
    XeTexUnit mDummyTexUnit{-1};
    std::array<XeLightState, NUM_LIGHTS> mLightState;
    eBlendFactor mCurrBlendColorSFactor = FACTOR_UNDEFINED;
    eBlendFactor mCurrBlendColorDFactor = FACTOR_UNDEFINED;
    eBlendFactor mCurrBlendAlphaSFactor = FACTOR_UNDEFINED;
    eBlendFactor mCurrBlendAlphaDFactor = FACTOR_UNDEFINED;

    std::vector<std::array<float, 3>> mUIOffset;
    std::vector<std::array<float, 3>> mUIScale;
};

extern thread_local XeRender gGL;

// The sky's classic-mode flag: when set, the light upload also sends the
// ambient, sun and moon colours. Written and read on the main thread.
extern bool gClassicMode;

// (x, y, z, 1) times the column-major matrix, divided by w.
std::array<float, 3> transformPointProjective(const XeMatrix16& m, const std::array<float, 3>& p);
// The general 4x4 inverse of a column-major matrix; the identity when the
// matrix is singular.
XeMatrix16 mat4_inverse(const XeMatrix16& m);

// Scene matrices kept for the render pipeline.
XeMatrix16 get_current_modelview();
void set_current_modelview(const XeMatrix16& m);
XeMatrix16 get_current_projection();
void set_current_projection(const XeMatrix16& m);
XeMatrix16 get_last_modelview();
void set_last_modelview(const XeMatrix16& m);
XeMatrix16 get_last_projection();
void set_last_projection(const XeMatrix16& m);
