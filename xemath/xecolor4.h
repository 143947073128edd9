#pragma once

#include <iosfwd>
#include <string>

#include "xecolor3.h"
#include "xecolor4u.h"

class XeSD;

// A colour with opacity: four 32-bit floats r, g, b, a, normally in 0..1.
// The default is opaque black.
class XeColor4
{
public:
    float r = 0.f;
    float g = 0.f;
    float b = 0.f;
    float a = 1.f;

    constexpr XeColor4() = default;
    constexpr XeColor4(float red, float green, float blue, float alpha = 1.f)
        : r(red), g(green), b(blue), a(alpha)
    {
    }
    constexpr explicit XeColor4(const XeColor3& c, float alpha = 1.f) : r(c.r), g(c.g), b(c.b), a(alpha) {}
    // Each byte scaled by 1/255.
    explicit XeColor4(const XeColor4U& c);
    explicit XeColor4(const XeSD& sd) { setValue(sd); }

    void set(float red, float green, float blue, float alpha = 1.f)
    {
        r = red;
        g = green;
        b = blue;
        a = alpha;
    }
    // r, g, b, a from the first four elements of an array, read as reals.
    void setValue(const XeSD& sd);
    XeSD getValue() const;

    float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }
    float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }

    // Reads a colour as written in skins and settings: either a name from
    // the table of named colours ("red", "grey2", "clear", ...) or two to
    // four numbers separated by commas and/or blanks. Numbers above 1 are
    // taken as bytes and scaled by 1/255, except alpha. False only for empty
    // text, text with nothing but separators, or a null output; an unknown
    // name or two-number colour is logged and still counts as parsed (an
    // unknown name leaves the output unchanged).
    static bool parseColor(const std::string& text, XeColor4* out);
    // The colour of an exact, case-sensitive name from the table; false and
    // the output untouched when the name is not there.
    static bool findNamedColor(const std::string& name, XeColor4* out);

    // The named colours, also reachable by name through findNamedColor.
    static const XeColor4 red;
    static const XeColor4 red1;
    static const XeColor4 red2;
    static const XeColor4 red3;
    static const XeColor4 red4;
    static const XeColor4 red5;
    static const XeColor4 green;
    static const XeColor4 green1;
    static const XeColor4 green2;
    static const XeColor4 green3;
    static const XeColor4 green4;
    static const XeColor4 green5;
    static const XeColor4 green6;
    static const XeColor4 blue;
    static const XeColor4 blue1;
    static const XeColor4 blue2;
    static const XeColor4 blue3;
    static const XeColor4 blue4;
    static const XeColor4 blue5;
    static const XeColor4 blue6;
    static const XeColor4 black;
    static const XeColor4 white;
    static const XeColor4 yellow;
    static const XeColor4 yellow1;
    static const XeColor4 yellow2;
    static const XeColor4 yellow3;
    static const XeColor4 yellow4;
    static const XeColor4 yellow5;
    static const XeColor4 yellow6;
    static const XeColor4 magenta;
    static const XeColor4 magenta1;
    static const XeColor4 magenta2;
    static const XeColor4 magenta3;
    static const XeColor4 magenta4;
    static const XeColor4 purple;
    static const XeColor4 purple1;
    static const XeColor4 purple2;
    static const XeColor4 purple3;
    static const XeColor4 purple4;
    static const XeColor4 purple5;
    static const XeColor4 purple6;
    static const XeColor4 pink;
    static const XeColor4 pink1;
    static const XeColor4 pink2;
    static const XeColor4 cyan;
    static const XeColor4 cyan1;
    static const XeColor4 cyan2;
    static const XeColor4 cyan3;
    static const XeColor4 cyan4;
    static const XeColor4 cyan5;
    static const XeColor4 cyan6;
    static const XeColor4 smoke;
    static const XeColor4 grey;
    static const XeColor4 grey1;
    static const XeColor4 grey2;
    static const XeColor4 grey3;
    static const XeColor4 grey4;
    static const XeColor4 orange;
    static const XeColor4 orange1;
    static const XeColor4 orange2;
    static const XeColor4 orange3;
    static const XeColor4 orange4;
    static const XeColor4 orange5;
    static const XeColor4 orange6;
    static const XeColor4 clear;

    friend bool operator==(const XeColor4& x, const XeColor4& y)
    {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    }
    friend bool operator!=(const XeColor4& x, const XeColor4& y) { return !(x == y); }
};

inline constexpr XeColor4 XeColor4::red{1.f, 0.f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::red1{1.f, 0.f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::red2{0.6f, 0.f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::red3{1.f, 0.2f, 0.2f, 1.f};
inline constexpr XeColor4 XeColor4::red4{0.5f, 0.1f, 0.1f, 1.f};
inline constexpr XeColor4 XeColor4::red5{0.8f, 0.1f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::green{0.f, 1.f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::green1{0.f, 1.f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::green2{0.f, 0.6f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::green3{0.f, 0.4f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::green4{0.f, 1.f, 0.4f, 1.f};
inline constexpr XeColor4 XeColor4::green5{0.2f, 0.6f, 0.4f, 1.f};
inline constexpr XeColor4 XeColor4::green6{0.4f, 0.6f, 0.2f, 1.f};
inline constexpr XeColor4 XeColor4::blue{0.f, 0.f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::blue1{0.f, 0.f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::blue2{0.f, 0.4f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::blue3{0.2f, 0.2f, 0.8f, 1.f};
inline constexpr XeColor4 XeColor4::blue4{0.f, 0.f, 0.6f, 1.f};
inline constexpr XeColor4 XeColor4::blue5{0.4f, 0.2f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::blue6{0.4f, 0.5f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::black{0.f, 0.f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::white{1.f, 1.f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::yellow{1.f, 1.f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::yellow1{1.f, 1.f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::yellow2{0.6f, 0.6f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::yellow3{0.8f, 1.f, 0.2f, 1.f};
inline constexpr XeColor4 XeColor4::yellow4{1.f, 1.f, 0.4f, 1.f};
inline constexpr XeColor4 XeColor4::yellow5{0.6f, 0.4f, 0.2f, 1.f};
inline constexpr XeColor4 XeColor4::yellow6{1.f, 0.8f, 0.4f, 1.f};
inline constexpr XeColor4 XeColor4::magenta{1.f, 0.f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::magenta1{1.f, 0.f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::magenta2{0.6f, 0.2f, 0.4f, 1.f};
inline constexpr XeColor4 XeColor4::magenta3{1.f, 0.4f, 0.6f, 1.f};
inline constexpr XeColor4 XeColor4::magenta4{1.f, 0.2f, 0.8f, 1.f};
inline constexpr XeColor4 XeColor4::purple{0.6f, 0.2f, 0.8f, 1.f};
inline constexpr XeColor4 XeColor4::purple1{0.6f, 0.2f, 0.8f, 1.f};
inline constexpr XeColor4 XeColor4::purple2{0.8f, 0.2f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::purple3{0.6f, 0.f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::purple4{0.4f, 0.f, 0.8f, 1.f};
inline constexpr XeColor4 XeColor4::purple5{0.6f, 0.f, 0.8f, 1.f};
inline constexpr XeColor4 XeColor4::purple6{0.8f, 0.f, 0.6f, 1.f};
inline constexpr XeColor4 XeColor4::pink{1.f, 0.5f, 0.8f, 1.f};
inline constexpr XeColor4 XeColor4::pink1{1.f, 0.5f, 0.8f, 1.f};
inline constexpr XeColor4 XeColor4::pink2{1.f, 0.8f, 0.9f, 1.f};
inline constexpr XeColor4 XeColor4::cyan{0.f, 1.f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::cyan1{0.f, 1.f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::cyan2{0.4f, 0.8f, 0.8f, 1.f};
inline constexpr XeColor4 XeColor4::cyan3{0.f, 1.f, 0.6f, 1.f};
inline constexpr XeColor4 XeColor4::cyan4{0.6f, 1.f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::cyan5{0.2f, 0.6f, 1.f, 1.f};
inline constexpr XeColor4 XeColor4::cyan6{0.2f, 0.6f, 0.6f, 1.f};
inline constexpr XeColor4 XeColor4::smoke{0.5f, 0.5f, 0.5f, 0.5f};
inline constexpr XeColor4 XeColor4::grey{0.5f, 0.5f, 0.5f, 1.f};
inline constexpr XeColor4 XeColor4::grey1{0.8f, 0.8f, 0.8f, 1.f};
inline constexpr XeColor4 XeColor4::grey2{0.6f, 0.6f, 0.6f, 1.f};
inline constexpr XeColor4 XeColor4::grey3{0.4f, 0.4f, 0.4f, 1.f};
inline constexpr XeColor4 XeColor4::grey4{0.3f, 0.3f, 0.3f, 1.f};
inline constexpr XeColor4 XeColor4::orange{1.f, 0.5f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::orange1{1.f, 0.8f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::orange2{1.f, 0.6f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::orange3{1.f, 0.4f, 0.2f, 1.f};
inline constexpr XeColor4 XeColor4::orange4{0.8f, 0.4f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::orange5{0.9f, 0.5f, 0.f, 1.f};
inline constexpr XeColor4 XeColor4::orange6{1.f, 0.8f, 0.2f, 1.f};
inline constexpr XeColor4 XeColor4::clear{0.f, 0.f, 0.f, 0.f};

// Each channel to floor(c x 255 + 0.5), limited to 0..255 (not a number
// gives 0).
XeColor4U toColor4U(const XeColor4& c);

// Four numbers "r, g, b, a", or failing that "r g b a"; true only when four
// were read, and only then is the output written. Numbers are stored as read,
// without scaling. False for empty text or a null output.
bool parseColor4(const std::string& text, XeColor4* out);

// "{ r, g, b, a }" in the stream's current formatting.
std::ostream& operator<<(std::ostream& s, const XeColor4& c);
