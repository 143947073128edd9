#pragma once

#include <cstdint>

class XeSD;

// An axis-aligned rectangle given by its four edges. Nothing here orders the
// edges: screen code keeps top above bottom, but a stored value is taken as
// it comes. The default has all four edges at 0.
template <typename T>
class XeRectBase
{
public:
    T mLeft = 0;
    T mTop = 0;
    T mRight = 0;
    T mBottom = 0;

    constexpr XeRectBase() = default;
    constexpr XeRectBase(T left, T top, T right, T bottom) : mLeft(left), mTop(top), mRight(right), mBottom(bottom)
    {
    }
    explicit XeRectBase(const XeSD& sd) { setValue(sd); }

    // Left, top, right, bottom from the first four elements of an array; a
    // missing element, or a value that is not an array, reads as 0.
    void setValue(const XeSD& sd);
    // The array of the four edges: left, top, right, bottom.
    XeSD getValue() const;

    constexpr bool operator==(const XeRectBase&) const = default;
};

using XeRect = XeRectBase<int32_t>;
using XeRectf = XeRectBase<float>;

template <> void XeRectBase<int32_t>::setValue(const XeSD& sd);
template <> XeSD XeRectBase<int32_t>::getValue() const;
