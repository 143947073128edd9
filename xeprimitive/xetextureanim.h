#pragma once

#include <cstdint>

class XeDataPacker;
class XeMessageReader;

// The texture animation parameters of a prim, as object updates carry them
// in a 16-byte block. Running the animation is the viewer side's business.
class XeTextureAnim
{
public:
    enum
    {
        ON = 0x01,
        LOOP = 0x02,
        REVERSE = 0x04,
        PING_PONG = 0x08,
        SMOOTH = 0x10,
        ROTATE = 0x20,
        SCALE = 0x40,
    };

    static constexpr std::int32_t TA_BLOCK_SIZE = 16;

    XeTextureAnim() = default;
    virtual ~XeTextureAnim() = default;

    // Back to no animation over a 4 x 4 atlas.
    virtual void reset();

    // "ObjectData.TextureAnim" of the given block. A block of the wrong size
    // switches the animation off (mode 0) and leaves the rest.
    void unpackTAMessage(XeMessageReader& reader, std::int32_t block_num);
    // The packer field "TextureAnimation"; sizes are taken as they are.
    void unpackTAMessage(XeDataPacker& dp);

    std::uint8_t mMode = 0;
    std::int8_t mFace = -1;
    std::uint8_t mColumns = 4;
    std::uint8_t mRows = 4;
    float mStart = 0.f;
    float mLength = 0.f;
    float mRate = 1.f;

private:
    void apply(const std::uint8_t* data, bool keep_zero_sizes);
};
