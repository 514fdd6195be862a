#pragma once
// Reader of the ID3v2 tag at the start of an audio file. Read only.
//
// A tag of any version is recognised (Present, Version, TagSize); frames are read only from
// version 2.3 tags, twelve kinds of them, each cut to its first 250 bytes and at the tag's end (a
// frame that claims more never hands over the audio after the tag). Frames are skipped by
// seeking, so a large embedded picture costs one seek. Texts are the frame's bytes: the encoding
// byte is not interpreted, so ISO-8859-1 text comes out readable and UTF-16 text keeps its
// byte-order mark and zero bytes.
//
// One object serves a whole batch of files: every LoadTag starts with Clear. Used by one thread at
// a time; LoadTag blocks for the file reads.

#include <cstdint>
#include <string>

#include "tags/ByteSource.h"

namespace kelvaton {

class TID3v2 {
public:
    TID3v2() { Clear(); }

    bool Present;             // the file begins with "ID3"
    std::uint8_t Version;     // major version, byte 3 of the header
    std::int32_t TagSize;     // whole tag with its header; 0 when larger than the file
    std::string Title;        // "TIT2"
    std::string Artist;       // "TPE1"
    std::string Album;        // "TALB"
    std::uint8_t TrackNumber; // "TRCK", low 8 bits of the number
    std::string Year;         // "TYER"
    std::string Genre;        // "TCON", after the last ")"
    std::string Comment;      // "COMM", without encoding, language and description
    std::string Composer;     // "TCOM"
    std::string Encoder;      // "TENC"
    std::string RightsNotice; // "TCOP"
    std::string Language;     // "TLAN"
    std::string Link;         // "WXXX", without encoding and description

    // Sets every field to its empty value (false, 0, empty texts).
    void Clear();

    // Clear, then read the tag. True when the first 10 bytes of the file could be read, tag or not;
    // false when the file cannot be opened or is shorter than 10 bytes.
    bool LoadTag(const std::string& fileName);

    // The same on a file given as a byte source (LoadTag's own work; also for fuzzing and tests).
    bool LoadTag(IByteSource& file);
};

// The conversion used for "TRCK": a signed 32-bit integer from text (leading blanks, optional sign,
// decimal digits, or hexadecimal after "$", "x", "X", "0x", "0X"; a NUL ends the text); 0 when the
// text is not a number.
std::int32_t TextToInt32(const std::string& text);

} // namespace kelvaton
