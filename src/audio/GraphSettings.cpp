/*
 * Routes failures and warnings to the assigned handlers, with an exception as the fallback for
 * failures, and formats error texts and chain names.
 */
#include "audio/GraphSettings.h"

#include <unistd.h>

#include <cstdio>

namespace kelvaton {

std::string FormatGraphError(const std::string& message, std::uint32_t code) {
    // The longest suffix, " - 4294967295 - FFFFFFFF", takes 24 characters plus the terminator.
    // Code 255 gives " - 255 - FF".
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, " - %u - %X", static_cast<unsigned>(code),
                  static_cast<unsigned>(code));
    return message + numbers;
}

// The base class gets the formatted text, while FMessage keeps the bare message, so the code is
// not appended twice if it is reported again.
GraphError::GraphError(const std::string& message, std::uint32_t code)
    : std::runtime_error(FormatGraphError(message, code)), FMessage(message), FCode(code) {}

void GraphSettings::ReportError(TALStage& sender, const std::string& message, std::uint32_t code) const {
    bool handled = false;
    if (OnError)
        OnError(sender, message, code, handled);
    if (!handled)
        throw GraphError(message, code);
}

void GraphSettings::ReportWarning(TALStage& sender, const std::string& message, std::uint32_t code) const {
    if (OnWarning)
        OnWarning(sender, message, code);
}

std::string GraphSettings::RegistrationName(const void* stage) const {
    if (!Register)
        return {};
    char name[64];
    std::snprintf(name, sizeof name, "FilterGraph %8p pid %8x", stage, static_cast<unsigned>(getpid()));
    return name;
}

} // namespace kelvaton
