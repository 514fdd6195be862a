#pragma once
// Helpers for tests that need files with chosen tag bytes: writing bytes to a file (in a TempDir)
// and builders of ID3v1 and ID3v2 tag bytes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"

namespace kelvaton::test {

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// A slot of the given length: text, then fill bytes.
inline std::string Slot(const std::string& text, std::size_t length, char fill = '\0') {
    std::string s = text.substr(0, length);
    s.resize(length, fill);
    return s;
}

struct V1Fields {
    std::string Title{}, Artist{}, Album{}, Year{};
    std::string Comment{}; // 30 bytes; bytes 28 and 29 of the slot are tag bytes 125 and 126
    int Genre = 255;
};

// 128 bytes: "TAG" and the slots.
inline std::string Id3v1Tag(const V1Fields& f, const std::string& signature = "TAG") {
    std::string t = signature + Slot(f.Title, 30) + Slot(f.Artist, 30) + Slot(f.Album, 30) + Slot(f.Year, 4) +
                    Slot(f.Comment, 30);
    t.push_back(static_cast<char>(f.Genre));
    return t;
}

// One version 2.3 frame: identifier, 32-bit big-endian size (of content, or the given one), flags.
inline std::string Frame(const std::string& id, const std::string& content, std::int64_t sizeField = -1) {
    const auto size = static_cast<std::uint32_t>(sizeField < 0 ? content.size() : sizeField);
    std::string f = id;
    for (int shift : {24, 16, 8, 0})
        f.push_back(static_cast<char>((size >> shift) & 0xFF));
    f += std::string(2, '\0');
    return f + content;
}

// An ISO-8859-1 text frame: encoding byte 0 and the text.
inline std::string TextFrame(const std::string& id, const std::string& text) {
    return Frame(id, std::string(1, '\0') + text);
}

// Tag header with a synch-safe size of the body, then the body, then padding zeros.
inline std::string Id3v2Tag(const std::string& body, int version = 3, std::size_t padding = 0) {
    const std::size_t size = body.size() + padding;
    std::string t = "ID3";
    t.push_back(static_cast<char>(version));
    t.push_back(0);
    t.push_back(0);
    for (int shift : {21, 14, 7, 0})
        t.push_back(static_cast<char>((size >> shift) & 0x7F));
    return t + body + std::string(padding, '\0');
}

} // namespace kelvaton::test
