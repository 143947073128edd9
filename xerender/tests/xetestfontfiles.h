#pragma once

// Font files for the font tests: the DejaVu faces of the fonts-dejavu-core
// package, and a font collection built from several of them.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string dejavu_font(const std::string& file_name)
{
    return "/usr/share/fonts/truetype/dejavu/" + file_name;
}

// Writes a font collection ("ttcf") holding the given single-face files in
// order: each face's bytes follow the header, with the offsets of its table
// records moved by where the face now starts. False when a file cannot be
// read or written.
inline bool write_font_collection(const std::string& path, const std::vector<std::string>& faces)
{
    const auto put32 = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
        bytes[at] = static_cast<std::uint8_t>(value >> 24);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
        bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
        bytes[at + 3] = static_cast<std::uint8_t>(value);
    };
    const auto get32 = [](const std::vector<std::uint8_t>& bytes, std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    std::vector<std::uint8_t> out(12 + 4 * faces.size(), 0);
    put32(out, 0, 0x74746366); // "ttcf"
    put32(out, 4, 0x00010000);
    put32(out, 8, static_cast<std::uint32_t>(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i)
    {
        std::ifstream in(faces[i], std::ios::binary);
        std::vector<std::uint8_t> face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (face.size() < 12)
        {
            return false;
        }
        while (out.size() % 4 != 0)
        {
            out.push_back(0);
        }
        const auto base = static_cast<std::uint32_t>(out.size());
        put32(out, 12 + 4 * i, base);
        const std::size_t tables = static_cast<std::size_t>(face[4]) << 8 | face[5];
        for (std::size_t t = 0; t < tables && 12 + 16 * t + 16 <= face.size(); ++t)
        {
            const std::size_t record = 12 + 16 * t + 8;
            put32(face, record, get32(face, record) + base);
        }
        out.insert(out.end(), face.begin(), face.end());
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}
