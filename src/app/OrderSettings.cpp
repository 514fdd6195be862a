#include "app/OrderSettings.h"

#include "playlist/AtomicFile.h"
#include "playlist/InputFile.h"

#include <cstdio>

namespace kelvaton {
namespace {

// More than any file of ours holds; a larger one is read only this far.
constexpr std::size_t ReadLimit = 4096;

} // namespace

std::string EncodeOrderSettings(const OrderSettings& s) {
    std::string text = "order=";
    text += s.End == ListEnd::StopAtEnd ? "stop-at-end" : "repeat-list";
    text += "\nshuffle=";
    text += s.Shuffle ? "1" : "0";
    text += "\nevery-format-and-tag=";
    text += s.EveryFormatAndTag ? "1" : "0";
    text += '\n';
    return text;
}

OrderSettings DecodeOrderSettings(std::string_view text) {
    OrderSettings s;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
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
    }
    return s;
}

namespace {

// The file's text; empty when it cannot be read.
std::string SettingsText(const std::filesystem::path& file) noexcept {
    try {
        const InputFile in = OpenInputFile(file);
        std::string text(ReadLimit, '\0');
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
    std::string text = EncodeOrderSettings(settings);
    // The loudness lines only once chosen: a file of the defaults stays as it was.
    if (gain != ReplayGainSettings{})
        text += EncodeReplayGainSettings(gain);
    WriteFileAtomically(file, text);
}

} // namespace kelvaton
