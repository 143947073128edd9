#pragma once

// A sphere of radius 1 around the origin, drawn with whatever program,
// matrices and colour the caller has set up. The mesh is built once, on the
// first draw, and kept both as a grid of points (for immediate-mode drawing
// with programs that take more than positions) and as an indexed vertex
// buffer (for position-only programs).
//
// The polar angle of the rows runs over a full turn, so every surface point
// is covered twice; callers rely on the mesh as it is.

#include "xepointer.h"
#include "xevector3.h"

#include <cstdint>
#include <vector>

class XeVertexBuffer;

class XeUnitSphere
{
public:
    static constexpr std::uint32_t ROWS = 21;
    static constexpr std::uint32_t COLUMNS = 31;
    static constexpr std::uint32_t NUM_VERTICES = ROWS * COLUMNS;
    static constexpr std::uint32_t NUM_INDICES = (ROWS - 1) * (COLUMNS - 1) * 6;

    XeUnitSphere();
    ~XeUnitSphere();
    XeUnitSphere(const XeUnitSphere&) = delete;
    XeUnitSphere& operator=(const XeUnitSphere&) = delete;

    // Builds the mesh on first use, then draws it with the bound program
    // (one must be bound, as for all drawing).
    void draw();
    // draw, then flush the calling thread's renderer.
    void render();

    // The point grid, empty until the first draw.
    const std::vector<std::vector<XeVector3>>& getPoints() const { return mPoints; }
    // Null until the first draw.
    XeVertexBuffer* getVertexBuffer() const;

private:
    void build();
    void drawImmediate() const;

    std::vector<std::vector<XeVector3>> mPoints;
    XePointer<XeVertexBuffer> mVertexBuffer;
};

extern XeUnitSphere gUnitSphere;
