#!/usr/bin/env python3
"""Writes the reference tangents of the small meshes in this folder.

The numbers come from a second, independent reading of the published
MikkTSpace rules, written here in double precision and organised
differently from the program's generator (sets and connected components
instead of edge lists and group spreading):

- corners with equal position, normal and texture coordinate are one vertex;
- a triangle with two corners at one position is degenerate;
- a good triangle's direction is that of growing u across it, and it is
  orientation-preserving when its texture-space area is positive;
- around a vertex, good triangles of one orientation that reach one another
  across edges through that vertex (two triangles share an edge when they
  hold its two vertices in opposite order) form one group;
- a corner's tangent is the sum, over its group, of each triangle's direction
  projected into the plane of the vertex normal and made unit, weighted by the
  triangle's angle at the vertex measured in that plane, made unit; its sign
  is +1 for an orientation-preserving group, -1 otherwise;
- a corner of a degenerate triangle takes the first good corner (in face
  order) at the same vertex, or (1, 0, 0) with sign -1 when there is none.

The meshes avoid the cases where the published algorithm depends on visiting
order (triangles without texture-space area). Run it from anywhere; it
rewrites the tangents_*.txt files next to it.
"""

import math
import os


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def scale(s, a):
    return tuple(s * x for x in a)


def unit(a):
    length = math.sqrt(dot(a, a))
    return scale(1.0 / length, a) if length > 0 else a


def in_plane(v, n):
    return sub(v, scale(dot(n, v), n))


def tangents(corners):
    """corners: list of (position, normal, uv), three per triangle."""
    vertex_of = {}
    vertex = [vertex_of.setdefault(c, len(vertex_of)) for c in corners]
    triangles = [tuple(range(3 * t, 3 * t + 3)) for t in range(len(corners) // 3)]

    def degenerate(t):
        p = [corners[c][0] for c in triangles[t]]
        return p[0] == p[1] or p[0] == p[2] or p[1] == p[2]

    good = [t for t in range(len(triangles)) if not degenerate(t)]

    direction = {}
    preserving = {}
    for t in good:
        (p1, _, t1), (p2, _, t2), (p3, _, t3) = [corners[c] for c in triangles[t]]
        d1, d2 = sub(p2, p1), sub(p3, p1)
        s1, s2 = t2[0] - t1[0], t3[0] - t1[0]
        v1, v2 = t2[1] - t1[1], t3[1] - t1[1]
        area = s1 * v2 - s2 * v1
        assert area != 0, "fixtures keep to triangles with texture-space area"
        preserving[t] = area > 0
        # d/du of position: (v2 * d1 - v1 * d2) / area, and its sign fixed so
        # that it points where u grows.
        direction[t] = unit(scale(1.0 if area > 0 else -1.0, sub(scale(v2, d1), scale(v1, d2))))

    def edges(t):
        a, b, c = (vertex[x] for x in triangles[t])
        return {(a, b), (b, c), (c, a)}

    def joined_through(t, u, v):
        # t and u share an edge through vertex v, wound opposite ways.
        for (a, b) in edges(t):
            if v in (a, b) and (b, a) in edges(u):
                return True
        return False

    result = [None] * len(corners)
    for v in set(vertex[c] for t in good for c in triangles[t]):
        around = [t for t in good if v in (vertex[c] for c in triangles[t])]
        unvisited = set(around)
        while unvisited:
            seed = min(unvisited)
            group, todo = {seed}, [seed]
            while todo:
                t = todo.pop()
                for u in around:
                    if u not in group and preserving[u] == preserving[seed] and joined_through(t, u, v):
                        group.add(u)
                        todo.append(u)
            unvisited -= group
            n = None
            total = (0.0, 0.0, 0.0)
            for t in group:
                corner = next(c for c in triangles[t] if vertex[c] == v)
                k = triangles[t].index(corner)
                n = corners[corner][1]
                here = corners[corner][0]
                prev = corners[triangles[t][(k + 2) % 3]][0]
                nxt = corners[triangles[t][(k + 1) % 3]][0]
                e1 = unit(in_plane(sub(prev, here), n))
                e2 = unit(in_plane(sub(nxt, here), n))
                angle = math.acos(max(-1.0, min(1.0, dot(e1, e2))))
                total = tuple(a + angle * b for a, b in zip(total, unit(in_plane(direction[t], n))))
            tangent = unit(total)
            for t in group:
                for c in triangles[t]:
                    if vertex[c] == v:
                        result[c] = (tangent, 1.0 if preserving[seed] else -1.0)

    first_good = {}
    for t in good:
        for c in triangles[t]:
            first_good.setdefault(vertex[c], c)
    for t in range(len(triangles)):
        if t in good:
            continue
        for c in triangles[t]:
            source = first_good.get(vertex[c])
            result[c] = result[source] if source is not None else ((1.0, 0.0, 0.0), -1.0)
    return result


def quad(a, b, c, d, n, uv):
    """Two triangles a-b-c and a-c-d with one normal and the uv of each corner."""
    pts = [a, b, c, d]
    return [(pts[i], n, uv[i]) for i in (0, 1, 2, 0, 2, 3)]


def cube():
    # Each face has its own normal, so no vertex is shared between faces.
    # Texture coordinates vary in direction per face; two faces are mirrored.
    square = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
    mirrored = [(1.0, 0.0), (0.0, 0.0), (0.0, 1.0), (1.0, 1.0)]
    rotated = [(0.0, 1.0), (0.0, 0.0), (1.0, 0.0), (1.0, 1.0)]
    corners = []
    corners += quad((1, -1, -1), (1, 1, -1), (1, 1, 1), (1, -1, 1), (1.0, 0.0, 0.0), square)
    corners += quad((-1, 1, -1), (-1, -1, -1), (-1, -1, 1), (-1, 1, 1), (-1.0, 0.0, 0.0), mirrored)
    corners += quad((1, 1, -1), (-1, 1, -1), (-1, 1, 1), (1, 1, 1), (0.0, 1.0, 0.0), rotated)
    corners += quad((-1, -1, -1), (1, -1, -1), (1, -1, 1), (-1, -1, 1), (0.0, -1.0, 0.0), square)
    corners += quad((-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1), (0.0, 0.0, 1.0), mirrored)
    corners += quad((-1, 1, -1), (1, 1, -1), (1, -1, -1), (-1, -1, -1), (0.0, 0.0, -1.0), rotated)
    return [(tuple(float(x) for x in p), n, uv) for p, n, uv in corners]


def two_fans():
    # Two fans around one vertex that touch only there: the shared vertex has
    # one position, normal, texture coordinate and orientation in both, yet
    # each fan keeps a tangent of its own. The texture is not affine across a fan, so its
    # triangles disagree and the angle weighting shows.
    c = ((0.0, 0.0, 0.0), unit((0.2, 0.1, 1.0)), (0.5, 0.5))
    up = unit((0.0, 0.1, 1.0))
    a1 = ((-1.0, -1.0, 0.1), up, (0.1, 0.2))
    a2 = ((-1.5, 0.2, 0.0), up, (0.0, 0.55))
    a3 = ((-0.8, 1.2, -0.1), up, (0.3, 0.95))
    b1 = ((1.0, 1.0, 0.0), up, (0.2, 0.8))
    b2 = ((1.6, -0.1, 0.2), up, (0.53, 0.98))
    b3 = ((0.7, -1.3, 0.0), up, (0.95, 0.7))
    fan_a = [c, a2, a1, c, a3, a2]
    fan_b = [c, b2, b1, c, b3, b2]
    return fan_a + fan_b


def degenerate():
    # A quad whose texture runs along y, and beside it a triangle with two
    # corners at one position: one of its corners is a vertex of the quad,
    # one has the same position with another texture coordinate, one is new.
    n = (0.0, 0.0, 1.0)
    uv = [(0.0, 1.0), (0.0, 0.0), (1.0, 0.0), (1.0, 1.0)]
    corners = quad((0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0), n, uv)
    corners += [((1.0, 1.0, 0.0), n, (1.0, 0.0)),
                ((1.0, 1.0, 0.0), n, (0.5, 0.5)),
                ((2.0, 1.0, 0.0), n, (1.5, 0.0))]
    # A second good quad after the degenerate triangle, sharing a vertex with
    # it, so that its corners come after the degenerate one in face order.
    corners += quad((1.0, 1.0, 0.0), (3.0, 1.0, 0.0), (3.0, 2.0, 0.0), (1.0, 2.0, 0.0), n,
                    [(0.5, 0.5), (0.5, 1.5), (1.5, 1.5), (1.5, 0.5)])
    return corners


def write(name, corners):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tangents_%s.txt" % name)
    with open(path, "w") as out:
        out.write("# px py pz nx ny nz u v tx ty tz sign, one corner per line, three per triangle\n")
        for (p, n, uv), (t, sign) in zip(corners, tangents(corners)):
            values = list(p) + list(n) + list(uv) + list(t) + [sign]
            out.write(" ".join("%.9g" % x for x in values) + "\n")


if __name__ == "__main__":
    write("cube", cube())
    write("two_fans", two_fans())
    write("degenerate", degenerate())
