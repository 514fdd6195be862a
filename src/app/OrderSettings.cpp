/*
 * Converts the player's settings to and from lines of key=value text and keeps them in one file.
 * Encoding and decoding work on text alone; the two read functions both fetch the file through
 * SettingsText and hand the whole text to their own decoder, so the order settings and the
 * loudness settings share the file. The decoder here passes over lines it does not recognise,
 * which lets the loudness lines sit beside its own. Writing joins both parts into one text before
 * the file is touched.
 */
#include "app/OrderSettings.h"

#include "playlist/AtomicFile.h"
#include "playlist/InputFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace kelvaton {
namespace {

// More than any file of ours holds; a larger one is read only this far.
constexpr std::size_t ReadLimit = 4096;

// The number after `key` when line is key followed by a whole number of type T and nothing else.
template <class T> std::optional<T> NumberAfter(std::string_view line, std::string_view key) {
    if (!line.starts_with(key))
        return std::nullopt;
    line.remove_prefix(key.size());
    T value{};
    // from_chars skips no blanks and takes no plus sign. For "crossfade=5s" it reads 5 and stops
    // at the "s", so end falls short of the line's end and the line is refused; a number too big
    // for T sets error.
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (line.empty() || error != std::errc() || end != line.data() + line.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string EncodeOrderSettings(const OrderSettings& s) {
    std::string text = "order=";
    text += s.End == ListEnd::StopAtEnd ? "stop-at-end" : "repeat-list";
    text += "\nshuffle=";
    text += s.Shuffle ? "1" : "0";
    text += "\nevery-format-and-tag=";
    text += s.EveryFormatAndTag ? "1" : "0";
    text += '\n';
    // What is new since the first versions is written only when it differs from the default.
    if (s.LimitPeaks)
        text += "limit-peaks=1\n";
    if (s.Resume)
        text += "resume=1\n";
    // A negative row means there is none to resume, and then the time is left out too. A negative
    // time is written as 0, since the decoder refuses numbers below zero.
    if (s.ResumeRow >= 0) {
        text += "resume-row=" + std::to_string(s.ResumeRow) +
                "\nresume-at=" + std::to_string(std::max<std::int64_t>(s.ResumeAtMs, 0)) + '\n';
    }
    // A line break inside the name would end the line early, and the rest would be decoded as a
    // setting of its own.
    if (s.SoundOutput != "Default" && !s.SoundOutput.empty() && s.SoundOutput.find('\n') == std::string::npos)
        text += "sound-output=" + s.SoundOutput + '\n';
    if (s.CrossfadeSeconds >= 1 && s.CrossfadeSeconds <= 10)
        text += "crossfade=" + std::to_string(s.CrossfadeSeconds) + '\n';
    if (s.CrossfadeManual)
        text += "crossfade-manual=1\n";
    return text;
}

// Starts from the defaults and overwrites a field only for a line that is valid in full, so
// "shuffle=2" or "crossfade=11" changes nothing. When a key is repeated, the last valid line wins.
OrderSettings DecodeOrderSettings(std::string_view text) {
    OrderSettings s;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line break is still decoded; the emptied text then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Accepts files saved with CR LF line ends.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line == "order=repeat-list")
            s.End = ListEnd::RepeatList;
        else if (line == "order=stop-at-end")
            s.End = ListEnd::StopAtEnd;
        else if (line == "shuffle=0")
            s.Shuffle = false;
        else if (line == "shuffle=1")
            s.Shuffle = true;
        else if (line == "every-format-and-tag=0")
            s.EveryFormatAndTag = false;
        else if (line == "every-format-and-tag=1")
            s.EveryFormatAndTag = true;
        else if (line == "limit-peaks=0")
            s.LimitPeaks = false;
        else if (line == "limit-peaks=1")
            s.LimitPeaks = true;
        else if (line == "resume=0")
            s.Resume = false;
        else if (line == "resume=1")
            s.Resume = true;
        else if (const auto row = NumberAfter<int>(line, "resume-row="); row && *row >= 0)
            s.ResumeRow = *row;
        else if (const auto at = NumberAfter<std::int64_t>(line, "resume-at="); at && *at >= 0)
            s.ResumeAtMs = *at;
        else if (line.starts_with("sound-output=") && line.size() > 13)
            s.SoundOutput = std::string(line.substr(13));
        else if (line == "crossfade-manual=0")
            s.CrossfadeManual = false;
        else if (line == "crossfade-manual=1")
            s.CrossfadeManual = true;
        else if (const auto fade = NumberAfter<int>(line, "crossfade="); fade && *fade >= 0 && *fade <= 10)
            s.CrossfadeSeconds = *fade;
    }
    return s;
}

namespace {

// The file's text; empty when it cannot be read.
std::string SettingsText(const std::filesystem::path& file) noexcept {
    try {
        const InputFile in = OpenInputFile(file);
        std::string text(ReadLimit, '\0');
        // Cuts the buffer to the bytes really read, so no NUL padding reaches the decoders.
        text.resize(std::fread(text.data(), 1, text.size(), in.get()));
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

OrderSettings ReadOrderSettings(const std::filesystem::path& file) noexcept {
    return DecodeOrderSettings(SettingsText(file));
}

ReplayGainSettings ReadGainSettings(const std::filesystem::path& file) noexcept {
    return DecodeReplayGainSettings(SettingsText(file));
}

void WriteOrderSettings(const std::filesystem::path& file, const OrderSettings& settings,
                        const ReplayGainSettings& gain) {
    // The encoded text ends with a line break, so the loudness lines can be appended directly.
    std::string text = EncodeOrderSettings(settings);
    // The loudness lines only once chosen: a file of the defaults stays as it was.
    if (gain != ReplayGainSettings{})
        text += EncodeReplayGainSettings(gain);
    WriteFileAtomically(file, text);
}

} // namespace kelvaton
