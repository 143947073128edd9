#pragma once

// Photographic filters run in place on raw images. A filter file holds a
// structured value in its XML form: an array of commands, each an array whose
// first element names the command and whose further elements are its
// parameters. A "stencil" command weights the effect of the commands after it
// per pixel (uniform, linear gradient, vignette or scan lines) and chooses how
// the new colour is mixed with the old one.
//
// Filter files come from outside (users may add their own): a file that does
// not parse to an array, a command that is not an array with a name, and an
// image with fewer than three components are refused with a warning; numeric
// parameters that would make a stencil or a screen degenerate (zero or
// non-finite lengths) make it leave the pixels alone.

#include "xeimage.h"
#include "xepointer.h"
#include "xesd.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class XeImageFilter
{
public:
    XE_LOG_CLASS(XeImageFilter);

    // Reads the filter file; a file that does not open or parse leaves the
    // command list empty, so that the filter does nothing.
    explicit XeImageFilter(const std::string& file_path);
    ~XeImageFilter();
    XeImageFilter(const XeImageFilter&) = delete;
    XeImageFilter& operator=(const XeImageFilter&) = delete;

    // Runs every command, in order, on the image under its exclusive lock.
    void executeFilter(XePointer<XeImageRaw> raw_image);

    const XeSD& getFilterList() const { return mFilterList; }

    // The workers, acting on the current image under the current stencil.
    void applyColorMatrix(const float matrix[3][3]);
    void applyHueRotation(float angle);
    void applySaturation(float saturation);
    void applyBrightness(float value, const float amounts[3]);
    void applyContrast(float slope, const float amounts[3]);
    void applyGamma(float gamma, const float amounts[3]);
    void applyColorize(const float color[3], const float amounts[3]);
    void applyPosterize(std::int32_t levels, const float amounts[3]);
    void applyLinearize(float tail, const float amounts[3]);
    void applyScreen(const std::string& mode, float wave_length, float angle);
    void convolve(const float kernel[3][3], bool normalize, bool abs_value);

    void defineStencil(std::int32_t shape, std::int32_t mode, float min_alpha, float max_alpha,
                       const float params[4]);
    float stencilAlphaAt(std::int32_t x, std::int32_t y) const;
    void applyWithStencil(float alpha, std::uint8_t* pixel, float red, float green, float blue) const;
    void buildHistograms();

    enum EBlendMode : std::int32_t
    {
        BLEND = 0,
        ADD = 1,
        ADD_BACK = 2,
        FADE = 3
    };
    enum EStencilShape : std::int32_t
    {
        UNIFORM = 0,
        GRADIENT = 1,
        VIGNETTE = 2,
        SCANLINES = 3
    };

private:
    using Histogram = std::array<std::uint32_t, 256>;
    using Table = std::array<std::uint8_t, 256>;

    void runCommand(const XeSD& command);
    // Visits every pixel, bottom row first, lets compute give its new red,
    // green and blue, and blends them under the stencil.
    template <class F>
    void forEachPixel(F&& compute);
    // Applies Cᵀ × R × C, which acts on the chroma plane and keeps grey.
    void applyChromaMatrix(const std::array<std::array<float, 3>, 3>& r);
    // Looks every pixel up in the per-channel tables and blends the result.
    void applyTables(const Table tables[3]);
    // Fills the three channel tables from one computed table, each weighted
    // by its channel's amount.
    void applyWeightedTable(const float computed[256], const float amounts[3]);
    void blendBorderBlack();
    // Whether the current stencil's geometry is usable; a degenerate one
    // gives no effect.
    bool stencilUsable() const;

    XeSD mFilterList;
    XePointer<XeImageRaw> mImage;
    std::unique_ptr<Histogram> mHistogramRed;
    std::unique_ptr<Histogram> mHistogramGreen;
    std::unique_ptr<Histogram> mHistogramBlue;
    std::unique_ptr<Histogram> mHistogramBrightness;
    std::int32_t mBlendMode = BLEND;
    std::int32_t mStencilShape = UNIFORM;
    float mAlphaMin = 0.f;
    float mAlphaMax = 1.f;
    std::int32_t mVignetteCenterX = 0;
    std::int32_t mVignetteCenterY = 0;
    std::int32_t mVignetteWidth = 0;
    float mVignettePower = 1.f;
    float mLineWavelength = 0.f;
    float mLineSin = 0.f;
    float mLineCos = 0.f;
    float mGradientStartX = 0.f;
    float mGradientStartY = 0.f;
    float mGradientDirX = 0.f;
    float mGradientDirY = 0.f;
    float mGradientLengthSquared = 0.f;
};
