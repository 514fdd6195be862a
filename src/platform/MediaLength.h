#pragma once
// Length of an audio file in milliseconds: the stand-in for asking the media control interface.
//
// WAV (PCM or float) and MP3 files with a Xing/Info or VBRI header are measured from their headers
// alone, exactly: the WAV data size over the frame size, or the MP3 frame count times the samples
// per frame, less the encoder delay and padding of a LAME tag, so the length is that of the decoded
// audio, as GStreamer itself reports it. An MP3 without such a header has its frame headers walked
// (the bodies jumped over): at a constant bit rate its length is the audio bytes at that rate, again
// as GStreamer reports it; at a variable bit rate the frames counted times the samples per frame,
// what the decoder puts out (the discoverer would only estimate it from the first frames).
//
// The other formats GStreamer decodes are measured from their headers as exactly: FLAC from
// STREAMINFO (an ID3v2 tag before it is passed over); Ogg Vorbis, Opus and FLAC from the granule
// position of the stream's last page (Opus less its pre-skip); MP4/M4A from the sound track's
// sample table cut by its edit list, as the demuxer cuts it (iTunes' iTunSMPB note is ignored by
// the demuxer, so here too); WavPack from its first block header; AIFF and uncompressed AIFC from
// COMM and what SSND holds. Everything else goes to GStreamer's discoverer.
//
// Threads: any thread, and several at once; each call blocks for its file reads and, on the slow
// path, for the discoverer (at most its timeout). Never throws for a bad file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaton {

// The length in ms, or nullopt when the file cannot be opened or its length is unknown.
std::optional<std::uint64_t> MediaLengthMs(const std::string& path);

// Header reading only: nullopt when the headers do not give the length exactly (the file is then
// none of the kinds above, or is damaged). Safe on any bytes.
std::optional<std::uint64_t> HeaderLengthMs(const std::string& path);
std::optional<std::uint64_t> HeaderLengthMs(std::string_view fileBytes);

// Whether the file is an MP3 (a Layer III frame first, after any ID3v2 tag) whose first frame has
// no LAME tag: the encoder delay and padding that GStreamer's parser cuts by itself are not noted
// there. False for anything else, and for a file that cannot be read.
bool Mp3WithoutLameTag(const std::string& path);

// GStreamer's discoverer only (initialises GStreamer on first use); nullopt when it fails or
// reports no duration.
std::optional<std::uint64_t> DiscovererLengthMs(const std::string& path);

} // namespace kelvaton
