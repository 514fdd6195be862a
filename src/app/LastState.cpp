/*
 * Converts the window's saved settings to and from a fixed byte record, and stores that record in
 * a file. Encoding and decoding use the same literal offsets, so a field that moves must move in
 * both, and in the header's offset notes.
 */
#include "app/LastState.h"

#include "playlist/AtomicFile.h"
#include "playlist/InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvaton {
namespace {

void Put32(std::string& out, std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    // Lowest byte first, whatever the machine's byte order: 1000 (0x3E8) is stored as E8 03 00 00,
    // and -1 as four FF bytes.
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t Get32(const std::string& in, std::size_t at) {
    std::uint32_t u = 0;
    // The step through unsigned char matters where char is signed: E8 would otherwise widen to
    // FFFFFFE8 and overwrite the higher bytes.
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return static_cast<std::int32_t>(u);
}

} // namespace

std::string EncodeLastState(const LastState& s) {
    // The zero fill also supplies the reserved bytes 57 to 59, which nothing below writes.
    std::string out(LastState::Size, '\0');
    for (std::size_t i = 0; i < 10; ++i)
        Put32(out, 4 * i, s.EqPos[i]);
    Put32(out, 40, s.MasterPos);
    Put32(out, 44, s.SelIndex);
    Put32(out, 48, s.SortKey);
    out[52] = static_cast<char>(s.EqEnabled);
    out[53] = static_cast<char>(s.SoundEnabled);
    out[54] = static_cast<char>(s.VolLock);
    out[55] = static_cast<char>(s.LoopFlag);
    out[56] = static_cast<char>(s.ScopeMode);
    return out;
}

LastState DecodeLastState(const std::string& in) {
    LastState s;
    for (std::size_t i = 0; i < 10; ++i)
        s.EqPos[i] = Get32(in, 4 * i);
    s.MasterPos = Get32(in, 40);
    s.SelIndex = Get32(in, 44);
    s.SortKey = Get32(in, 48);
    s.EqEnabled = static_cast<std::uint8_t>(in[52]);
    s.SoundEnabled = static_cast<std::uint8_t>(in[53]);
    s.VolLock = static_cast<std::uint8_t>(in[54]);
    s.LoopFlag = static_cast<std::uint8_t>(in[55]);
    s.ScopeMode = static_cast<std::uint8_t>(in[56]);
    return s;
}

void WriteLastState(const std::filesystem::path& file, const LastState& state) {
    WriteFileAtomically(file, EncodeLastState(state));
}

std::optional<LastState> ReadLastState(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    const InputFile in = OpenInputFile(file);
    std::string bytes(LastState::Size, '\0');
    // A short read must stop here, since decoding indexes up to byte 56 without checking the
    // length.
    if (std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size())
        throw FileError("Cannot read file " + file.string() + ": read beyond end of file");
    return DecodeLastState(bytes);
}

} // namespace kelvaton
