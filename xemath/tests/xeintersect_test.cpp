#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "xeintersect.h"
#include "xemath.h"
#include "xequaternion.h"
#include "xevector3.h"

#include "vectortestutil.h"

namespace
{

// One intersection test run: fills point and normal, answers hit or miss.
using Test = std::function<bool(XeVector3& point, XeVector3& normal)>;

struct Case
{
    const char* name;
    Test run;
    bool hit;
    XeVector3 point;
    bool checkNormal;
    XeVector3 normal;
};

const XeVector3 kOrigin(0.f, 0.f, 0.f);
const XeVector3 kX(1.f, 0.f, 0.f);
const XeVector3 kZ(0.f, 0.f, 1.f);
const XeQuaternion kIdentity;
const XeVector3 kUnitScale(1.f, 1.f, 1.f);

// A triangle in the plane z = 2, wound so that its normal is +z.
const XeVector3 kT1(0.f, 0.f, 2.f);
const XeVector3 kT2(2.f, 0.f, 2.f);
const XeVector3 kT3(0.f, 2.f, 2.f);
} // namespace

TEST(Intersect, TableOfRayAndSegmentTests)
{
    const Case cases[] = {
        // Planes: a line finds the plane behind its point, a ray does not.
        {"linePlane, plane behind",
         [](XeVector3& p, XeVector3&) { return linePlane(kOrigin, kX, XeVector3(-3.f, 0.f, 0.f), kX, p); },
         true, XeVector3(-3.f, 0.f, 0.f), false, {}},
        {"rayPlane, plane behind",
         [](XeVector3& p, XeVector3&) { return rayPlane(kOrigin, kX, XeVector3(-3.f, 0.f, 0.f), kX, p); },
         false, {}, false, {}},
        {"linePlane, plane ahead",
         [](XeVector3& p, XeVector3&) { return linePlane(kOrigin, kX, XeVector3(3.f, 5.f, 0.f), kX, p); },
         true, XeVector3(3.f, 0.f, 0.f), false, {}},
        {"rayPlane, plane ahead, normal facing the ray",
         [](XeVector3& p, XeVector3&) { return rayPlane(kOrigin, kX, XeVector3(3.f, 5.f, 0.f), -kX, p); },
         true, XeVector3(3.f, 0.f, 0.f), false, {}},
        {"linePlane, parallel",
         [](XeVector3& p, XeVector3&) { return linePlane(kOrigin, kX, kZ, kZ, p); },
         false, {}, false, {}},
        {"rayPlane, parallel",
         [](XeVector3& p, XeVector3&) { return rayPlane(kOrigin, kX, kZ, kZ, p); },
         false, {}, false, {}},

        // Spheres.
        {"raySphere from the centre leaves through the far side",
         [](XeVector3& p, XeVector3& n) { return raySphere(kOrigin, kX, kOrigin, 1.f, p, n); },
         true, XeVector3(1.f, 0.f, 0.f), true, XeVector3(1.f, 0.f, 0.f)},
        {"raySphere from outside enters on the near side",
         [](XeVector3& p, XeVector3& n) { return raySphere(XeVector3(-5.f, 0.f, 0.f), kX, kOrigin, 2.f, p, n); },
         true, XeVector3(-2.f, 0.f, 0.f), true, XeVector3(-1.f, 0.f, 0.f)},
        {"raySphere with the sphere behind",
         [](XeVector3& p, XeVector3& n) { return raySphere(XeVector3(5.f, 0.f, 0.f), kX, kOrigin, 2.f, p, n); },
         false, {}, false, {}},
        {"raySphere passing beside",
         [](XeVector3& p, XeVector3& n) { return raySphere(XeVector3(-5.f, 2.5f, 0.f), kX, kOrigin, 2.f, p, n); },
         false, {}, false, {}},
        {"raySphere with zero radius grazing the centre has no normal",
         [](XeVector3& p, XeVector3& n) { return raySphere(XeVector3(-5.f, 0.f, 0.f), kX, kOrigin, 0.f, p, n); },
         true, kOrigin, true, kOrigin},
        {"segmentSphere stopping short",
         [](XeVector3& p, XeVector3& n) {
             return segmentSphere(XeVector3(-5.f, 0.f, 0.f), XeVector3(-2.5f, 0.f, 0.f), kOrigin, 2.f, p, n);
         },
         false, {}, false, {}},
        {"segmentSphere reaching the sphere",
         [](XeVector3& p, XeVector3& n) {
             return segmentSphere(XeVector3(-5.f, 0.f, 0.f), XeVector3(-1.f, 0.f, 0.f), kOrigin, 2.f, p, n);
         },
         true, XeVector3(-2.f, 0.f, 0.f), true, XeVector3(-1.f, 0.f, 0.f)},
        {"segmentSphere of zero length inside hits its start",
         [](XeVector3& p, XeVector3& n) {
             const XeVector3 at(0.5f, 0.f, 0.f);
             return segmentSphere(at, at, kOrigin, 2.f, p, n);
         },
         true, XeVector3(0.5f, 0.f, 0.f), false, {}},
        {"segmentSphere of zero length outside misses",
         [](XeVector3& p, XeVector3& n) {
             const XeVector3 at(3.f, 0.f, 0.f);
             return segmentSphere(at, at, kOrigin, 2.f, p, n);
         },
         false, {}, false, {}},

        // Triangles, from either side; edges and vertices count.
        {"rayTriangle through the inside",
         [](XeVector3& p, XeVector3& n) { return rayTriangle(XeVector3(0.5f, 0.5f, 0.f), kZ, kT1, kT2, kT3, p, n); },
         true, XeVector3(0.5f, 0.5f, 2.f), true, kZ},
        {"rayTriangle from the back side",
         [](XeVector3& p, XeVector3& n) {
             return rayTriangle(XeVector3(0.5f, 0.5f, 5.f), -kZ, kT1, kT2, kT3, p, n);
         },
         true, XeVector3(0.5f, 0.5f, 2.f), true, kZ},
        {"rayTriangle through a vertex",
         [](XeVector3& p, XeVector3& n) { return rayTriangle(XeVector3(2.f, 0.f, 0.f), kZ, kT1, kT2, kT3, p, n); },
         true, XeVector3(2.f, 0.f, 2.f), true, kZ},
        {"rayTriangle through the middle of an edge",
         [](XeVector3& p, XeVector3& n) { return rayTriangle(XeVector3(1.f, 1.f, 0.f), kZ, kT1, kT2, kT3, p, n); },
         true, XeVector3(1.f, 1.f, 2.f), true, kZ},
        {"rayTriangle beside the triangle",
         [](XeVector3& p, XeVector3& n) { return rayTriangle(XeVector3(1.5f, 1.5f, 0.f), kZ, kT1, kT2, kT3, p, n); },
         false, {}, false, {}},
        {"rayTriangle with the triangle behind",
         [](XeVector3& p, XeVector3& n) { return rayTriangle(XeVector3(0.5f, 0.5f, 3.f), kZ, kT1, kT2, kT3, p, n); },
         false, {}, false, {}},

        // The tetrahedron: from below only the base faces the ray.
        {"rayTetrahedron from below hits the base",
         [](XeVector3& p, XeVector3& n) {
             return rayTetrahedron(XeVector3(0.f, 0.f, -10.f), kZ, kOrigin, kUnitScale, kIdentity, p, n);
         },
         true, XeVector3(0.f, 0.f, -0.25f), true, XeVector3(0.f, 0.f, -1.f)},
        {"rayTetrahedron scaled, turned upside down and moved",
         [](XeVector3& p, XeVector3& n) {
             const XeQuaternion flip(F_PI, XeVector3(1.f, 0.f, 0.f));
             return rayTetrahedron(XeVector3(10.f, 0.f, 10.f), -kZ, XeVector3(10.f, 0.f, 0.f),
                                   XeVector3(1.f, 1.f, 2.f), flip, p, n);
         },
         // The base, 0.5 below the centre after scaling, now lies above it.
         true, XeVector3(10.f, 0.f, 0.5f), true, kZ},
        {"rayTetrahedron missing sideways",
         [](XeVector3& p, XeVector3& n) {
             return rayTetrahedron(XeVector3(2.f, 0.f, -10.f), kZ, kOrigin, kUnitScale, kIdentity, p, n);
         },
         false, {}, false, {}},
        {"rayTetrahedron from inside sees no face turned towards it",
         [](XeVector3& p, XeVector3& n) {
             return rayTetrahedron(kOrigin, kZ, kOrigin, kUnitScale, kIdentity, p, n);
         },
         false, {}, false, {}},
        {"segmentTetrahedron stopping short",
         [](XeVector3& p, XeVector3& n) {
             return segmentTetrahedron(XeVector3(0.f, 0.f, -10.f), XeVector3(0.f, 0.f, -1.f), kOrigin,
                                       kUnitScale, kIdentity, p, n);
         },
         false, {}, false, {}},
        {"segmentTetrahedron reaching the base",
         [](XeVector3& p, XeVector3& n) {
             return segmentTetrahedron(XeVector3(0.f, 0.f, -10.f), kOrigin, kOrigin, kUnitScale, kIdentity, p, n);
         },
         true, XeVector3(0.f, 0.f, -0.25f), true, XeVector3(0.f, 0.f, -1.f)},
    };

    for (const Case& c : cases)
    {
        XeVector3 point(99.f, 99.f, 99.f);
        XeVector3 normal(99.f, 99.f, 99.f);
        const bool hit = c.run(point, normal);
        ASSERT_EQ(hit, c.hit) << c.name;
        if (!hit)
        {
            continue;
        }
        expectVecNear(point, c.point, std::string(c.name) + ": point");
        if (c.checkNormal)
        {
            expectVecNear(normal, c.normal, std::string(c.name) + ": normal");
        }
    }
}

TEST(Intersect, TetrahedronKeepsTheFirstOfEquallyNearFaces)
{
    // Straight down onto the apex: the three side faces all face the ray and
    // all meet it at the apex; the base is seen from behind. A later face
    // replaces the kept hit only when strictly nearer, so the first side face
    // (B, C, A) wins.
    XeVector3 point;
    XeVector3 normal;
    ASSERT_TRUE(rayTetrahedron(XeVector3(0.f, 0.f, 10.f), -kZ, kOrigin, kUnitScale, kIdentity,
                               point, normal));
    expectVecNear(point, XeVector3(0.f, 0.f, 0.75f), "apex");
    const XeVector3 a(0.f, 0.f, 0.75f);
    const XeVector3 b(0.7071067f, 0.f, -0.25f);
    const XeVector3 c(-0.3535534f, 0.6123724f, -0.25f);
    XeVector3 first_face_normal = cross(c - b, a - c);
    first_face_normal.normalize();
    expectVecNear(normal, first_face_normal, "normal of face B, C, A");
}
