#pragma once

// PNG files as formatted images (codec 7): header parse, decode to 8-bit
// RGB or RGBA and encode of one to four components, all in memory.

#include "xeimage.h"

class XePngWrapper;

class XeImagePNG : public XeImageFormatted
{
public:
    XE_LOG_CLASS(XeImagePNG);

    XeImagePNG();

    std::string getExtension() override { return "png"; }
    bool updateData() override;
    bool decode(XeImageRaw* raw_image, float decode_time) override;
    bool encode(const XeImageRaw* raw_image, float encode_time) override;

protected:
    ~XeImagePNG() override = default;

private:
    // Whether there are bytes with the PNG signature; records why not.
    bool checkHeldData(XePngWrapper& wrapper, const char* no_data_message);
};
