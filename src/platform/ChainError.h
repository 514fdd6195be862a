#pragma once
// The one error type of the media layers: a fixed message text and the code the media library gave
// (0 when it gave none). The stages above turn it into their "%s - %u - %x" text or hand it to an
// OnError handler, so the layer never formats the code into the text itself.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelvaton {

class ChainError : public std::runtime_error {
public:
    ChainError(const std::string& text, std::uint32_t code) : std::runtime_error(text), FCode(code) {}
    std::uint32_t Code() const noexcept { return FCode; }

private:
    std::uint32_t FCode;
};

// The media layers' error texts, each defined here once: the chains throw them, the output and the
// window report them, and the tests compare with them.
namespace ChainText {
inline constexpr const char* Build = "Can't build DirectShow graph.";
inline constexpr const char* Connect = "Can't connect audio sample grabber input pin.";
inline constexpr const char* NoDevice = "Can't create audio render filter.";
inline constexpr const char* Render = "Can't render audio output.";
inline constexpr const char* Start = "Can't start render.";
} // namespace ChainText

} // namespace kelvaton
