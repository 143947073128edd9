#include "xebase64.h"

#include <apr_base64.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace
{
// Largest piece handed to APR-util at once: a multiple of 3 bytes for encoding
// and of 4 characters for decoding, so that pieces join without padding in
// between, and small enough that APR's int lengths cannot overflow.
constexpr size_t kEncodePieceBytes = size_t(3) << 28;
constexpr size_t kDecodePieceChars = size_t(4) << 28;
// Binary data is usually large and each piece is copied to give APR-util its
// closing zero byte, so its pieces are kept small.
constexpr size_t kBinaryDecodePieceChars = size_t(4) << 20;

// A piece size rounded down to whole groups, and at least one group.
size_t whole_groups(size_t piece, size_t group)
{
    return piece < group ? group : piece - piece % group;
}

// Hands the text to decode_piece one piece at a time, each ending in a zero
// byte as APR-util reads up to one: a text of one piece in place, a longer
// one from a copy of each piece. Stops early when decode_piece answers false.
template <typename DECODE_PIECE>
void for_each_piece(const std::string& input, size_t piece_chars, DECODE_PIECE decode_piece)
{
    std::string piece;
    for (size_t offset = 0; offset < input.size(); offset += piece_chars)
    {
        const bool whole = offset == 0 && input.size() <= piece_chars;
        if (!whole)
        {
            piece.assign(input, offset, piece_chars);
        }
        if (!decode_piece(whole ? input.c_str() : piece.c_str()))
        {
            return;
        }
    }
}
} // namespace

namespace xe_base64_detail
{
std::string encode_in_pieces(const uint8_t* input, size_t input_size, size_t piece_bytes)
{
    std::string result;
    if (!input || input_size == 0)
    {
        return result;
    }
    piece_bytes = whole_groups(piece_bytes, 3);

    std::vector<char> buffer;
    for (size_t offset = 0; offset < input_size; offset += piece_bytes)
    {
        const int length = static_cast<int>(std::min(piece_bytes, input_size - offset));
        buffer.resize(static_cast<size_t>(apr_base64_encode_len(length)));
        apr_base64_encode_binary(buffer.data(), input + offset, length);
        result.append(buffer.data()); // the encoder ends its text with a zero byte
    }
    return result;
}

std::string decode_in_pieces(const std::string& input, size_t piece_chars)
{
    piece_chars = whole_groups(piece_chars, 4);

    std::string result;
    std::vector<char> buffer;
    for_each_piece(input, piece_chars, [&](const char* text) {
        buffer.resize(static_cast<size_t>(apr_base64_decode_len(text)));
        const int decoded = apr_base64_decode(buffer.data(), text);
        buffer[static_cast<size_t>(decoded)] = 0;

        // The data ends at its first zero byte, and the text at its first
        // character outside the alphabet: a piece that came out short holds one
        // of them, so nothing after it counts.
        const size_t kept = std::strlen(buffer.data());
        result.append(buffer.data(), kept);
        return kept == static_cast<size_t>(decoded) && std::strlen(text) >= piece_chars &&
               static_cast<size_t>(decoded) >= piece_chars / 4 * 3;
    });
    return result;
}

std::vector<uint8_t> decode_binary_in_pieces(const std::string& input, size_t piece_chars)
{
    piece_chars = whole_groups(piece_chars, 4);

    std::vector<uint8_t> bytes;
    for_each_piece(input, piece_chars, [&](const char* text) {
        const size_t start = bytes.size();
        bytes.resize(start + static_cast<size_t>(apr_base64_decode_len(text)));
        const int length = apr_base64_decode_binary(bytes.data() + start, text);
        const size_t decoded = static_cast<size_t>(std::max(length, 0));
        bytes.resize(start + decoded);
        // A piece that came out short held the padding or a character outside
        // the alphabet, so nothing after it counts.
        return decoded >= piece_chars / 4 * 3;
    });
    return bytes;
}
} // namespace xe_base64_detail

std::string XeBase64::encode(const uint8_t* input, size_t input_size)
{
    return xe_base64_detail::encode_in_pieces(input, input_size, kEncodePieceBytes);
}

std::string XeBase64::decode(const std::string& input)
{
    return xe_base64_detail::decode_in_pieces(input, kDecodePieceChars);
}

std::vector<uint8_t> XeBase64::decodeBinary(const std::string& input)
{
    return xe_base64_detail::decode_binary_in_pieces(input, kBinaryDecodePieceChars);
}

std::vector<uint8_t> XeBase64::decodeBinaryIgnoringSpace(const std::string& input)
{
    std::string text;
    text.reserve(input.size());
    for (const char c : input)
    {
        if (!std::isspace(static_cast<unsigned char>(c)))
        {
            text += c;
        }
    }
    return decodeBinary(text);
}
