/*
 * Parses one "key=value" comment into a skip and a keep count, working on views of the text; any
 * failed check gives nullopt, so a caller never sees a half-read result.
 */
#include "platform/EncoderGap.h"

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

namespace kelvaton {
namespace {

// A priming longer than this is no encoder's delay (one second at 48 kHz is far beyond any).
constexpr std::uint64_t LongestPriming = 48000;

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The casts matter: std::tolower is undefined for a negative char, which a byte above 0x7F can
    // be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::optional<EncoderGap> ItunesEncoderGap(std::string_view comment) {
    const std::size_t equals = comment.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view key = comment.substr(0, equals);
    if (const std::size_t language = key.find('['); language != std::string_view::npos)
        key = key.substr(0, language);
    if (!SameLetters(key, "iTunSMPB"))
        return std::nullopt;

    std::vector<std::uint64_t> fields;
    std::string_view rest = comment.substr(equals + 1);
    // Stops after the fourth field, so text behind it is never parsed and may be anything.
    while (fields.size() < 4) {
        const std::size_t from = rest.find_first_not_of(' ');
        if (from == std::string_view::npos)
            break;
        rest = rest.substr(from);
        const std::size_t to = std::min(rest.find(' '), rest.size());
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + to, value, 16);
        // The field must be hexadecimal to its last character, so "84G" fails. The digit limit
        // also refuses longer fields whose leading zeros would still parse.
        if (error != std::errc() || end != rest.data() + to || to > 16)
            return std::nullopt;
        fields.push_back(value);
        rest = rest.substr(to);
    }
    // Fields 0 and 2 must parse, but their values are not used. A field 1 of 00000840 gives Skip =
    // 2112.
    if (fields.size() < 4 || fields[1] > LongestPriming || fields[3] == 0)
        return std::nullopt;
    return EncoderGap{fields[1], fields[3]};
}

} // namespace kelvaton
