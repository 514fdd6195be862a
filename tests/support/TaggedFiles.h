#pragma once
// Audio files of every format the player decodes, made for a test: a tone written as WAV, encoded by
// GStreamer's own encoders (gst-launch-1.0), then tagged with TagLib the way today's taggers and
// encoders write tags (ID3v2.4 in UTF-8, ID3v2.3 in UTF-16 or Latin-1, ID3v1, Vorbis comments, MP4
// atoms, APEv2).

#include "GstLaunch.h"
#include "WavWriter.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace kelvaton::test {

// The encoders of GStreamer, by the file extension they make (lower case).
inline std::string EncoderOf(const std::string& extension) {
    static const std::map<std::string, std::string> encoders = {
        {"mp3", "lamemp3enc target=bitrate bitrate=128 cbr=true ! id3v2mux"},
        {"flac", "flacenc"},
        {"ogg", "vorbisenc ! oggmux"},
        {"opus", "audioresample ! opusenc ! oggmux"},
        {"m4a", "avenc_aac ! mp4mux"},
        {"wv", "wavpackenc"},
        {"aiff", "aiffmux"},
        {"wma", "avenc_wmav2 ! asfmux"},
    };
    const auto found = encoders.find(extension);
    if (found == encoders.end())
        throw std::invalid_argument("no encoder for ." + extension);
    return found->second;
}

// A stereo 16-bit tone of `seconds` at `rate`, encoded into `path` by the format its extension names
// (any letter case). MP3s are made by lame (with its Info header), as most MP3s are.
inline void MakeAudioFile(const std::filesystem::path& path, double seconds = 0.5, double frequency = 440,
                          unsigned rate = 44100) {
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path wav = path.string() + ".source.wav";
    WriteWav(wav, rate, 2, 16, static_cast<std::size_t>(seconds * rate), Sine(frequency, 0.5, rate));
    std::string extension = path.extension().string().substr(1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string command;
    if (extension == "wav") {
        std::filesystem::rename(wav, path);
        return;
    }
    if (extension == "mp3")
        command = "lame --quiet -b 128 '" + wav.string() + "' '" + path.string() + "'";
    else
        command = "gst-launch-1.0 -q filesrc location='" + wav.string() + "' ! wavparse ! audioconvert ! " +
                  EncoderOf(extension) + " ! filesink location='" + path.string() + "' >/dev/null 2>&1";
    const int result = extension == "mp3" ? std::system(command.c_str()) : RunGstLaunch(command);
    std::filesystem::remove(wav);
    if (result != 0 || !std::filesystem::exists(path))
        throw std::runtime_error("could not make " + path.string());
}

// Title, artist, album and the rest, as a tagger writes them.
struct TagTexts {
    TagTexts(std::string title, std::string artist, std::string album, std::string track = "",
             std::string albumArtist = "", std::string disc = "", std::string year = "",
             std::string genre = "")
        : Title(std::move(title)), Artist(std::move(artist)), Album(std::move(album)),
          AlbumArtist(std::move(albumArtist)), Genre(std::move(genre)), Track(std::move(track)),
          Disc(std::move(disc)), Year(std::move(year)) {}
    std::string Title, Artist, Album, AlbumArtist, Genre;
    std::string Track, Disc, Year; // "3/12", "1", "2019"
};

inline TagLib::String Utf8Text(const std::string& s) {
    return TagLib::String(s, TagLib::String::UTF8);
}

inline TagLib::PropertyMap PropertiesOf(const TagTexts& t) {
    TagLib::PropertyMap p;
    const auto put = [&p](const char* key, const std::string& value) {
        if (!value.empty())
            p.replace(key, TagLib::StringList(Utf8Text(value)));
    };
    put("TITLE", t.Title);
    put("ARTIST", t.Artist);
    put("ALBUM", t.Album);
    put("ALBUMARTIST", t.AlbumArtist);
    put("GENRE", t.Genre);
    put("TRACKNUMBER", t.Track);
    put("DISCNUMBER", t.Disc);
    put("DATE", t.Year);
    return p;
}

// The format's own tags (Vorbis comments, MP4 atoms, APEv2, an AIFF's ID3v2 chunk, an MP3's ID3v2.4).
inline void WriteTags(const std::filesystem::path& path, const TagTexts& texts) {
    TagLib::FileRef ref(path.c_str());
    if (ref.isNull())
        throw std::runtime_error("TagLib cannot open " + path.string());
    ref.file()->setProperties(PropertiesOf(texts));
    if (!ref.save())
        throw std::runtime_error("TagLib cannot save " + path.string());
}

// How an MP3's ID3v2 tag is written.
enum class Id3v2Kind { V23Latin1, V23Utf16, V24Utf8 };

inline void WriteMp3Tags(const std::filesystem::path& path, const TagTexts& texts, Id3v2Kind kind) {
    TagLib::ID3v2::FrameFactory* factory = TagLib::ID3v2::FrameFactory::instance();
    const TagLib::String::Type encoding = kind == Id3v2Kind::V23Latin1  ? TagLib::String::Latin1
                                          : kind == Id3v2Kind::V23Utf16 ? TagLib::String::UTF16
                                                                        : TagLib::String::UTF8;
    factory->setDefaultTextEncoding(encoding);
    {
        TagLib::MPEG::File file(path.c_str());
        file.strip(TagLib::MPEG::File::AllTags);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setProperties(PropertiesOf(texts));
        // Frames made from the properties take the default encoding; Latin-1 is kept only where
        // every character has one, which a test's Latin texts do.
        for (TagLib::ID3v2::Frame* frame : tag->frameList())
            if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
                text->setTextEncoding(encoding);
        const bool saved = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                                     kind == Id3v2Kind::V24Utf8 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
        factory->setDefaultTextEncoding(TagLib::String::Latin1);
        if (!saved)
            throw std::runtime_error("TagLib cannot save " + path.string());
    }
}

// An ID3v1 tag alone (Latin-1 texts of at most 30 characters).
inline void WriteId3v1(const std::filesystem::path& path, const TagTexts& texts) {
    TagLib::MPEG::File file(path.c_str());
    file.strip(TagLib::MPEG::File::AllTags);
    TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
    tag->setTitle(Utf8Text(texts.Title));
    tag->setArtist(Utf8Text(texts.Artist));
    tag->setAlbum(Utf8Text(texts.Album));
    if (!file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers))
        throw std::runtime_error("TagLib cannot save " + path.string());
}

// An MP3's embedded front cover (the bytes are the picture; a test's need not be a real image).
inline void WriteMp3Cover(const std::filesystem::path& path, const std::string& mime,
                          const std::string& bytes) {
    TagLib::MPEG::File file(path.c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame; // the tag owns its frames
    frame->setMimeType(mime);
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
    tag->addFrame(frame);
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3))
        throw std::runtime_error("TagLib cannot save " + path.string());
}

} // namespace kelvaton::test
