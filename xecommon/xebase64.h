#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Base64 text of RFC 4648 (standard alphabet, "=" padding, no line breaks),
// produced and read by APR-util's encoder.
class XeBase64
{
public:
    // The Base64 text of the bytes; empty for a null pointer or no bytes.
    static std::string encode(const uint8_t* input, size_t input_size);
    // The decoded bytes. Decoding stops at the first character outside the
    // alphabet, and the result ends before the first zero byte of the data.
    static std::string decode(const std::string& input);
    // Every decoded byte, zero bytes included, for binary data. Decoding stops
    // at the first character outside the alphabet: the padding, white space
    // and a zero byte in the text all end the data. Callers whose text may be
    // split over lines remove the white space first.
    static std::vector<uint8_t> decodeBinary(const std::string& input);
    // decodeBinary of the text with its white space removed, for Base64 held
    // in documents, where a long value is often split over indented lines.
    static std::vector<uint8_t> decodeBinaryIgnoringSpace(const std::string& input);
};

// APR-util counts in int, so large inputs are converted in pieces whose sizes
// stay well inside that range. Exposed with the piece size as a parameter so
// that tests can check that piecewise conversion matches the one-shot result.
namespace xe_base64_detail
{
std::string encode_in_pieces(const uint8_t* input, size_t input_size, size_t piece_bytes);
std::string decode_in_pieces(const std::string& input, size_t piece_chars);
std::vector<uint8_t> decode_binary_in_pieces(const std::string& input, size_t piece_chars);
} // namespace xe_base64_detail
