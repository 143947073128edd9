#include "xexorcipher.h"

XeXORCipher::XeXORCipher(const std::uint8_t* key, std::uint32_t key_len)
{
    if (key && key_len != 0)
    {
        mKey.assign(key, key + key_len);
    }
}

std::uint32_t XeXORCipher::encrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                   std::uint32_t dst_len)
{
    if (!src || src_len == 0 || !dst || dst_len < src_len || mKey.empty())
    {
        return 0;
    }
    for (std::uint32_t i = 0; i < src_len; ++i)
    {
        dst[i] = src[i] ^ mKey[mPosition];
        mPosition = mPosition + 1 == mKey.size() ? 0 : mPosition + 1;
    }
    return src_len;
}

std::uint32_t XeXORCipher::decrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                   std::uint32_t dst_len)
{
    return encrypt(src, src_len, dst, dst_len);
}
