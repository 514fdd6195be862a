#pragma once
// The decoding/render-chain settings the file player and the sound output share (their `Graph`
// property), and how both report a failure of the media layer.
//
// Reporting: a failure goes to OnError when it is assigned (Sender, ErrorText, ErrorCode, Handled);
// when OnError is not assigned or leaves Handled false, a GraphError with the text
// "%s - %u - %X" (message, code in unsigned decimal, code in upper-case hexadecimal) is thrown to
// the caller of the operation. Warnings go to OnWarning or nowhere.
//
// AdditionalFilters: decoders named by the user to be put into every chain. Our decode chain lets
// GStreamer's decodebin pick the decoders itself by rank, so a named decoder has nothing to stand
// for: every item is accepted and kept, and skipped when a chain is built, as a decoder that cannot
// be found is skipped.
//
// Register: a chain built with Register true is named "FilterGraph %8p pid %8x" (the stage's address
// and the process id) inside GStreamer, so it shows under that name in GStreamer's debug log, and its
// graph is written as a .dot file when GST_DEBUG_DUMP_DOT_DIR is set.
//
// Threads: the settings are assigned on the main thread before the stage streams; the events run on
// the thread the Part names for the failure (the main thread for everything in this program).

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvaton {

class TALStage;

struct AdditionalFilter {
    std::string DisplayName; // the decoder's display name, as the user gave it
    std::string FilterName;  // "None" (any letter case) = skipped
};

// The error raised when OnError does not handle a failure; what() is the full "%s - %u - %X" text.
class GraphError : public std::runtime_error {
public:
    GraphError(const std::string& message, std::uint32_t code);
    const std::string& Message() const { return FMessage; }
    std::uint32_t Code() const { return FCode; }

private:
    std::string FMessage;
    std::uint32_t FCode;
};

// "%s - %u - %X".
std::string FormatGraphError(const std::string& message, std::uint32_t code);

struct GraphSettings {
    std::vector<AdditionalFilter> AdditionalFilters;
    bool Register = false;

    std::function<void(TALStage& Sender, const std::string& ErrorText, std::uint32_t ErrorCode,
                       bool& Handled)>
        OnError;
    std::function<void(TALStage& Sender, const std::string& ErrorText, std::uint32_t ErrorCode)> OnWarning;
    std::function<void(TALStage& Sender)> OnGraphBuilt;
    std::function<void(TALStage& Sender)> OnDeviceLost;
    std::function<void(TALStage& Sender)> OnAborted;
    std::function<void(TALStage& Sender)> OnStarvation;

    // Calls OnError; throws GraphError unless it set Handled.
    void ReportError(TALStage& sender, const std::string& message, std::uint32_t code) const;
    void ReportWarning(TALStage& sender, const std::string& message, std::uint32_t code) const;

    // The chain name for Register, "" when Register is false.
    std::string RegistrationName(const void* stage) const;
};

} // namespace kelvaton
