#include "xeimagefilter.h"

#include "xefile.h"
#include "xesdxmlparser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr float TWO_PI = 6.2831855f;

// Float to 8 bits, truncating; out-of-range values (which blending and user
// parameters can produce) and NaN are clamped first, since converting them
// directly is undefined.
std::uint8_t to8(float v)
{
    if (!(v > 0.f))
    {
        return 0;
    }
    return v >= 255.f ? 255 : static_cast<std::uint8_t>(v);
}

// Float to int, truncating, for positions computed from user parameters:
// NaN gives 0 and huge values are held well inside the int range so that
// later sums and halvings cannot overflow.
std::int32_t toInt(float v)
{
    constexpr float LIMIT = 1073741824.f; // 2^30
    if (!(v == v))
    {
        return 0;
    }
    return static_cast<std::int32_t>(std::clamp(v, -LIMIT, LIMIT));
}

float clampf(float v, float lo, float hi)
{
    return v == v ? std::clamp(v, lo, hi) : lo;
}

float param(const XeSD& command, std::size_t index)
{
    return static_cast<float>(command.at(index).toReal());
}

void readAmounts(const XeSD& command, std::size_t first, float amounts[3])
{
    for (int i = 0; i < 3; ++i)
    {
        amounts[i] = param(command, first + i);
    }
}

void readMatrix(const XeSD& command, std::size_t first, float matrix[3][3])
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            matrix[r][c] = param(command, first + 3 * r + c);
        }
    }
}

// The index of the name in the list, or 0 (the default) for any other name.
template <std::size_t N>
std::int32_t indexOf(const std::string& name, const char* const (&names)[N])
{
    for (std::size_t i = 0; i < N; ++i)
    {
        if (name == names[i])
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return 0;
}

constexpr const char* STENCIL_SHAPES[] = {"uniform", "gradient", "vignette", "scanlines"};
constexpr const char* BLEND_MODES[] = {"blend", "add", "add_back", "fade"};

using Matrix = std::array<std::array<float, 3>, 3>;

Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix out{};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
        }
    }
    return out;
}

Matrix transpose(const Matrix& m)
{
    Matrix out{};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            out[r][c] = m[c][r];
        }
    }
    return out;
}

// Cᵀ × R × C, where C turns the grey axis onto the third axis, so that R
// acts on the chroma plane only.
Matrix chromaMatrix(const Matrix& r)
{
    constexpr float s = 0.70710677f;
    constexpr float t = 0.57735026f;
    constexpr float u = 0.8164966f;
    const Matrix a{{{s, s, 0.f}, {-s, s, 0.f}, {0.f, 0.f, 1.f}}};
    const Matrix b{{{t, 0.f, -u}, {0.f, 1.f, 0.f}, {u, 0.f, t}}};
    const Matrix c = multiply(b, a);
    return multiply(multiply(transpose(c), r), c);
}
} // namespace

XeImageFilter::XeImageFilter(const std::string& file_path) : mFilterList(XeSD::newArray())
{
    xeifstream file(file_path);
    if (!file.is_open())
    {
        XE_WARNS("ImageFilter") << "Cannot open filter file " << file_path;
        return;
    }
    XeSD parsed;
    XeSDXMLParser parser(false);
    if (parser.parse(file, parsed, -1) <= 0 || !parsed.isArray())
    {
        XE_WARNS("ImageFilter") << "Filter file is not an array of commands, ignored: " << file_path;
        return;
    }
    mFilterList = parsed;
}

XeImageFilter::~XeImageFilter() = default;

void XeImageFilter::executeFilter(XePointer<XeImageRaw> raw_image)
{
    if (raw_image.get() != mImage.get())
    {
        mImage = raw_image;
    }
    if (!mImage)
    {
        return;
    }
    XeSharedMutexWriteLock lock(&mImage->mDataMutex);
    if (mImage->getComponents() < 3)
    {
        // Every worker reads red, green and blue from each pixel.
        XE_WARNS("ImageFilter") << "Filters need at least three components, image has "
                                << static_cast<int>(mImage->getComponents());
        return;
    }
    if (mImage->getWidth() == 0 || mImage->getHeight() == 0 || mImage->hasInvalidBuffer() ||
        mImage->getDataSize() < xe_image_bytes(mImage->getWidth(), mImage->getHeight(), mImage->getComponents()))
    {
        return;
    }
    const std::size_t count = mFilterList.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        runCommand(mFilterList.at(i));
    }
}

void XeImageFilter::runCommand(const XeSD& cmd)
{
    if (!cmd.isArray() || cmd.size() == 0)
    {
        XE_WARNS("ImageFilter") << "Filter command is not a named list, skipped";
        return;
    }
    const std::string name = cmd.at(0).toString();
    float amounts[3];
    float matrix[3][3];
    if (name == "stencil")
    {
        const float params[4] = {param(cmd, 5), param(cmd, 6), param(cmd, 7), param(cmd, 8)};
        defineStencil(indexOf(cmd.at(1).toString(), STENCIL_SHAPES), indexOf(cmd.at(2).toString(), BLEND_MODES),
                      param(cmd, 3), param(cmd, 4), params);
    }
    else if (name == "sepia")
    {
        const float sepia[3][3] = {{0.3588f, 0.7044f, 0.1368f},
                                   {0.299f, 0.587f, 0.114f},
                                   {0.2392f, 0.4696f, 0.0912f}};
        applyColorMatrix(sepia);
    }
    else if (name == "grayscale")
    {
        const float grey[3][3] = {{0.2125f, 0.7154f, 0.0721f},
                                  {0.2125f, 0.7154f, 0.0721f},
                                  {0.2125f, 0.7154f, 0.0721f}};
        applyColorMatrix(grey);
    }
    else if (name == "saturate")
    {
        applySaturation(param(cmd, 1));
    }
    else if (name == "rotate")
    {
        applyHueRotation(param(cmd, 1));
    }
    else if (name == "gamma")
    {
        readAmounts(cmd, 2, amounts);
        applyGamma(param(cmd, 1), amounts);
    }
    else if (name == "colorize")
    {
        const float color[3] = {param(cmd, 1), param(cmd, 2), param(cmd, 3)};
        readAmounts(cmd, 4, amounts);
        applyColorize(color, amounts);
    }
    else if (name == "contrast")
    {
        readAmounts(cmd, 2, amounts);
        applyContrast(param(cmd, 1), amounts);
    }
    else if (name == "brighten" || name == "darken")
    {
        readAmounts(cmd, 2, amounts);
        applyBrightness(name == "brighten" ? param(cmd, 1) : -param(cmd, 1), amounts);
    }
    else if (name == "linearize")
    {
        readAmounts(cmd, 2, amounts);
        applyLinearize(param(cmd, 1), amounts);
    }
    else if (name == "posterize")
    {
        readAmounts(cmd, 2, amounts);
        applyPosterize(toInt(param(cmd, 1)), amounts);
    }
    else if (name == "screen")
    {
        applyScreen(cmd.at(1).toString(), param(cmd, 2), param(cmd, 3));
    }
    else if (name == "blur")
    {
        const float k[3][3] = {{1.f, 1.f, 1.f}, {1.f, 1.f, 1.f}, {1.f, 1.f, 1.f}};
        convolve(k, true, false);
    }
    else if (name == "sharpen")
    {
        const float k[3][3] = {{-1.f, -1.f, -1.f}, {-1.f, 9.f, -1.f}, {-1.f, -1.f, -1.f}};
        convolve(k, true, false);
    }
    else if (name == "gradient")
    {
        const float k[3][3] = {{-1.f, -1.f, -1.f}, {-1.f, 8.f, -1.f}, {-1.f, -1.f, -1.f}};
        convolve(k, true, true);
    }
    else if (name == "convolve")
    {
        readMatrix(cmd, 3, matrix);
        convolve(matrix, param(cmd, 1) > 0.f, param(cmd, 2) > 0.f);
    }
    else if (name == "colortransform")
    {
        readMatrix(cmd, 1, matrix);
        applyColorMatrix(matrix);
    }
    else
    {
        XE_WARNS("ImageFilter") << "Filter unknown, cannot execute filter command : " << name;
    }
}

// ---- stencil ----

void XeImageFilter::defineStencil(std::int32_t shape, std::int32_t mode, float min_alpha, float max_alpha,
                                  const float params[4])
{
    mStencilShape = shape;
    mBlendMode = mode;
    mAlphaMax = clampf(max_alpha, -1.f, 1.f);
    mAlphaMin = clampf(min_alpha, -1.f, 1.f);

    const float w = mImage ? static_cast<float>(mImage->getWidth()) : 0.f;
    const float h = mImage ? static_cast<float>(mImage->getHeight()) : 0.f;

    mVignetteCenterX = toInt(h * params[0] + w) / 2;
    mVignetteCenterY = toInt((params[1] + 1.f) * h) / 2;
    mVignetteWidth = toInt(h * params[2]) / 2;
    mVignettePower = params[3] > 0.f ? params[3] : 1.f;

    mLineWavelength = params[0] > 0.f ? h * params[0] * 0.5f : 10.f;
    mLineSin = std::sin(params[1] * DEG_TO_RAD);
    mLineCos = std::cos(params[1] * DEG_TO_RAD);

    mGradientStartX = (h * params[0] + w) * 0.5f;
    mGradientStartY = (params[1] + 1.f) * h * 0.5f;
    mGradientDirX = (h * params[2] + w) * 0.5f - mGradientStartX;
    mGradientDirY = (params[3] + 1.f) * h * 0.5f - mGradientStartY;
    mGradientLengthSquared = mGradientDirX * mGradientDirX + mGradientDirY * mGradientDirY;
}

bool XeImageFilter::stencilUsable() const
{
    switch (mStencilShape)
    {
    case VIGNETTE:
        return mVignetteWidth != 0 && std::isfinite(mVignettePower);
    case SCANLINES:
        return std::isfinite(mLineWavelength) && mLineWavelength != 0.f && std::isfinite(mLineSin) &&
               std::isfinite(mLineCos);
    case GRADIENT:
        return std::isfinite(mGradientLengthSquared) && mGradientLengthSquared > 0.f &&
               std::isfinite(mGradientStartX) && std::isfinite(mGradientStartY);
    default:
        return true;
    }
}

float XeImageFilter::stencilAlphaAt(std::int32_t x, std::int32_t y) const
{
    if (!stencilUsable())
    {
        return 0.f;
    }
    float f = 1.f;
    if (mStencilShape == VIGNETTE)
    {
        const double dx = static_cast<double>(x) - mVignetteCenterX;
        const double dy = static_cast<double>(y) - mVignetteCenterY;
        const double width = mVignetteWidth;
        f = static_cast<float>(std::pow(2.7182817, -0.5 * std::pow((dx * dx + dy * dy) / (width * width),
                                                                     static_cast<double>(mVignettePower))));
    }
    else if (mStencilShape == SCANLINES)
    {
        const float phase = (x * mLineSin - y * mLineCos) * TWO_PI / mLineWavelength;
        f = std::sin(phase) > 0.f ? 1.f : 0.f;
    }
    else if (mStencilShape == GRADIENT)
    {
        f = clampf(((x - mGradientStartX) * mGradientDirX + (y - mGradientStartY) * mGradientDirY) /
                       mGradientLengthSquared,
                   0.f, 1.f);
    }
    return (mAlphaMax - mAlphaMin) * f + mAlphaMin;
}

void XeImageFilter::applyWithStencil(float alpha, std::uint8_t* pixel, float red, float green,
                                     float blue) const
{
    if (!stencilUsable())
    {
        return;
    }
    const float n[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c)
    {
        const float o = pixel[c];
        switch (mBlendMode)
        {
        case BLEND:
            pixel[c] = to8(o * (1.f - alpha) + n[c] * alpha);
            break;
        case ADD:
            pixel[c] = to8(o + n[c] * alpha);
            break;
        case ADD_BACK:
            pixel[c] = to8(o * (1.f - alpha) + n[c]);
            break;
        case FADE:
            pixel[c] = to8(n[c] * alpha);
            break;
        default:
            return;
        }
    }
}

// ---- per-pixel workers ----

template <class F>
void XeImageFilter::forEachPixel(F&& compute)
{
    const int width = mImage->getWidth();
    const int height = mImage->getHeight();
    const int comps = mImage->getComponents();
    std::uint8_t* data = mImage->getData();
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            std::uint8_t* p = data + (static_cast<std::size_t>(y) * width + x) * comps;
            float n[3];
            compute(x, y, p, n);
            applyWithStencil(stencilAlphaAt(x, y), p, n[0], n[1], n[2]);
        }
    }
}

void XeImageFilter::applyColorMatrix(const float m[3][3])
{
    forEachPixel([&](int, int, const std::uint8_t* p, float n[3]) {
        for (int r = 0; r < 3; ++r)
        {
            n[r] = std::trunc(clampf(m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2], 0.f, 255.f));
        }
    });
}

void XeImageFilter::applyHueRotation(float angle)
{
    const float a = angle * DEG_TO_RAD;
    applyChromaMatrix({{{std::cos(a), std::sin(a), 0.f}, {-std::sin(a), std::cos(a), 0.f}, {0.f, 0.f, 1.f}}});
}

void XeImageFilter::applySaturation(float saturation)
{
    applyChromaMatrix({{{saturation, 0.f, 0.f}, {0.f, saturation, 0.f}, {0.f, 0.f, 1.f}}});
}

void XeImageFilter::applyChromaMatrix(const std::array<std::array<float, 3>, 3>& r)
{
    const Matrix m = chromaMatrix(r);
    // The pixel is a row vector on the left: new channel c = sum of old[k] x M[k][c].
    const float rows[3][3] = {{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}};
    applyColorMatrix(rows);
}

void XeImageFilter::applyTables(const Table tables[3])
{
    forEachPixel([&](int, int, const std::uint8_t* p, float n[3]) {
        for (int c = 0; c < 3; ++c)
        {
            n[c] = tables[c][p[c]];
        }
    });
}

void XeImageFilter::applyWeightedTable(const float computed[256], const float amounts[3])
{
    Table tables[3];
    for (int c = 0; c < 3; ++c)
    {
        for (int i = 0; i < 256; ++i)
        {
            tables[c][i] = to8(amounts[c] * computed[i] + (1.f - amounts[c]) * static_cast<float>(i));
        }
    }
    applyTables(tables);
}

void XeImageFilter::applyGamma(float gamma, const float amounts[3])
{
    float computed[256];
    for (int i = 0; i < 256; ++i)
    {
        computed[i] = 255.f * clampf(std::pow(i * 0.003921569f, 1.f / gamma), 0.f, 1.f);
    }
    applyWeightedTable(computed, amounts);
}

void XeImageFilter::applyColorize(const float color[3], const float amounts[3])
{
    Table tables[3];
    for (int c = 0; c < 3; ++c)
    {
        for (int i = 0; i < 256; ++i)
        {
            tables[c][i] = to8(i * (1.f - amounts[c]) + amounts[c] * 255.f * color[c]);
        }
    }
    applyTables(tables);
}

void XeImageFilter::applyContrast(float slope, const float amounts[3])
{
    float computed[256];
    for (int i = 0; i < 256; ++i)
    {
        computed[i] = to8(std::trunc(clampf(slope * i + (1.f - slope) * 128.f, 0.f, 255.f)));
    }
    applyWeightedTable(computed, amounts);
}

void XeImageFilter::applyBrightness(float value, const float amounts[3])
{
    const float shift = std::trunc(clampf(value * 255.f, -256.f, 256.f));
    float computed[256];
    for (int i = 0; i < 256; ++i)
    {
        computed[i] = clampf(shift + i, 0.f, 255.f);
    }
    applyWeightedTable(computed, amounts);
}

// ---- histogram-based workers ----

void XeImageFilter::buildHistograms()
{
    if (mHistogramBrightness)
    {
        return; // counted once per filter object
    }
    for (auto* h : {&mHistogramRed, &mHistogramGreen, &mHistogramBlue, &mHistogramBrightness})
    {
        if (!*h)
        {
            *h = std::make_unique<Histogram>();
            (*h)->fill(0);
        }
    }
    const std::size_t pixels = static_cast<std::size_t>(mImage->getWidth()) * mImage->getHeight();
    const int comps = mImage->getComponents();
    const std::uint8_t* p = mImage->getData();
    for (std::size_t i = 0; i < pixels; ++i, p += comps)
    {
        ++(*mHistogramRed)[p[0]];
        ++(*mHistogramGreen)[p[1]];
        ++(*mHistogramBlue)[p[2]];
        ++(*mHistogramBrightness)[(p[0] + p[1] + p[2]) / 3];
    }
}

void XeImageFilter::applyPosterize(std::int32_t levels, const float amounts[3])
{
    buildHistograms();
    const std::int64_t n = std::clamp(levels, 2, 255);
    std::int64_t cumulative[256];
    std::int64_t sum = 0;
    for (int i = 0; i < 256; ++i)
    {
        sum += (*mHistogramBrightness)[i];
        cumulative[i] = sum;
    }
    const std::int64_t bin = sum / n;
    const std::int64_t step = 256 / (n - 1);
    std::int64_t value = 0;
    std::int64_t threshold = bin;
    float computed[256];
    computed[0] = 0.f;
    for (int i = 1; i < 256; ++i)
    {
        if (cumulative[i - 1] >= threshold)
        {
            value = std::min<std::int64_t>(value + step, 255);
            threshold += bin;
        }
        computed[i] = static_cast<float>(value);
    }
    applyWeightedTable(computed, amounts);
}

void XeImageFilter::applyLinearize(float tail, const float amounts[3])
{
    buildHistograms();
    tail = clampf(tail, 0.f, 1.f);
    std::int64_t cumulative[256];
    std::int64_t total = 0;
    for (int i = 0; i < 256; ++i)
    {
        total += (*mHistogramBrightness)[i];
        cumulative[i] = total;
    }
    const auto lowCount = static_cast<std::int64_t>(static_cast<double>(total) * tail);
    int low = 0;
    while (low < 255 && cumulative[low] < lowCount)
    {
        ++low;
    }
    const auto highCount = static_cast<std::int64_t>((1.0 - tail) * static_cast<double>(total));
    int high = 255;
    if (highCount < total)
    {
        high = 0;
        for (int i = 254; i >= 0; --i)
        {
            if (cumulative[i] <= highCount)
            {
                high = i;
                break;
            }
        }
    }
    float computed[256];
    for (int i = 0; i < 256; ++i)
    {
        if (low == high)
        {
            computed[i] = i < low ? 0.f : 255.f;
        }
        else
        {
            computed[i] = clampf(std::trunc(255.f / static_cast<float>(high - low) * static_cast<float>(i - low)),
                                 0.f, 255.f);
        }
    }
    applyWeightedTable(computed, amounts);
}

void XeImageFilter::applyScreen(const std::string& mode, float wave_length, float angle)
{
    const float length = mImage->getHeight() * wave_length * 0.5f;
    const float a = angle * DEG_TO_RAD;
    const float s = std::sin(a);
    const float c = std::cos(a);
    if (!std::isfinite(length) || length == 0.f || !std::isfinite(s) || !std::isfinite(c))
    {
        return; // a screen without a usable wave has no effect
    }
    Table tone;
    for (int i = 0; i < 256; ++i)
    {
        tone[i] = to8(clampf(std::pow(i / 255.f, 0.25f), 0.f, 1.f) * 255.f);
    }
    const bool lines = mode == "line";
    forEachPixel([&](int x, int y, const std::uint8_t* p, float n[3]) {
        const float r = lines ? (std::sin((x * s - y * c) * TWO_PI / length) + 1.f) * 127.5f
                              : (std::sin((y * s + x * c) * TWO_PI / length) *
                                     std::sin((y * c - x * s) * TWO_PI / length) +
                                 1.f) *
                                    127.5f;
        const int k = to8(r);
        n[0] = n[1] = n[2] = p[0] < k ? 0.f : tone[p[0] - k];
    });
}

// ---- convolution ----

void XeImageFilter::blendBorderBlack()
{
    const int width = mImage->getWidth();
    const int height = mImage->getHeight();
    const int comps = mImage->getComponents();
    std::uint8_t* data = mImage->getData();
    auto black = [&](int x, int y) {
        applyWithStencil(stencilAlphaAt(x, y), data + (static_cast<std::size_t>(y) * width + x) * comps, 0.f,
                         0.f, 0.f);
    };
    for (int x = 0; x < width; ++x)
    {
        black(x, 0);
    }
    for (int y = 1; y < height - 1; ++y)
    {
        black(0, y);
        if (width > 1)
        {
            black(width - 1, y);
        }
    }
    if (height > 1)
    {
        for (int x = 0; x < width; ++x)
        {
            black(x, height - 1);
        }
    }
}

void XeImageFilter::convolve(const float kernel[3][3], bool normalize, bool abs_value)
{
    float kmin = 0.f;
    float kmax = 0.f;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            (kernel[r][c] < 0.f ? kmin : kmax) += kernel[r][c];
        }
    }
    if (abs_value)
    {
        kmax = std::max(std::fabs(kmin), std::fabs(kmax));
        kmin = 0.f;
    }
    const float range = kmax - kmin;

    const int width = mImage->getWidth();
    const int height = mImage->getHeight();
    const int comps = mImage->getComponents();
    const std::size_t rowSize = static_cast<std::size_t>(width) * comps;
    std::uint8_t* data = mImage->getData();

    // The border goes black first; the inner pass then reads the image as
    // it stands after that, keeping copies of rows y - 1 and y from before
    // their own inner pixels change (row y + 1 is not yet touched).
    blendBorderBlack();
    std::vector<std::uint8_t> above(data, data + rowSize);
    std::vector<std::uint8_t> current(rowSize);
    for (int y = 1; y < height - 1; ++y)
    {
        std::uint8_t* row = data + y * rowSize;
        std::memcpy(current.data(), row, rowSize);
        for (int x = 1; x < width - 1; ++x)
        {
            const std::uint8_t* rows[3] = {above.data(), current.data(), row + rowSize};
            float out[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                float sum = 0.f;
                for (int kr = 0; kr < 3; ++kr)
                {
                    for (int kc = 0; kc < 3; ++kc)
                    {
                        sum += kernel[kr][kc] * rows[kr][(x - 1 + kc) * comps + ch];
                    }
                }
                if (abs_value)
                {
                    sum = std::fabs(sum);
                }
                if (normalize && range != 0.f)
                {
                    sum = (sum - kmin) / range;
                }
                out[ch] = std::trunc(clampf(sum, 0.f, 255.f));
            }
            applyWithStencil(stencilAlphaAt(x, y), row + x * comps, out[0], out[1], out[2]);
        }
        above.swap(current);
    }
}
