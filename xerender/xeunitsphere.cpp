#include "xeunitsphere.h"

#include "xeglslshader.h"
#include "xerender.h"
#include "xevertexbuffer.h"

#include <cmath>

XeUnitSphere gUnitSphere;

namespace
{
// Angle steps in single precision, as the mesh has always been computed.
constexpr float POLAR_STEP = 0.31415927f;   // pi / 10
constexpr float AZIMUTH_STEP = 0.20943953f; // 2 pi / 30

void vertex(const XeVector3& point)
{
    const float v[3] = {point.x, point.y, point.z};
    gGL.vertex3fv(v);
}
} // namespace

XeUnitSphere::XeUnitSphere() = default;
XeUnitSphere::~XeUnitSphere() = default;

XeVertexBuffer* XeUnitSphere::getVertexBuffer() const
{
    return mVertexBuffer.get();
}

void XeUnitSphere::build()
{
    mPoints.resize(ROWS);
    mVertexBuffer = new XeVertexBuffer(XeVertexBuffer::MAP_VERTEX);
    mVertexBuffer->allocateBuffer(NUM_VERTICES, NUM_INDICES);

    XeStrider<XeVector3> positions;
    mVertexBuffer->getPositionStrider(positions);
    for (std::uint32_t i = 0; i < ROWS; ++i)
    {
        mPoints[i].resize(COLUMNS);
        const float theta = float(i) * POLAR_STEP;
        for (std::uint32_t j = 0; j < COLUMNS; ++j)
        {
            const float phi = float(j) * AZIMUTH_STEP;
            const XeVector3 point(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            mPoints[i][j] = point;
            if (positions.get())
            {
                positions[std::int32_t(i * COLUMNS + j)] = point;
            }
        }
    }

    XeStrider<std::uint16_t> indices;
    mVertexBuffer->getIndexStrider(indices);
    if (indices.get())
    {
        for (std::uint32_t i = 0; i < ROWS - 1; ++i)
        {
            for (std::uint32_t j = 0; j < COLUMNS - 1; ++j)
            {
                const std::uint16_t b = std::uint16_t(i * COLUMNS + j);
                const std::int32_t at = std::int32_t(6 * (i * (COLUMNS - 1) + j));
                const std::uint16_t quad[6] = {b,
                                               std::uint16_t(b + 1),
                                               std::uint16_t(b + COLUMNS),
                                               std::uint16_t(b + COLUMNS),
                                               std::uint16_t(b + 1),
                                               std::uint16_t(b + COLUMNS + 1)};
                for (std::int32_t k = 0; k < 6; ++k)
                {
                    indices[at + k] = quad[k];
                }
            }
        }
    }
    XeVertexBuffer::flushBuffers();
}

void XeUnitSphere::draw()
{
    if (mVertexBuffer.isNull())
    {
        build();
    }
    const XeGLSLShader* program = XeGLSLShader::sCurBoundShaderPtr;
    if (program && program->mAttributeMask == XeVertexBuffer::MAP_VERTEX)
    {
        mVertexBuffer->setBuffer();
        // GL takes the largest index used as the range's end, not the count.
        mVertexBuffer->drawRange(XeVertexBuffer::TRIANGLES, 0, mVertexBuffer->getNumVerts() - 1,
                                 mVertexBuffer->getNumIndices(), 0);
        return;
    }
    drawImmediate();
}

void XeUnitSphere::drawImmediate() const
{
    gGL.begin(XeRender::TRIANGLES);
    for (std::uint32_t i = 0; i < ROWS - 1; ++i)
    {
        for (std::uint32_t j = 0; j < COLUMNS - 1; ++j)
        {
            vertex(mPoints[i][j]);
            vertex(mPoints[i][j + 1]);
            vertex(mPoints[i + 1][j]);
            vertex(mPoints[i + 1][j]);
            vertex(mPoints[i][j + 1]);
            vertex(mPoints[i + 1][j + 1]);
        }
    }
    gGL.end();
}

void XeUnitSphere::render()
{
    draw();
    gGL.flush();
}
