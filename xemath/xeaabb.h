#pragma once

// Helpers for axis-aligned boxes kept as a minimum and a maximum corner.

class XeVector3;
class XeVector4a;

// The axis-aligned box around the eight corners of in_box transformed by the
// affine matrix whose rows are matrix[0] to matrix[3] (a corner (x, y, z)
// maps to x row 0 + y row 1 + z row 2 + row 3). in_box and out_box each hold
// the minimum corner, then the maximum; all four lanes take part, so the
// fourth lane of the result is the range of the rows' fourth lanes.
void transformBox(const XeVector4a* matrix, const XeVector4a* in_box, XeVector4a* out_box);

// Grows the box component-wise so that it contains the point.
void extendBox(XeVector3& min, XeVector3& max, const XeVector3& point);
