#include "xerender.h"

#include "xegl.h"
#include "xegldispatch.h"
#include "xeglslshader.h"
#include "xevertexbuffer.h"

#include "xecolor4u.h"
#include "xeerror.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector4a.h"

#include <epoxy/gl.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_map>

thread_local XeRender gGL;
bool gClassicMode = false;

bool XeRender::sGLCoreProfile = false;
std::int32_t XeRender::sUIVerts = 0;
std::int32_t XeRender::sUICalls = 0;

namespace
{
constexpr XeMatrix16 IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

thread_local XeDrawList* tOpenList = nullptr;

// Process-wide batch cache; only the thread that owns a vertex buffer (the
// main rendering thread) reaches it.
struct CacheEntry
{
    XePointer<XeVertexBuffer> mBuffer;
    std::chrono::steady_clock::time_point mLastUse;
};
std::unordered_map<std::uint64_t, CacheEntry> sBatchCache;
std::uint32_t sCacheInsertions = 0;
XeRender::NowFunction sNow = &std::chrono::steady_clock::now;
constexpr std::uint32_t CACHE_SWEEP_INTERVAL = 1024;

// Derived matrices shared by every program.
XeMatrix16 sInverseModelView = IDENTITY;
XeMatrix16 sNormalMatrix = IDENTITY;
XeMatrix16 sModelViewProjection = IDENTITY;
std::uint32_t sProductModelViewHash = 0;
std::uint32_t sProductProjectionHash = 0;
std::uint32_t sNormalHash = 0;

XeMatrix16 sCurrentModelView = IDENTITY;
XeMatrix16 sCurrentProjection = IDENTITY;
XeMatrix16 sLastModelView = IDENTITY;
XeMatrix16 sLastProjection = IDENTITY;

XeMatrix16 multiply(const XeMatrix16& a, const XeMatrix16& b)
{
    XeMatrix16 out{};
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            float sum = 0.f;
            for (int k = 0; k < 4; ++k)
            {
                sum += a[4 * k + r] * b[4 * c + k];
            }
            out[4 * c + r] = sum;
        }
    }
    return out;
}

std::uint8_t toByte(float v)
{
    // Not-a-number fails the comparison and gives 0.
    const float clamped = v > 0.f ? std::min(v, 1.f) : 0.f;
    return static_cast<std::uint8_t>(clamped * 255.f);
}
} // namespace

XeRender::XeRender()
{
    for (std::uint32_t i = 0; i < MAX_TEXTURE_UNITS; ++i)
    {
        mTexUnits[i] = XeTexUnit(static_cast<std::int32_t>(i));
    }
    for (std::uint32_t i = 0; i < NUM_LIGHTS; ++i)
    {
        mLightState[i] = XeLightState(static_cast<std::int32_t>(i));
    }
    for (auto& stack : mMatrix)
    {
        std::fill(std::begin(stack), std::end(stack), IDENTITY);
    }
}

XeRender::~XeRender()
{
    shutdown();
}

void XeRender::initVertexBuffer()
{
    if (mBuffer.notNull())
    {
        XE_ERRS() << "ASSERT (mBuffer.isNull())";
    }
    mBuffer = new XeVertexBuffer(XeVertexBuffer::MAP_VERTEX | XeVertexBuffer::MAP_TEXCOORD0 |
                                 XeVertexBuffer::MAP_COLOR);
    mBuffer->allocateBuffer(MAX_VERTICES, 0);
    XeStrider<XeVector4a> positions;
    XeStrider<XeVector2> texcoords;
    XeStrider<XeColor4U> colors;
    if (mBuffer->getPositionStrider(positions) && mBuffer->getTexCoord0Strider(texcoords) &&
        mBuffer->getColorStrider(colors))
    {
        mVerticesp = reinterpret_cast<float*>(positions.get());
        mTexcoordsp = reinterpret_cast<float*>(texcoords.get());
        mColorsp = reinterpret_cast<std::uint8_t*>(colors.get());
    }
    // The renderer's own store is written directly and never uploaded.
    XeVertexBuffer::flushBuffers();

    std::int32_t range[2] = {0, 0};
    xe_gl().getIntegerv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    mMaxLineWidthAliased = static_cast<float>(range[1]);
    range[0] = range[1] = 0;
    xe_gl().getIntegerv(GL_LINE_WIDTH_RANGE, range);
    mMaxLineWidthSmooth = static_cast<float>(range[1]);
}

bool XeRender::init(bool createBuffer)
{
    if (gGLManager.mHasDebugOutput && gGLDebugChecks)
    {
        glDebugMessageCallback(
            [](GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar* message,
               const void* user) { gl_debug_callback(source, type, id, severity, length, message, user); },
            nullptr);
        xe_gl().enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    setSceneBlendType(SCENE_BLEND_ALPHA);
    setAmbientLightColor({0.f, 0.f, 0.f, 1.f});
    glCullFace(GL_BACK);
    xe_gl().enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    if (!epoxy_has_gl_extension("GL_ARB_vertex_array_object") && epoxy_gl_version() < 30)
    {
        return false;
    }
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    XeGLState::setFlushFunction([] { gGL.flush(); });
    if (createBuffer)
    {
        initVertexBuffer();
    }
    return true;
}

void XeRender::refreshState()
{
    mDirty = true;
    for (const XeTexUnit& unit : mTexUnits)
    {
        flush();
        xe_gl().activeTexture(GL_TEXTURE0 + static_cast<std::uint32_t>(unit.getIndex()));
        if (unit.getCurrType() == XeTexUnit::TEX_NONE)
        {
            xe_gl().bindTexture(GL_TEXTURE_2D, 0);
        }
        else
        {
            xe_gl().bindTexture(XeTexUnit::getInternalType(unit.getCurrType()), unit.getCurrTexture());
        }
    }
    getTexUnit(mCurrTextureUnitIndex)->activate();
    setColorMask(mColorMask[0], mColorMask[1], mColorMask[2], mColorMask[3]);
    flush();
    mDirty = false;
}

XeTexUnit* XeRender::getTexUnit(std::uint32_t index)
{
    if (index < MAX_TEXTURE_UNITS)
    {
        return &mTexUnits[index];
    }
    XE_DEBUGS() << "Non-existing texture unit layer requested: " << index;
    return &mDummyTexUnit;
}

// ---------------------------------------------------------------------------
// Blending

namespace
{
std::uint32_t glBlendFactor(XeRender::eBlendFactor factor)
{
    static constexpr std::uint32_t factors[] = {GL_ONE,
                                                GL_ZERO,
                                                GL_DST_COLOR,
                                                GL_SRC_COLOR,
                                                GL_ONE_MINUS_DST_COLOR,
                                                GL_ONE_MINUS_SRC_COLOR,
                                                GL_DST_ALPHA,
                                                GL_SRC_ALPHA,
                                                GL_ONE_MINUS_DST_ALPHA,
                                                GL_ONE_MINUS_SRC_ALPHA};
    return factors[factor < XeRender::FACTOR_UNDEFINED ? factor : XeRender::FACTOR_ONE];
}
} // namespace

void XeRender::setBlendCache(eBlendFactor colorSource, eBlendFactor colorDestination, eBlendFactor alphaSource,
                             eBlendFactor alphaDestination)
{
    mCurrBlendColorSFactor = colorSource;
    mCurrBlendColorDFactor = colorDestination;
    mCurrBlendAlphaSFactor = alphaSource;
    mCurrBlendAlphaDFactor = alphaDestination;
}

void XeRender::blendFunc(eBlendFactor source, eBlendFactor destination)
{
    if (mCurrBlendColorSFactor == source && mCurrBlendColorDFactor == destination &&
        mCurrBlendAlphaSFactor == source && mCurrBlendAlphaDFactor == destination)
    {
        return;
    }
    // Cached first: the flush draws the pending vertices under the blend
    // function GL still holds, the one they were sent under.
    setBlendCache(source, destination, source, destination);
    flush();
    xe_gl().blendFunc(glBlendFactor(source), glBlendFactor(destination));
}

void XeRender::blendFunc(eBlendFactor colorSource, eBlendFactor colorDestination, eBlendFactor alphaSource,
                         eBlendFactor alphaDestination)
{
    if (mCurrBlendColorSFactor == colorSource && mCurrBlendColorDFactor == colorDestination &&
        mCurrBlendAlphaSFactor == alphaSource && mCurrBlendAlphaDFactor == alphaDestination)
    {
        return;
    }
    setBlendCache(colorSource, colorDestination, alphaSource, alphaDestination);
    flush();
    xe_gl().blendFuncSeparate(glBlendFactor(colorSource), glBlendFactor(colorDestination),
                              glBlendFactor(alphaSource), glBlendFactor(alphaDestination));
}

void XeRender::setSceneBlendType(std::uint32_t type)
{
    static constexpr eBlendFactor factors[][2] = {
        {FACTOR_SOURCE_ALPHA, FACTOR_ONE_MINUS_SOURCE_ALPHA}, // SCENE_BLEND_ALPHA
        {FACTOR_ONE, FACTOR_ONE},                             // SCENE_BLEND_ADD
        {FACTOR_SOURCE_ALPHA, FACTOR_ONE},                    // SCENE_BLEND_ADD_WITH_ALPHA
        {FACTOR_DEST_COLOR, FACTOR_ZERO},                     // SCENE_BLEND_MULT
        {FACTOR_DEST_ALPHA, FACTOR_ZERO},                     // SCENE_BLEND_MULT_ALPHA
        {FACTOR_DEST_COLOR, FACTOR_SOURCE_COLOR},             // SCENE_BLEND_MULT_X2
        {FACTOR_ONE, FACTOR_ZERO},                            // SCENE_BLEND_REPLACE
    };
    if (type > SCENE_BLEND_REPLACE)
    {
        XE_ERRS() << "Unknown Scene Blend Type: " << type;
        return;
    }
    blendFunc(factors[type][0], factors[type][1]);
}

// ---------------------------------------------------------------------------
// Lights

XeLightState* XeRender::getLight(std::uint32_t index)
{
    return index < NUM_LIGHTS ? &mLightState[index] : nullptr;
}

void XeRender::setAmbientLightColor(const std::array<float, 4>& color)
{
    if (color != mAmbientLightColor)
    {
        ++mLightHash;
        mAmbientLightColor = color;
    }
}

void XeRender::syncLightState()
{
    XeGLSLShader* shader = XeGLSLShader::sCurBoundShaderPtr;
    if (!shader || shader->mLightHash == mLightHash)
    {
        return;
    }
    shader->mLightHash = mLightHash;

    float position[NUM_LIGHTS][4];
    float direction[NUM_LIGHTS][3];
    float attenuation[NUM_LIGHTS][4];
    float deferred[NUM_LIGHTS][2];
    float diffuse[NUM_LIGHTS][3];
    for (std::uint32_t i = 0; i < NUM_LIGHTS; ++i)
    {
        const XeLightState& light = mLightState[i];
        std::copy(light.mPosition.begin(), light.mPosition.end(), position[i]);
        std::copy(light.mSpotDirection.begin(), light.mSpotDirection.end(), direction[i]);
        attenuation[i][0] = light.mLinearAtten;
        attenuation[i][1] = light.mQuadraticAtten;
        attenuation[i][2] = light.mSpecular[2];
        attenuation[i][3] = light.mSpecular[3];
        deferred[i][0] = light.mSize;
        deferred[i][1] = light.mFalloff;
        std::copy(light.mDiffuse.begin(), light.mDiffuse.begin() + 3, diffuse[i]);
    }
    constexpr auto n = static_cast<std::int32_t>(NUM_LIGHTS);
    shader->uniformfv(XeGLSLShader::LIGHT_POSITION, 4, n, &position[0][0]);
    shader->uniformfv(XeGLSLShader::LIGHT_DIRECTION, 3, n, &direction[0][0]);
    shader->uniformfv(XeGLSLShader::LIGHT_ATTENUATION, 4, n, &attenuation[0][0]);
    shader->uniformfv(XeGLSLShader::LIGHT_DEFERRED_ATTENUATION, 2, n, &deferred[0][0]);
    shader->uniformfv(XeGLSLShader::LIGHT_DIFFUSE, 3, n, &diffuse[0][0]);
    const auto& ambient = mAmbientLightColor;
    shader->uniform3f(XeGLSLShader::LIGHT_AMBIENT, ambient[0], ambient[1], ambient[2]);
    shader->uniform1i(XeGLSLShader::SUN_UP_FACTOR, mLightState[0].mSunPrimary ? 1 : 0);
    if (gClassicMode)
    {
        const auto& sun = mLightState[0].mDiffuse;
        const auto& moon = mLightState[0].mDiffuseB;
        shader->uniform3f(XeGLSLShader::AMBIENT_COLOR, ambient[0], ambient[1], ambient[2]);
        shader->uniform3f(XeGLSLShader::SUNLIGHT_COLOR, sun[0], sun[1], sun[2]);
        shader->uniform3f(XeGLSLShader::MOONLIGHT_COLOR, moon[0], moon[1], moon[2]);
    }
}

void XeRender::setLineWidth(float width)
{
    if (sGLCoreProfile)
    {
        width = 1.f;
    }
    else if (width > 1.f)
    {
        width = std::min(width, xe_gl().isEnabled(GL_LINE_SMOOTH) ? mMaxLineWidthSmooth : mMaxLineWidthAliased);
    }
    if (width == mLineWidth && !mDirty)
    {
        return;
    }
    if (mMode == LINES || mMode == LINE_STRIP)
    {
        flush();
    }
    mLineWidth = width;
    xe_gl().lineWidth(width);
}

void XeRender::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    flush();
    if (!mDirty && mColorMask[0] == red && mColorMask[1] == green && mColorMask[2] == blue && mColorMask[3] == alpha)
    {
        return;
    }
    mColorMask[0] = red;
    mColorMask[1] = green;
    mColorMask[2] = blue;
    mColorMask[3] = alpha;
    xe_gl().colorMask(red, green, blue, alpha);
}

void XeRender::shutdown()
{
    mBuffer = nullptr;
    mVerticesp = nullptr;
    mTexcoordsp = nullptr;
    mColorsp = nullptr;
}

// ---------------------------------------------------------------------------
// Batch

void XeRender::begin(std::uint32_t mode)
{
    if (mode == mMode)
    {
        return;
    }
    if (mMode == TRIANGLES || mMode == POINTS || mMode == LINES)
    {
        flush();
    }
    else if (mCount != 0)
    {
        XE_ERRS() << "gGL.begin() called redundantly.";
    }
    mMode = mode;
}

void XeRender::end()
{
    if (mCount == 0)
    {
        return;
    }
    if ((mMode != TRIANGLES && mMode != POINTS && mMode != LINES) || mCount > BATCH_FLUSH)
    {
        flush();
    }
}

void XeRender::carrySlot(std::uint32_t from, std::uint32_t to, bool position, bool texcoord, bool color)
{
    if (!mVerticesp)
    {
        return;
    }
    if (position)
    {
        std::memcpy(mVerticesp + 4 * to, mVerticesp + 4 * from, 16);
    }
    if (texcoord)
    {
        std::memcpy(mTexcoordsp + 2 * to, mTexcoordsp + 2 * from, 8);
    }
    if (color)
    {
        std::memcpy(mColorsp + 4 * to, mColorsp + 4 * from, 4);
    }
}

void XeRender::vertex3f(float x, float y, float z)
{
    if (mCount > BATCH_FLUSH)
    {
        const bool boundary = (mMode == TRIANGLES && mCount % 3 == 0) || mMode == POINTS ||
                              (mMode == LINES && mCount % 2 == 0);
        if (boundary)
        {
            flush();
        }
    }
    if (mCount > LAST_VERTEX || !mVerticesp)
    {
        return;
    }
    if (!mUIOffset.empty())
    {
        const auto& offset = mUIOffset.back();
        const auto& scale = mUIScale.back();
        x = (x + offset[0]) * scale[0];
        y = (y + offset[1]) * scale[1];
        z = (z + offset[2]) * scale[2];
    }
    float* slot = mVerticesp + 4 * mCount;
    slot[0] = x;
    slot[1] = y;
    slot[2] = z;
    slot[3] = 0.f;
    ++mCount;
    carrySlot(mCount - 1, mCount, true, true, true);
}

void XeRender::vertexBatchPreTransformed(const XeVector4a* positions, std::uint32_t n)
{
    vertexBatchPreTransformed(positions, nullptr, nullptr, n);
}

void XeRender::vertexBatchPreTransformed(const XeVector4a* positions, const XeVector2* texcoords, std::uint32_t n)
{
    vertexBatchPreTransformed(positions, texcoords, nullptr, n);
}

void XeRender::vertexBatchPreTransformed(const XeVector4a* positions, const XeVector2* texcoords,
                                         const XeColor4U* colors, std::uint32_t n)
{
    if (static_cast<std::uint64_t>(mCount) + n > LAST_VERTEX || !mVerticesp)
    {
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i)
    {
        std::memcpy(mVerticesp + 4 * mCount, positions[i].getF32ptr(), 16);
        if (texcoords)
        {
            mTexcoordsp[2 * mCount] = texcoords[i].x;
            mTexcoordsp[2 * mCount + 1] = texcoords[i].y;
        }
        if (colors)
        {
            std::memcpy(mColorsp + 4 * mCount, &colors[i], 4);
        }
        ++mCount;
        carrySlot(mCount - 1, mCount, false, !texcoords, !colors);
    }
    if (mCount != 0)
    {
        carrySlot(mCount - 1, mCount, true, texcoords != nullptr, colors != nullptr);
    }
}

void XeRender::texCoord2f(float s, float t)
{
    if (mTexcoordsp)
    {
        mTexcoordsp[2 * mCount] = s;
        mTexcoordsp[2 * mCount + 1] = t;
    }
}

void XeRender::color4ub(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    XeGLSLShader* shader = XeGLSLShader::sCurBoundShaderPtr;
    if (shader && !(shader->mAttributeMask & XeVertexBuffer::MAP_COLOR))
    {
        shader->uniform4f(XeGLSLShader::DIFFUSE_COLOR, r / 255.f, g / 255.f, b / 255.f, a / 255.f);
        return;
    }
    if (mColorsp)
    {
        std::uint8_t* slot = mColorsp + 4 * mCount;
        slot[0] = r;
        slot[1] = g;
        slot[2] = b;
        slot[3] = a;
    }
}

void XeRender::color4f(float r, float g, float b, float a)
{
    color4ub(toByte(r), toByte(g), toByte(b), toByte(a));
}

void XeRender::diffuseColor4f(float r, float g, float b, float a)
{
    if (XeGLSLShader* shader = XeGLSLShader::sCurBoundShaderPtr)
    {
        shader->uniform4f(XeGLSLShader::DIFFUSE_COLOR, r, g, b, a);
    }
}

void XeRender::diffuseColor4ub(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    diffuseColor4f(r / 255.f, g / 255.f, b / 255.f, a / 255.f);
}

XePointer<XeVertexBuffer> XeRender::bufferFromBatch(std::uint32_t mask, std::uint32_t n)
{
    XePointer<XeVertexBuffer> buffer = new XeVertexBuffer(mask);
    buffer->allocateBuffer(n, 0);
    buffer->setBuffer();
    buffer->setPositionData(reinterpret_cast<const XeVector4a*>(mVerticesp));
    if (mask & XeVertexBuffer::MAP_TEXCOORD0)
    {
        buffer->setTexCoord0Data(reinterpret_cast<const XeVector2*>(mTexcoordsp));
    }
    if (mask & XeVertexBuffer::MAP_COLOR)
    {
        buffer->setColorData(reinterpret_cast<const XeColor4U*>(mColorsp));
    }
    XeVertexBuffer::unbind();
    return buffer;
}

XePointer<XeVertexBuffer> XeRender::cachedBuffer(std::uint32_t mask, std::uint32_t n)
{
    XXH64_state_t* state = XXH64_createState();
    XXH64_reset(state, 0);
    XXH64_update(state, mVerticesp, static_cast<std::size_t>(n) * 16);
    if (mask & XeVertexBuffer::MAP_TEXCOORD0)
    {
        XXH64_update(state, mTexcoordsp, static_cast<std::size_t>(n) * 8);
    }
    if (mask & XeVertexBuffer::MAP_COLOR)
    {
        XXH64_update(state, mColorsp, static_cast<std::size_t>(n) * 4);
    }
    const std::uint64_t key = XXH64_digest(state);
    XXH64_freeState(state);

    const auto now = sNow();
    auto found = sBatchCache.find(key);
    if (found != sBatchCache.end())
    {
        found->second.mLastUse = now;
        return found->second.mBuffer;
    }
    XePointer<XeVertexBuffer> buffer = bufferFromBatch(mask, n);
    sBatchCache[key] = CacheEntry{buffer, now};
    if (++sCacheInsertions > CACHE_SWEEP_INTERVAL)
    {
        sCacheInsertions = 0;
        for (auto it = sBatchCache.begin(); it != sBatchCache.end();)
        {
            it = now - it->second.mLastUse > std::chrono::seconds(1) ? sBatchCache.erase(it) : std::next(it);
        }
    }
    return buffer;
}

void XeRender::flush()
{
    if (mCount == 0)
    {
        return;
    }
    XeGLSLShader* shader = XeGLSLShader::sCurBoundShaderPtr;
    if (!shader)
    {
        XE_ERRS() << "ASSERT (XeGLSLShader::sCurBoundShaderPtr != nullptr)";
    }
    if (!mUIOffset.empty())
    {
        sUICalls += 1;
        sUIVerts += static_cast<std::int32_t>(mCount);
    }
    std::uint32_t n = mCount;
    if (mMode == TRIANGLES && n % 3 != 0)
    {
        XE_WARNS() << "Incomplete triangle requested.";
        n -= n % 3;
    }
    if (mMode == LINES && n % 2 != 0)
    {
        XE_WARNS() << "Incomplete line requested.";
        n -= 1;
    }
    mCount = 0;

    // Only the thread that owns a vertex buffer may reach the cache.
    if (mBuffer.isNull())
    {
        XE_ERRS() << "A flush call from outside main rendering thread";
    }
    const std::uint32_t mask = shader->mAttributeMask;
    XePointer<XeVertexBuffer> buffer;
    if (tOpenList)
    {
        buffer = bufferFromBatch(mask, n);
        XeRecordedDraw record;
        record.mBuffer = buffer;
        record.mMode = static_cast<std::uint8_t>(mMode);
        record.mCount = n;
        record.mTexName = mTexUnits[0].getCurrTexture();
        record.mModelView = getTop(MATRIX_MODELVIEW);
        record.mProjection = getTop(MATRIX_PROJECTION);
        record.mTexture0 = getTop(MATRIX_TEXTURE0);
        tOpenList->push_back(std::move(record));
    }
    else
    {
        buffer = cachedBuffer(mask, n);
    }
    buffer->setBuffer();
    buffer->drawArrays(mMode, 0, n);

    carrySlot(n, 0, true, true, true);
}

void XeRender::beginList(XeDrawList* list)
{
    if (tOpenList)
    {
        XE_ERRS() << "beginList called while another list is open.";
    }
    flush();
    tOpenList = list;
}

void XeRender::endList()
{
    if (tOpenList)
    {
        flush();
        tOpenList = nullptr;
    }
}

void XeRender::setNowFunction(NowFunction now)
{
    sNow = now ? now : &std::chrono::steady_clock::now;
}

std::uint32_t XeRender::getBatchCacheInsertions()
{
    return sCacheInsertions;
}

// ---------------------------------------------------------------------------
// Matrix stacks

bool XeRender::validMode() const
{
    if (mMatrixMode < NUM_MATRIX_MODES)
    {
        return true;
    }
    XE_WARNS_ONCE() << "Matrix operation in invalid matrix mode " << static_cast<int>(mMatrixMode);
    return false;
}

void XeRender::matrixMode(std::uint32_t mode)
{
    if (mode == MATRIX_TEXTURE)
    {
        const auto texMode = static_cast<std::uint8_t>(mCurrTextureUnitIndex + MATRIX_TEXTURE0);
        if (texMode > MATRIX_TEXTURE3)
        {
            XE_WARNS_ONCE() << "Attempted to assign matrix mode out of bounds: " << static_cast<int>(texMode);
            mode = MATRIX_TEXTURE0;
        }
        else
        {
            mode = texMode;
        }
    }
    mMatrixMode = static_cast<std::uint8_t>(mode);
}

std::uint32_t XeRender::getMatrixMode() const
{
    return mMatrixMode >= MATRIX_TEXTURE0 && mMatrixMode <= MATRIX_TEXTURE3 ? std::uint32_t{MATRIX_TEXTURE}
                                                                         : std::uint32_t{mMatrixMode};
}

void XeRender::loadIdentity()
{
    flush();
    if (mMatrixMode >= NUM_MATRIX_MODES)
    {
        XE_ERRS() << "ASSERT (mMatrixMode < NUM_MATRIX_MODES)";
    }
    top() = IDENTITY;
    ++mMatrixHash[mMatrixMode];
}

void XeRender::loadMatrix(const float* m)
{
    flush();
    if (validMode())
    {
        std::copy(m, m + 16, top().begin());
        ++mMatrixHash[mMatrixMode];
    }
}

void XeRender::multMatrix(const float* m)
{
    flush();
    if (validMode())
    {
        XeMatrix16 other;
        std::copy(m, m + 16, other.begin());
        top() = multiply(top(), other);
        ++mMatrixHash[mMatrixMode];
    }
}

void XeRender::translatef(float x, float y, float z)
{
    flush();
    if (validMode())
    {
        XeMatrix16& m = top();
        for (int r = 0; r < 4; ++r)
        {
            m[12 + r] += x * m[r] + y * m[4 + r] + z * m[8 + r];
        }
        ++mMatrixHash[mMatrixMode];
    }
}

void XeRender::scalef(float x, float y, float z)
{
    flush();
    if (validMode())
    {
        XeMatrix16& m = top();
        for (int r = 0; r < 4; ++r)
        {
            m[r] *= x;
            m[4 + r] *= y;
            m[8 + r] *= z;
        }
        ++mMatrixHash[mMatrixMode];
    }
}

void XeRender::rotatef(float angle, float x, float y, float z)
{
    flush();
    if (!validMode())
    {
        return;
    }
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.f)
    {
        x /= length;
        y /= length;
        z /= length;
    }
    const float radians = angle * 0.017453292f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float t = 1.f - c;
    const XeMatrix16 rotation = {x * x * t + c,     y * x * t + z * s, z * x * t - y * s, 0.f,
                                 x * y * t - z * s, y * y * t + c,     z * y * t + x * s, 0.f,
                                 x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0.f,
                                 0.f,               0.f,               0.f,               1.f};
    top() = multiply(top(), rotation);
    ++mMatrixHash[mMatrixMode];
}

void XeRender::ortho(float left, float right, float bottom, float top_, float zNear, float zFar)
{
    const XeMatrix16 projection = {2.f / (right - left), 0.f, 0.f, 0.f,
                                   0.f, 2.f / (top_ - bottom), 0.f, 0.f,
                                   0.f, 0.f, -2.f / (zFar - zNear), 0.f,
                                   -(right + left) / (right - left), -(top_ + bottom) / (top_ - bottom),
                                   -(zFar + zNear) / (zFar - zNear), 1.f};
    multMatrix(projection.data());
}

void XeRender::pushMatrix()
{
    flush();
    if (!validMode())
    {
        return;
    }
    std::uint32_t& depth = mMatrixDepth[mMatrixMode];
    if (depth >= MATRIX_STACK_DEPTH - 1)
    {
        XE_WARNS() << "Matrix stack overflow.";
        return;
    }
    mMatrix[mMatrixMode][depth + 1] = mMatrix[mMatrixMode][depth];
    ++depth;
}

void XeRender::popMatrix()
{
    flush();
    if (!validMode())
    {
        return;
    }
    std::uint32_t& depth = mMatrixDepth[mMatrixMode];
    if (depth == 0)
    {
        XE_WARNS() << "Matrix stack underflow.";
        return;
    }
    --depth;
    ++mMatrixHash[mMatrixMode];
}

void XeRender::syncMatrices()
{
    XeGLSLShader* shader = XeGLSLShader::sCurBoundShaderPtr;
    if (!shader)
    {
        return;
    }
    const XeMatrix16& mv = getTop(MATRIX_MODELVIEW);
    const XeMatrix16& proj = getTop(MATRIX_PROJECTION);
    const std::uint32_t mvHash = mMatrixHash[MATRIX_MODELVIEW];
    const std::uint32_t projHash = mMatrixHash[MATRIX_PROJECTION];

    auto uploadProduct = [&] {
        if (!shader->hasUniform(XeGLSLShader::MODELVIEW_PROJECTION_MATRIX))
        {
            return;
        }
        if (mvHash != sProductModelViewHash || projHash != sProductProjectionHash)
        {
            sModelViewProjection = multiply(proj, mv);
            sProductModelViewHash = mvHash;
            sProductProjectionHash = projHash;
        }
        shader->uniformMatrix4fv(XeGLSLShader::MODELVIEW_PROJECTION_MATRIX, sModelViewProjection.data());
    };

    bool modelViewSent = false;
    if (mvHash != shader->mMatrixHash[MATRIX_MODELVIEW])
    {
        modelViewSent = true;
        if (mvHash != sProductModelViewHash)
        {
            sInverseModelView = mat4_inverse(mv);
        }
        shader->uniformMatrix4fv(XeGLSLShader::MODELVIEW_MATRIX, mv.data());
        shader->mMatrixHash[MATRIX_MODELVIEW] = mvHash;
        if (shader->hasUniform(XeGLSLShader::NORMAL_MATRIX))
        {
            if (mvHash != sNormalHash)
            {
                for (int c = 0; c < 4; ++c)
                {
                    for (int r = 0; r < 4; ++r)
                    {
                        sNormalMatrix[4 * c + r] = sInverseModelView[4 * r + c];
                    }
                }
                sNormalHash = mvHash;
            }
            const float normal3[9] = {sNormalMatrix[0], sNormalMatrix[1], sNormalMatrix[2],
                                      sNormalMatrix[4], sNormalMatrix[5], sNormalMatrix[6],
                                      sNormalMatrix[8], sNormalMatrix[9], sNormalMatrix[10]};
            shader->uniformMatrix3fv(XeGLSLShader::NORMAL_MATRIX, normal3);
        }
        shader->uniformMatrix4fv(XeGLSLShader::INVERSE_MODELVIEW_MATRIX, sInverseModelView.data());
        uploadProduct();
    }
    if (projHash != shader->mMatrixHash[MATRIX_PROJECTION])
    {
        if (shader->hasUniform(XeGLSLShader::INVERSE_PROJECTION_MATRIX))
        {
            shader->uniformMatrix4fv(XeGLSLShader::INVERSE_PROJECTION_MATRIX, mat4_inverse(proj).data());
        }
        shader->uniformMatrix4fv(XeGLSLShader::IDENTITY_MATRIX, IDENTITY.data());
        shader->uniformMatrix4fv(XeGLSLShader::PROJECTION_MATRIX, proj.data());
        shader->mMatrixHash[MATRIX_PROJECTION] = projHash;
        if (!modelViewSent)
        {
            uploadProduct();
        }
    }
    for (std::uint32_t t = 0; t < 4; ++t)
    {
        const std::uint32_t mode = MATRIX_TEXTURE0 + t;
        if (mMatrixHash[mode] != shader->mMatrixHash[mode])
        {
            shader->uniformMatrix4fv(XeGLSLShader::TEXTURE_MATRIX0 + t, getTop(mode).data());
            shader->mMatrixHash[mode] = mMatrixHash[mode];
        }
    }
    const XeShaderFeatures& features = shader->mFeatures;
    if (features.usesVertexLighting || features.usesVertexAtmospherics || features.usesFragmentLighting)
    {
        syncLightState();
    }
}

// ---------------------------------------------------------------------------
// UI frames

void XeRender::pushUIMatrix()
{
    mUIOffset.push_back(mUIOffset.empty() ? std::array<float, 3>{0.f, 0.f, 0.f} : mUIOffset.back());
    mUIScale.push_back(mUIScale.empty() ? std::array<float, 3>{1.f, 1.f, 1.f} : mUIScale.back());
}

void XeRender::popUIMatrix()
{
    if (mUIOffset.empty())
    {
        XE_ERRS() << "UI offset stack blown.";
    }
    mUIOffset.pop_back();
    mUIScale.pop_back();
}

void XeRender::translateUI(float x, float y, float z)
{
    if (mUIOffset.empty())
    {
        XE_ERRS() << "Need to push a UI translation frame before offsetting";
    }
    auto& offset = mUIOffset.back();
    offset[0] += x;
    offset[1] += y;
    offset[2] += z;
}

void XeRender::scaleUI(float x, float y, float z)
{
    if (mUIScale.empty())
    {
        XE_ERRS() << "Need to push a UI transformation frame before scaling.";
    }
    auto& scale = mUIScale.back();
    scale[0] *= x;
    scale[1] *= y;
    scale[2] *= z;
}

void XeRender::loadUIIdentity()
{
    if (mUIOffset.empty())
    {
        XE_ERRS() << "Need to push UI translation frame before clearing offset.";
    }
    mUIOffset.back() = {0.f, 0.f, 0.f};
    mUIScale.back() = {1.f, 1.f, 1.f};
}

std::array<float, 3> XeRender::getUITranslation() const
{
    return mUIOffset.empty() ? std::array<float, 3>{0.f, 0.f, 0.f} : mUIOffset.back();
}

std::array<float, 3> XeRender::getUIScale() const
{
    return mUIScale.empty() ? std::array<float, 3>{1.f, 1.f, 1.f} : mUIScale.back();
}

// ---------------------------------------------------------------------------

std::array<float, 3> transformPointProjective(const XeMatrix16& m, const std::array<float, 3>& p)
{
    float out[4];
    for (int r = 0; r < 4; ++r)
    {
        out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    }
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

XeMatrix16 mat4_inverse(const XeMatrix16& m)
{
    // Gauss-Jordan elimination with partial pivoting on [m | I].
    double a[4][8];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            a[r][c] = m[4 * c + r];
            a[r][4 + c] = r == c ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
        {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
            {
                pivot = r;
            }
        }
        if (std::fabs(a[pivot][col]) < 1e-12)
        {
            return IDENTITY;
        }
        std::swap(a[col], a[pivot]);
        const double inv = 1.0 / a[col][col];
        for (double& v : a[col])
        {
            v *= inv;
        }
        for (int r = 0; r < 4; ++r)
        {
            if (r != col && a[r][col] != 0.0)
            {
                const double f = a[r][col];
                for (int c = 0; c < 8; ++c)
                {
                    a[r][c] -= f * a[col][c];
                }
            }
        }
    }
    XeMatrix16 out;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            out[4 * c + r] = static_cast<float>(a[r][4 + c]);
        }
    }
    return out;
}

XeMatrix16 get_current_modelview() { return sCurrentModelView; }
void set_current_modelview(const XeMatrix16& m) { sCurrentModelView = XeMatrix16(m); }
XeMatrix16 get_current_projection() { return sCurrentProjection; }
void set_current_projection(const XeMatrix16& m) { sCurrentProjection = XeMatrix16(m); }
XeMatrix16 get_last_modelview() { return sLastModelView; }
void set_last_modelview(const XeMatrix16& m) { sLastModelView = XeMatrix16(m); }
XeMatrix16 get_last_projection() { return sLastProjection; }
void set_last_projection(const XeMatrix16& m) { sLastProjection = XeMatrix16(m); }
