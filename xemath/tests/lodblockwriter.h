#pragma once

// Writes mesh level-of-detail blocks the way the model writer does: per face
// 16-bit quantised positions, normals and texture coordinates with their
// domains, a 16-bit triangle list, optional weights and normalised scale; the
// array of faces compressed as one structured value.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xesd.h"
#include "xesdzip.h"

namespace lodblock
{
struct Influence
{
    uint8_t joint;
    float weight;
};

struct Face
{
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;   // may be empty
    std::vector<std::array<float, 2>> tex_coords; // may be empty
    std::vector<uint16_t> indices;
    std::vector<std::vector<Influence>> weights; // empty: no "Weights"
    bool has_scale = false;
    std::array<float, 3> scale{1.f, 1.f, 1.f};
};

inline void putU16(XeSD::Binary& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline uint16_t quantise(float v, float lo, float hi)
{
    const float range = hi - lo;
    const float q = range > 0.f ? (v - lo) / range * 65535.f : 0.f;
    return static_cast<uint16_t>(std::clamp(q, 0.f, 65535.f));
}

inline XeSD realArray(const float* v, int n)
{
    XeSD a = XeSD::newArray();
    for (int i = 0; i < n; ++i)
    {
        a.pushBack(XeSD(static_cast<double>(v[i])));
    }
    return a;
}

inline XeSD domain(const float* lo, const float* hi, int n)
{
    XeSD d = XeSD::newMap();
    d["Min"] = realArray(lo, n);
    d["Max"] = realArray(hi, n);
    return d;
}

inline XeSD::Binary weightBytes(const std::vector<std::vector<Influence>>& weights)
{
    XeSD::Binary out;
    for (const auto& vertex : weights)
    {
        size_t k = 0;
        for (; k < vertex.size() && k < 4; ++k)
        {
            out.push_back(vertex[k].joint);
            putU16(out, static_cast<uint16_t>(vertex[k].weight * 65535.f));
        }
        if (k < 4)
        {
            out.push_back(0xFF);
        }
    }
    return out;
}

inline XeSD faceMap(const Face& face)
{
    XeSD map = XeSD::newMap();
    float lo[3] = {0.f, 0.f, 0.f};
    float hi[3] = {0.f, 0.f, 0.f};
    if (!face.positions.empty())
    {
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = hi[a] = face.positions[0][a];
        }
    }
    for (const auto& p : face.positions)
    {
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    XeSD::Binary pos;
    for (const auto& p : face.positions)
    {
        for (int a = 0; a < 3; ++a)
        {
            putU16(pos, quantise(p[a], lo[a], hi[a]));
        }
    }
    map["Position"] = XeSD(pos);
    map["PositionDomain"] = domain(lo, hi, 3);

    if (!face.normals.empty())
    {
        XeSD::Binary norm;
        for (const auto& n : face.normals)
        {
            for (int a = 0; a < 3; ++a)
            {
                putU16(norm, static_cast<uint16_t>((n[a] + 1.f) * 32767.5f));
            }
        }
        map["Normal"] = XeSD(norm);
    }

    if (!face.tex_coords.empty())
    {
        float tlo[2] = {face.tex_coords[0][0], face.tex_coords[0][1]};
        float thi[2] = {tlo[0], tlo[1]};
        for (const auto& t : face.tex_coords)
        {
            for (int a = 0; a < 2; ++a)
            {
                tlo[a] = std::min(tlo[a], t[a]);
                thi[a] = std::max(thi[a], t[a]);
            }
        }
        XeSD::Binary tc;
        for (const auto& t : face.tex_coords)
        {
            putU16(tc, quantise(t[0], tlo[0], thi[0]));
            putU16(tc, quantise(t[1], tlo[1], thi[1]));
        }
        map["TexCoord0"] = XeSD(tc);
        map["TexCoord0Domain"] = domain(tlo, thi, 2);
    }

    XeSD::Binary tris;
    for (uint16_t i : face.indices)
    {
        putU16(tris, i);
    }
    map["TriangleList"] = XeSD(tris);

    if (!face.weights.empty())
    {
        map["Weights"] = XeSD(weightBytes(face.weights));
    }
    if (face.has_scale)
    {
        map["NormalizedScale"] = realArray(face.scale.data(), 3);
    }
    return map;
}

inline XeSD noGeometry()
{
    XeSD map = XeSD::newMap();
    map["NoGeometry"] = XeSD(true);
    return map;
}

// The compressed block of the given face maps.
inline std::string zipFaces(const std::vector<XeSD>& faces)
{
    XeSD array = XeSD::newArray();
    for (const XeSD& f : faces)
    {
        array.pushBack(f);
    }
    return zip_xesd(array);
}
} // namespace lodblock
