#pragma once

#include <xmmintrin.h>

// Four 32-bit floats in one SSE register, aligned to 16 bytes: the vertex
// type of the volume and face code. Operations that work "over x, y, z"
// ignore the fourth lane of their inputs.
class alignas(16) XeVector4a
{
public:
    XeVector4a() : mQ(_mm_setzero_ps()) {}
    XeVector4a(float x, float y, float z, float w = 0.f) : mQ(_mm_setr_ps(x, y, z, w)) {}
    explicit XeVector4a(__m128 q) : mQ(q) {}
    // Every lane set to s.
    explicit XeVector4a(float s) : mQ(_mm_set1_ps(s)) {}

    // Loads four floats from a 16-byte aligned address.
    void load4a(const float* src) { mQ = _mm_load_ps(src); }
    // Loads four floats from any address.
    void loadua(const float* src) { mQ = _mm_loadu_ps(src); }
    // Loads three floats and sets the fourth lane to 0.
    void load3(const float* src) { mQ = _mm_setr_ps(src[0], src[1], src[2], 0.f); }
    void store4a(float* dst) const { _mm_store_ps(dst, mQ); }

    void set(float x, float y, float z, float w = 0.f) { mQ = _mm_setr_ps(x, y, z, w); }
    void clear() { mQ = _mm_setzero_ps(); }
    void splat(float s) { mQ = _mm_set1_ps(s); }

    float getF32(int i) const
    {
        alignas(16) float v[4];
        _mm_store_ps(v, mQ);
        return v[i & 3];
    }
    float operator[](int i) const { return getF32(i); }
    const float* getF32ptr() const { return reinterpret_cast<const float*>(&mQ); }
    float* getF32ptr() { return reinterpret_cast<float*>(&mQ); }
    __m128 getQuad() const { return mQ; }

    void add(const XeVector4a& b) { mQ = _mm_add_ps(mQ, b.mQ); }
    void sub(const XeVector4a& b) { mQ = _mm_sub_ps(mQ, b.mQ); }
    void mul(const XeVector4a& b) { mQ = _mm_mul_ps(mQ, b.mQ); }
    void mul(float s) { mQ = _mm_mul_ps(mQ, _mm_set1_ps(s)); }
    void setAdd(const XeVector4a& a, const XeVector4a& b) { mQ = _mm_add_ps(a.mQ, b.mQ); }
    void setSub(const XeVector4a& a, const XeVector4a& b) { mQ = _mm_sub_ps(a.mQ, b.mQ); }
    void setMul(const XeVector4a& a, const XeVector4a& b) { mQ = _mm_mul_ps(a.mQ, b.mQ); }
    void setMul(const XeVector4a& a, float s) { mQ = _mm_mul_ps(a.mQ, _mm_set1_ps(s)); }
    void setMin(const XeVector4a& a, const XeVector4a& b) { mQ = _mm_min_ps(a.mQ, b.mQ); }
    void setMax(const XeVector4a& a, const XeVector4a& b) { mQ = _mm_max_ps(a.mQ, b.mQ); }

    // Cross product over x, y, z; the fourth lane of the result is 0.
    void setCross3(const XeVector4a& a, const XeVector4a& b)
    {
        const __m128 a_yzx = _mm_shuffle_ps(a.mQ, a.mQ, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 b_yzx = _mm_shuffle_ps(b.mQ, b.mQ, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 c = _mm_sub_ps(_mm_mul_ps(a.mQ, b_yzx), _mm_mul_ps(a_yzx, b.mQ));
        // c holds (z, x, y, 0) of the cross product.
        mQ = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
    }

    // Dot product over x, y, z, broadcast to all four lanes.
    XeVector4a dot3(const XeVector4a& b) const
    {
        const __m128 m = _mm_mul_ps(mQ, b.mQ);
        const __m128 x = _mm_shuffle_ps(m, m, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 y = _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 z = _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 2, 2));
        return XeVector4a(_mm_add_ps(_mm_add_ps(x, y), z));
    }

    float getLength3() const { return _mm_cvtss_f32(_mm_sqrt_ss(dot3(*this).mQ)); }
    float getLengthSquared3() const { return _mm_cvtss_f32(dot3(*this).mQ); }

    // Scales x, y, z by the hardware's reciprocal square-root estimate of the
    // squared length (about 12 bits of precision); the fourth lane is scaled
    // too. A zero vector gives non-numbers.
    void normalize3fast()
    {
        mQ = _mm_mul_ps(mQ, _mm_rsqrt_ps(dot3(*this).mQ));
    }

    // As normalize3fast, with the estimate refined by one Newton-Raphson
    // step: r' = r (3 - l r^2) / 2.
    void normalize3()
    {
        const __m128 l = dot3(*this).mQ;
        const __m128 r = _mm_rsqrt_ps(l);
        const __m128 lrr = _mm_mul_ps(_mm_mul_ps(l, r), r);
        const __m128 refined = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), r),
                                          _mm_sub_ps(_mm_set1_ps(3.f), lrr));
        mQ = _mm_mul_ps(mQ, refined);
    }

    friend XeVector4a operator+(XeVector4a a, const XeVector4a& b) { a.add(b); return a; }
    friend XeVector4a operator-(XeVector4a a, const XeVector4a& b) { a.sub(b); return a; }
    friend XeVector4a operator*(XeVector4a a, const XeVector4a& b) { a.mul(b); return a; }
    friend XeVector4a operator*(XeVector4a a, float s) { a.mul(s); return a; }

private:
    __m128 mQ;
};
