#pragma once

// The GL calls the GL layer's bookkeeping makes (queries, capability and
// depth switches, the error read), routed through one replaceable object.
// The default forwards to the GL library; a test installs a subclass that
// forwards to the default while it counts calls or answers with strings and
// limits of a driver this machine does not have.
//
// Enumerations and values travel as the plain integer types GL defines them
// to be, so that this header needs no GL header.

#include <cstdint>

class XeGLDispatch
{
public:
    virtual ~XeGLDispatch() = default;

    virtual const unsigned char* getString(std::uint32_t name);
    virtual const unsigned char* getStringi(std::uint32_t name, std::uint32_t index);
    virtual void getIntegerv(std::uint32_t name, std::int32_t* values);
    virtual void getFloatv(std::uint32_t name, float* values);
    virtual std::uint32_t getError();
    virtual void enable(std::uint32_t capability);
    virtual void disable(std::uint32_t capability);
    virtual bool isEnabled(std::uint32_t capability);
    virtual void depthFunc(std::uint32_t func);
    virtual void depthMask(bool write);
    virtual void hint(std::uint32_t target, std::uint32_t mode);
    virtual void finish();

    // Buffer objects, vertex attributes, programs and draws.
    virtual void genBuffers(std::int32_t count, std::uint32_t* names);
    virtual void deleteBuffers(std::int32_t count, const std::uint32_t* names);
    virtual void bindBuffer(std::uint32_t target, std::uint32_t name);
    virtual void bufferData(std::uint32_t target, std::intptr_t size, const void* data, std::uint32_t usage);
    virtual void bufferSubData(std::uint32_t target, std::intptr_t offset, std::intptr_t size, const void* data);
    virtual void enableVertexAttribArray(std::uint32_t index);
    virtual void disableVertexAttribArray(std::uint32_t index);
    virtual void vertexAttribPointer(std::uint32_t index, std::int32_t size, std::uint32_t type, bool normalized,
                                     std::int32_t stride, std::uintptr_t offset);
    virtual void vertexAttribIPointer(std::uint32_t index, std::int32_t size, std::uint32_t type,
                                      std::int32_t stride, std::uintptr_t offset);
    virtual void drawArrays(std::uint32_t mode, std::int32_t first, std::int32_t count);
    virtual void drawRangeElements(std::uint32_t mode, std::uint32_t start, std::uint32_t end, std::int32_t count,
                                   std::uint32_t type, std::uintptr_t offset);
    virtual void useProgram(std::uint32_t program);
    virtual void activeTexture(std::uint32_t unit);
    virtual std::int32_t getUniformLocation(std::uint32_t program, const char* name);
    virtual void uniform4f(std::int32_t location, float x, float y, float z, float w);
    virtual void uniformMatrix3fv(std::int32_t location, std::int32_t count, bool transpose, const float* values);
    virtual void uniformMatrix4fv(std::int32_t location, std::int32_t count, bool transpose, const float* values);
    virtual void lineWidth(float width);
    virtual void colorMask(bool red, bool green, bool blue, bool alpha);
    virtual void bindTexture(std::uint32_t target, std::uint32_t name);
    virtual void texParameteri(std::uint32_t target, std::uint32_t name, std::int32_t value);
    virtual void texParameterf(std::uint32_t target, std::uint32_t name, float value);
    // Texture names, storage, uploads and the fences of the GL image thread
    // (a fence travels as an opaque pointer).
    virtual void genTextures(std::int32_t count, std::uint32_t* names);
    virtual void deleteTextures(std::int32_t count, const std::uint32_t* names);
    virtual void texImage2D(std::uint32_t target, std::int32_t level, std::int32_t internalFormat, std::int32_t width,
                            std::int32_t height, std::uint32_t format, std::uint32_t type, const void* pixels);
    virtual void texSubImage2D(std::uint32_t target, std::int32_t level, std::int32_t x, std::int32_t y,
                               std::int32_t width, std::int32_t height, std::uint32_t format, std::uint32_t type,
                               const void* pixels);
    virtual void compressedTexImage2D(std::uint32_t target, std::int32_t level, std::uint32_t format,
                                      std::int32_t width, std::int32_t height, std::int32_t size, const void* data);
    virtual void copyTexSubImage2D(std::uint32_t target, std::int32_t level, std::int32_t xOffset,
                                   std::int32_t yOffset, std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height);
    virtual void pixelStorei(std::uint32_t name, std::int32_t value);
    virtual void texParameteriv(std::uint32_t target, std::uint32_t name, const std::int32_t* values);
    virtual void generateMipmap(std::uint32_t target);
    virtual void flush();
    virtual void* fenceSync();
    virtual void clientWaitSync(void* sync);
    virtual void waitSync(void* sync);
    virtual void deleteSync(void* sync);
    virtual void getTexLevelParameteriv(std::uint32_t target, std::int32_t level, std::uint32_t name,
                                        std::int32_t* value);
    virtual void getTexImage(std::uint32_t target, std::int32_t level, std::uint32_t format, std::uint32_t type,
                             void* pixels);
    virtual void getCompressedTexImage(std::uint32_t target, std::int32_t level, void* pixels);
    virtual void viewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    virtual void blendFunc(std::uint32_t source, std::uint32_t destination);
    virtual void blendFuncSeparate(std::uint32_t colorSource, std::uint32_t colorDestination,
                                   std::uint32_t alphaSource, std::uint32_t alphaDestination);
    virtual void uniform1i(std::int32_t location, std::int32_t value);
    // Arrays of count vectors of size floats each (size 2 to 4).
    virtual void uniformfv(std::int32_t location, std::int32_t size, std::int32_t count, const float* values);
    // Framebuffer objects and their buffers, clears, and the layered
    // textures (cube-map arrays) with their sub-image read-back.
    virtual void genFramebuffers(std::int32_t count, std::uint32_t* names);
    virtual void deleteFramebuffers(std::int32_t count, const std::uint32_t* names);
    virtual void bindFramebuffer(std::uint32_t target, std::uint32_t name);
    virtual void framebufferTexture2D(std::uint32_t target, std::uint32_t attachment, std::uint32_t texTarget,
                                      std::uint32_t texture, std::int32_t level);
    virtual std::uint32_t checkFramebufferStatus(std::uint32_t target);
    virtual void drawBuffers(std::int32_t count, const std::uint32_t* buffers);
    virtual void drawBuffer(std::uint32_t buffer);
    virtual void readBuffer(std::uint32_t buffer);
    virtual void clear(std::uint32_t mask);
    virtual void scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    virtual void texImage3D(std::uint32_t target, std::int32_t level, std::int32_t internalFormat, std::int32_t width,
                            std::int32_t height, std::int32_t depth, std::uint32_t format, std::uint32_t type,
                            const void* pixels);
    virtual void texSubImage3D(std::uint32_t target, std::int32_t level, std::int32_t x, std::int32_t y,
                               std::int32_t z, std::int32_t width, std::int32_t height, std::int32_t depth,
                               std::uint32_t format, std::uint32_t type, const void* pixels);
    virtual void getTextureSubImage(std::uint32_t texture, std::int32_t level, std::int32_t x, std::int32_t y,
                                    std::int32_t z, std::int32_t width, std::int32_t height, std::int32_t depth,
                                    std::uint32_t format, std::uint32_t type, std::int32_t bufSize, void* pixels);

    // The current context's GL version as major * 10 + minor (0 without a
    // context).
    virtual std::int32_t contextVersion();
    // The extension string of the current context's window system (GLX or
    // EGL); null when there is none.
    virtual const char* windowSystemExtensions();
    // The GPU association queries of the window system: the number of GPUs
    // (ids filled up to maxCount), and one property of one GPU.
    virtual std::uint32_t getGPUIDsAMD(std::uint32_t maxCount, std::uint32_t* ids);
    virtual std::int32_t getGPUInfoAMD(std::uint32_t id, std::int32_t property, std::uint32_t dataType,
                                       std::uint32_t size, void* data);
    // The video memory of the current GLX renderer in megabytes
    // (GLX_MESA_query_renderer); 0 when the query is not offered.
    virtual std::uint32_t rendererVideoMemoryMESA();

    // The object every GL-layer call goes through.
    static XeGLDispatch& get();
    // Installs a replacement (not owned); null restores the default.
    static void install(XeGLDispatch* dispatch);
};

// Short form for the GL layer's own code.
inline XeGLDispatch& xe_gl()
{
    return XeGLDispatch::get();
}
