#pragma once
// Compressed test files made with GStreamer's encoders from WAVs the tests write, and the two ways
// an M4A notes its AAC encoder's delay and padding, written into mp4mux's output: iTunes'
// "iTunSMPB" item, and an edit list that starts past the priming and ends before the padding.

#include "GstLaunch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaton::test {

// Encodes a WAV file with GStreamer elements, e.g. "flacenc" or "vorbisenc ! oggmux". False when
// gst-launch-1.0 fails.
inline bool EncodeWav(const std::filesystem::path& wav, const std::filesystem::path& out,
                      const std::string& elements) {
    const std::string command = "gst-launch-1.0 -q filesrc location='" + wav.string() +
                                "' ! wavparse ! audioconvert ! " + elements + " ! filesink location='" +
                                out.string() + "' >/dev/null 2>&1";
    return RunGstLaunch(command) == 0 && std::filesystem::exists(out) && std::filesystem::file_size(out) > 0;
}

// The AAC encoder these tests use, in an M4A as mp4mux writes it: an edit list that cuts nothing
// (but the movie's clock of 1800 a second rounds its end down), no note of the delay.
inline constexpr const char* AacInM4a = "avenc_aac ! mp4mux";
// The frames FFmpeg's AAC encoder puts before the recording: one whole AAC frame.
inline constexpr std::size_t AacPriming = 1024;

namespace mp4 {

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
inline std::uint32_t Get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
inline void Put32(std::string& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}
inline std::string Be32(std::uint64_t v) {
    std::string s(4, '\0');
    Put32(s, 0, v);
    return s;
}
inline std::string MakeBox(std::string_view type, const std::string& body) {
    return Be32(body.size() + 8) + std::string(type) + body;
}
// The offset of the first box of the type inside [from, to), or npos (32-bit sizes only: all that
// mp4mux writes for short files).
inline std::size_t FindBox(const std::string& b, std::string_view type, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at + 8 <= to;) {
        const std::uint32_t size = Get32(b, at);
        if (size < 8 || at + size > to)
            break;
        if (std::string_view(b).substr(at + 4, 4) == type)
            return at;
        at += size;
    }
    return std::string::npos;
}
// The box at the path of types from the top of the file (a "meta" box's children follow its four
// bytes of version and flags); the offsets of every box on the way.
inline std::vector<std::size_t> BoxPath(const std::string& b, std::initializer_list<std::string_view> types) {
    std::vector<std::size_t> path;
    std::size_t from = 0, to = b.size();
    for (const std::string_view type : types) {
        const std::size_t at = FindBox(b, type, from, to);
        if (at == std::string::npos)
            throw std::runtime_error("no " + std::string(type) + " box");
        path.push_back(at);
        from = at + 8 + (type == "meta" ? 4 : 0);
        to = at + Get32(b, at);
    }
    return path;
}

} // namespace mp4

// Adds iTunes' note of the priming, padding and recording frames to an M4A as mp4mux writes it
// (its movie box after the sound, so no offset of the sound moves).
inline void NoteItunesGap(const std::filesystem::path& m4a, std::size_t priming, std::size_t padding,
                          std::size_t frames) {
    using namespace mp4;
    std::string b = ReadAll(m4a);
    if (FindBox(b, "mdat", 0, b.size()) > FindBox(b, "moov", 0, b.size()))
        throw std::runtime_error("the movie box comes before the sound");
    char value[160];
    std::snprintf(value, sizeof value, " 00000000 %08zX %08zX %016zX 00000000 00000000 00000000 00000000",
                  priming, padding, frames);
    const std::string item = MakeBox("----", MakeBox("mean", Be32(0) + "com.apple.iTunes") +
                                                 MakeBox("name", Be32(0) + "iTunSMPB") +
                                                 MakeBox("data", Be32(1) + Be32(0) + value));
    const std::vector<std::size_t> path = BoxPath(b, {"moov", "udta", "meta", "ilst"});
    const std::size_t ilst = path.back();
    b.insert(ilst + Get32(b, ilst), item);
    for (const std::size_t at : path)
        Put32(b, at, Get32(b, at) + item.size());
    WriteAll(m4a, b);
}

// Makes mp4mux's edit list play frames [priming, priming + frames) of the track, the movie counting
// in frames (rate) so that its end falls on a frame; the movie's and track's lengths follow it.
inline void CutWithEditList(const std::filesystem::path& m4a, std::size_t priming, std::size_t frames,
                            unsigned rate) {
    using namespace mp4;
    std::string b = ReadAll(m4a);
    const std::size_t mvhd = BoxPath(b, {"moov", "mvhd"}).back();
    const std::size_t tkhd = BoxPath(b, {"moov", "trak", "tkhd"}).back();
    const std::size_t elst = BoxPath(b, {"moov", "trak", "edts", "elst"}).back();
    if (b[mvhd + 8] != 0 || b[tkhd + 8] != 0 || b[elst + 8] != 0 || Get32(b, elst + 12) != 1)
        throw std::runtime_error("not the boxes mp4mux writes");
    Put32(b, mvhd + 8 + 12, rate);   // time scale
    Put32(b, mvhd + 8 + 16, frames); // duration
    Put32(b, tkhd + 8 + 20, frames); // duration
    Put32(b, elst + 16, frames);     // the edit's length
    Put32(b, elst + 20, priming);    // where in the media it starts
    WriteAll(m4a, b);
}

} // namespace kelvaton::test
