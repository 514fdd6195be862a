#pragma once
// Decoding chain for one local audio file, over GStreamer:
//
//     filesrc location=PATH ! decodebin ! audioconvert
//         ! capsfilter (interleaved integer PCM: U8, S16LE, S24LE, S32LE) ! appsink sync=true
//
// Only a file path is ever opened (never a URI), so no playlist text can make the player reach
// out to the network. audioconvert keeps the decoder's own sample width where it is one of the
// four; other widths (float, 20-bit, …) become the nearest of them.
//
// The appsink synchronises on the pipeline clock, so chunks arrive in real time (unless the owner
// asks for run-ahead delivery, below, when its consumer keeps time). While playing in
// real time (not credit-gated), a decoded buffer longer than 10 ms is handed on in pieces of at
// most 10 ms, each at its own time on the clock, so downstream receives sound as evenly as it is
// played rather than in bursts of a whole decoder chunk. Each chunk is handed on with its start
// and end time as positions in the file, in 100-ns units: written into the client's FrameRing
// (platform/FrameRing.h), or given to OnChunk when the client has no ring.
//
// An MP3 that notes its encoder delay and padding only in iTunes' "iTunSMPB" comment (a LAME tag
// is cut by GStreamer's own parser), or an M4A that notes them in its edit list or in iTunes' item
// of that name, has them cut here: only the recording's own frames are handed on, and every
// position, length and seek target counts from its first frame. GStreamer's demuxer cuts an edit
// list only to the AAC frame (a frame of priming is left, a last frame the list's end falls in is
// lost), so it is shown the M4A without one: the movie's lengths and its edit list are rewritten
// as the file source reads them (on the streaming threads; the rewrite is fixed before the chain
// is built). FLAC, Ogg Vorbis and Opus need nothing of this: their decoders hand on exactly the
// recording (Opus's pre-skip and the end its last page's granule position gives are honoured).
//
// Life cycle: Open() builds the chain and waits until it is prerolled, paused at the start of
// the file with its format known; Run() plays, Pause() holds it, Stop() halts it where it is
// (the position is kept; Seek(0) + Run() plays again). Destruction tears everything down and
// waits for the streaming threads to leave every callback.
//
// Threads:
//   * all methods: the caller's thread (the player calls them on the main thread); they may block
//     briefly while GStreamer changes state, Open() until the file is prerolled (at most ~10 s).
//     While Seek() runs, another thread may call Position(), PlayedPosition(), Duration(),
//     EndReached(), Seekable(), AddCredit() and Consumed(): they take the chain's own locks;
//   * OnChunk, OnFrames and the writes into the client's ring: GStreamer's streaming thread, never
//     two at once, with no lock of the chain held. They must not call back into the chain. They
//     may block for a while (that holds the decoder back), but Stop(), Seek() and the destructor
//     wait for a running one to return. Between the pieces of one buffer, and while a ring is
//     full or holds as much as the run-ahead limit, the streaming thread waits on DeliveryWake;
//     Pause() has the remaining pieces handed on at once (as far as the ring has room), and
//     Stop(), Seek() and the destructor drop them;
//   * OnEndOfStream, OnError, OnWarning: any thread (GStreamer's bus sync handler, usually a
//     streaming thread). They must only record or post; calling into the chain from them
//     deadlocks.
//
// Locks (all private): DeliveryMutex (guards the delivery gate, the credits, the playing mark and
// the hand-over in progress; taken by the streaming thread around each piece, and by Run/Pause/
// Stop/Seek/SetCreditGated/AddCredit/Consumed on the caller's thread) and StateMutex (guards the
// preroll/error record, the end-of-file mark and the last known positions; taken by the bus
// handler, the streaming thread and the caller's thread).
// As a seek's flush ends, the probe on the sink's pad takes StateMutex, then DeliveryMutex, one
// after the other (on the seeking thread, while the streaming thread is held by the seek).
// Order: DeliveryMutex before StateMutex. No callback of the client runs under either lock, so
// the client may hold its own locks when it calls the chain.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelvaton {

// The decoded stream as it leaves the chain: interleaved integer samples, little-endian,
// 8-bit unsigned, 16/24/32-bit signed (24-bit packed in three bytes).
struct DecodedFormat {
    std::uint32_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint32_t Bits = 0;        // container bits: 8, 16, 24 or 32
    std::uint32_t ValidBits = 0;   // bits that carry the sample (equal to Bits for the usual files)
    std::uint32_t ChannelMask = 0; // speakers, wave-format order; mono = 1 (front left)
    std::uint32_t BlockAlign() const { return Channels * (Bits / 8); }
};

class FrameRing;

class DecodeChain {
public:
    struct Callbacks {
        // Where the chunks go: into Ring when one is given (the chain is its producer; OnFrames
        // runs after each chunk written), else to OnChunk. Ring must outlive the chain.
        FrameRing* Ring = nullptr;
        // Streaming thread, after each chunk written into Ring.
        std::function<void()> OnFrames;
        // Streaming thread, without a ring. data/bytes are valid only during the call.
        // start/end: 100-ns units.
        std::function<void(const std::uint8_t* data, std::size_t bytes, std::int64_t start, std::int64_t end)>
            OnChunk;
        // The thread that calls Seek(), inside it, once no chunk of the old place can be handed on
        // any more: from its return every chunk is of the new place. The client drops here what
        // it still holds of the old place; a chunk in progress when the seek began has come in
        // before this call. It must not call the chain.
        std::function<void()> OnSeekBegins;
        // Any thread: the whole file has been played (after the last chunk).
        std::function<void()> OnEndOfStream;
        // Any thread: the running chain failed (decoder error, file gone, …); it stays where it is.
        std::function<void(const std::string& text, std::uint32_t code)> OnError;
        // Any thread: a warning of the media library; the chain goes on.
        std::function<void(const std::string& text, std::uint32_t code)> OnWarning;
    };

    // Builds the chain for the file at path and waits until it is paused at the beginning.
    // Throws ChainError with the player's texts:
    //   "Can't build DirectShow graph." when the pipeline or a core element cannot be made;
    //   "Can't open file : PATH ." when the file cannot be opened for reading (missing, a folder,
    //     no permission) or is no regular file (a named pipe, a device: never waited for), with
    //     GStreamer's code;
    //   "Can't connect audio sample grabber input pin." (code 0) when no decoder yields audio (empty
    //     file, unknown content, corrupt header, no audio stream) or preroll does not finish.
    // debugName: when not empty, the pipeline carries this name in GStreamer's debug output and its
    // graph is written as a .dot file once built (when GST_DEBUG_DUMP_DOT_DIR is set).
    static std::unique_ptr<DecodeChain> Open(const std::string& path, Callbacks callbacks,
                                             const std::string& debugName = {});

    ~DecodeChain();
    DecodeChain(const DecodeChain&) = delete;
    DecodeChain& operator=(const DecodeChain&) = delete;

    // The negotiated format; fixed for the life of the chain.
    const DecodedFormat& Format() const;

    // Starts or continues playing; false when GStreamer refuses.
    bool Run();
    // Holds the chain where it is; false when GStreamer refuses. Running ahead into a ring, the
    // ring alone holds it (the decoder fills it to the limit and waits; the pipeline, which keeps
    // no time then, goes on playing), so a pause never waits for the streaming thread.
    bool Pause();
    // Halts delivery (no OnChunk after it returns) and keeps the position; Run() goes on.
    void Stop();

    // Positions in 100-ns units. Position() is the play position (the end of the file once the end
    // has been reached, until the next seek); Duration() is the length, 0 while unknown.
    std::int64_t Position() const;
    std::int64_t Duration() const;
    // Where delivery has got to: the end of the last chunk handed on since the last seek (the
    // seek's target before the first), or Position()'s end-of-file value. Unlike Position() it
    // asks the pipeline nothing, so it is cheap enough to read after every chunk; it runs ahead of
    // Position() by at most one chunk.
    std::int64_t PlayedPosition() const;
    // Whether the whole file has been decoded and handed on (until the next seek).
    bool EndReached() const;
    bool Seekable() const;
    // Moves the play position, keeping the end; flushes what was decoded but not yet delivered.
    bool Seek(std::int64_t position);

    // Credit-gated delivery: while gated, each chunk waits for one credit before OnChunk runs, so
    // the decoder advances only as fast as the credits come. Up to 20 credits are kept; more are
    // dropped. Ungating releases any waiting chunk.
    void SetCreditGated(bool gated);
    void AddCredit();

    // Run-ahead delivery, for an owner that is told what its consumer has taken: chunks are handed
    // on as fast as the file decodes (not on the clock, not in pieces) while the backlog of the
    // client's ring (FrameRing::Backlog: unread plus held bytes) stays below limitBytes; then the
    // decoder waits until Consumed() finds it down to three quarters of the limit, so the decoder
    // works in bursts instead of waking for every chunk. Without a ring nothing holds it back.
    // 0 = real-time delivery (the default). Credit gating, when on, takes precedence.
    void SetRunAhead(std::size_t limitBytes);
    // Any thread (the ring's consumer): the ring's backlog fell or room was made in it; wakes a
    // decoder waiting for either.
    void Consumed();

private:
    struct Impl;
    explicit DecodeChain(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> P;
};

} // namespace kelvaton
