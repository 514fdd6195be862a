// "Add dir" over a tree of 2,000 tagged MP3 files: FindFiles for "*.Mp3" and "*.Wav" and a row
// built from the ID3v1 and ID3v2 tags of each file. Prints rows per second.
//
//   bench_tags_add_tree [files]     (default 2000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "playlist/FindFiles.h"
#include "playlist/RowBuilder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds tag bytes by hand, puts them around the audio of one encoded file to make the whole tree,
// then times the search and the row building separately in two passes. The helpers return plain
// byte strings, so a file is just its ID3v2 tag, the audio and, for some, an ID3v1 tag written in
// that order. A pass that does not give one row per file ends the run with code 2.
std::string Slot(const std::string& text, std::size_t n) {
    std::string s = text.substr(0, n);
    s.resize(n, '\0');
    return s;
}

// The fields add up to the fixed 128 bytes. The zero before the 5 marks ID3v1.1, where the next
// byte is the track number; the last is the genre index.
std::string Id3v1(const std::string& title, const std::string& artist, const std::string& album) {
    return "TAG" + Slot(title, 30) + Slot(artist, 30) + Slot(album, 30) + Slot("2024", 4) + Slot("", 28) +
           std::string(1, '\0') + std::string(1, '\x05') + std::string(1, '\x11');
}

// ID3v2.3 frame sizes are plain big-endian and leave out the ten header bytes: 20000 is written as
// 00 00 4E 20.
std::string Frame(const std::string& id, const std::string& content) {
    std::string f = id;
    const auto n = static_cast<std::uint32_t>(content.size());
    for (int shift : {24, 16, 8, 0})
        f.push_back(static_cast<char>((n >> shift) & 0xFF));
    return f + std::string(2, '\0') + content;
}

std::string Id3v2(const std::string& title, const std::string& artist, const std::string& album) {
    // The zero before each text names its encoding, ISO-8859-1; the 512 zeros at the end are
    // padding.
    const std::string body =
        Frame("TIT2", std::string(1, '\0') + title) + Frame("TPE1", std::string(1, '\0') + artist) +
        Frame("TALB", std::string(1, '\0') + album) + Frame("TRCK", std::string(1, '\0') + "5/12") +
        Frame("APIC", std::string(20000, '\x7F')) + std::string(512, '\0');
    std::string h = "ID3";
    h += std::string{'\x03', '\0', '\0'};
    const std::size_t n = body.size();
    // Unlike a frame size, the tag size carries 7 bits per byte: the 20600 bytes of file 0 become
    // 00 01 20 78.
    for (int shift : {21, 14, 7, 0})
        h.push_back(static_cast<char>((n >> shift) & 0x7F));
    return h + body;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    char tmpl[] = "/tmp/kelvaton-bench-tree-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;

    // One real MP3 from lame; every file of the tree is it with tags of its own.
    {
        std::string cmd = "sox -n -r 44100 -c 2 -b 16 " + (dir / "src.wav").string() +
                          " synth 0.5 sine 440 && " + "lame --quiet -b 128 " + (dir / "src.wav").string() +
                          " " + (dir / "src.mp3").string();
        if (std::system(cmd.c_str()) != 0)
            return 1;
    }
    std::ifstream in(dir / "src.mp3", std::ios::binary);
    const std::string audio((std::istreambuf_iterator<char>(in)), {});
    const fs::path root = dir / "Music";
    for (int i = 0; i < count; ++i) {
        // Artist folders with album sub-folders, 20 files each.
        const fs::path folder =
            root / ("Artist " + std::to_string(i / 100)) / ("Album " + std::to_string(i / 20));
        // File 137 goes to "Artist 1/Album 6".
        fs::create_directories(folder);
        const std::string n = std::to_string(i);
        // The E9 bytes are not valid UTF-8, so two titles in three need converting from a
        // single-byte code page.
        const std::string title = i % 3 == 0 ? "Track " + n : "Song \xE9l\xE9 " + n;
        // The temporary stream closes at the end of the statement, so each file is complete before
        // timing starts. Every fourth file has no ID3v1 tag.
        std::ofstream(folder / ("file" + n + (i % 7 == 0 ? ".MP3" : ".mp3")), std::ios::binary)
            << Id3v2("Title from v2 " + n, "Artist " + n, "Album " + n) << audio
            << (i % 4 == 0 ? std::string() : Id3v1(title, i % 5 ? "Band " + n : "", "Disc " + n));
    }

    for (int pass = 1; pass <= 2; ++pass) {
        const auto t0 = Clock::now();
        std::vector<std::string> files;
        kelvaton::FindFiles(root.string(), "*.Mp3", files);
        // The tree holds no WAV file, so this adds the cost of a second search but no rows.
        kelvaton::FindFiles(root.string(), "*.Wav", files);
        const auto t1 = Clock::now();
        kelvaton::RowBuilder builder;
        std::vector<kelvaton::PlaylistEntry> rows;
        rows.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i)
            rows.push_back(builder.Build(files[i], static_cast<long long>(i) + 1, kelvaton::AddMode::Dir));
        const auto t2 = Clock::now();
        const double find = std::chrono::duration<double>(t1 - t0).count();
        const double build = std::chrono::duration<double>(t2 - t1).count();
        std::printf("pass %d: %zu files found in %.1f ms, rows built in %.1f ms: %.0f rows/s\n", pass,
                    files.size(), find * 1000, build * 1000,
                    static_cast<double>(rows.size()) / (find + build));
        // Holds only if "*.Mp3" matches both .mp3 and .MP3; src.mp3 lies outside root and is not
        // counted.
        if (static_cast<int>(rows.size()) != count) {
            std::printf("expected %d rows\n", count);
            return 2;
        }
    }
    fs::remove_all(dir);
    return 0;
}
