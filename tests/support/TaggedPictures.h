#pragma once
// Embedded pictures and the tags TaggedFiles.h does not write, as taggers write them: ID3v2 APIC
// frames (MP3, AIFF, the ID3v2 chunk of a WAV), FLAC picture blocks, Vorbis comments'
// METADATA_BLOCK_PICTURE (Ogg Vorbis, Opus), MP4 "covr" atoms, APEv2 "Cover Art (Front)" items,
// Windows Media "WM/Picture" attributes.

#include "TaggedFiles.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/oggfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <memory>
#include <vector>

namespace kelvaton::test {

// The picture types ID3v2, FLAC and Vorbis comments share.
constexpr int BackCoverType = 4;
constexpr int FrontCoverType = 3;

struct Picture {
    int Type;
    std::string Mime;
    std::string Bytes; // a test's picture need not be a real image
};

inline TagLib::ByteVector BytesOf(const std::string& s) {
    return TagLib::ByteVector(s.data(), static_cast<unsigned>(s.size()));
}

inline void AddApic(TagLib::ID3v2::Tag* tag, const Picture& picture) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame; // the tag owns its frames
    frame->setMimeType(picture.Mime);
    frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture.Type));
    frame->setPicture(BytesOf(picture.Bytes));
    tag->addFrame(frame);
}

inline std::unique_ptr<TagLib::FLAC::Picture> FlacPicture(const Picture& picture) {
    auto made = std::make_unique<TagLib::FLAC::Picture>();
    made->setType(static_cast<TagLib::FLAC::Picture::Type>(picture.Type));
    made->setMimeType(picture.Mime);
    made->setData(BytesOf(picture.Bytes));
    return made;
}

inline void Save(TagLib::File& file, const std::filesystem::path& path) {
    if (!file.save())
        throw std::runtime_error("TagLib cannot save " + path.string());
}

// Adds the pictures, in this order, to the file's own kind of tag (the extension says which). APEv2
// and MP4 keep no picture types: an APEv2 tag takes the first as its front cover, MP4 all as "covr".
inline void WritePictures(const std::filesystem::path& path, const std::vector<Picture>& pictures) {
    std::string extension = path.extension().string().substr(1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto xiph = [&](TagLib::Ogg::XiphComment* comment, TagLib::File& file) {
        for (const Picture& p : pictures)
            comment->addPicture(FlacPicture(p).release()); // the comment owns its pictures
        Save(file, path);
    };
    if (extension == "mp3") {
        TagLib::MPEG::File file(path.c_str());
        for (const Picture& p : pictures)
            AddApic(file.ID3v2Tag(true), p);
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3))
            throw std::runtime_error("TagLib cannot save " + path.string());
    } else if (extension == "flac") {
        TagLib::FLAC::File file(path.c_str());
        for (const Picture& p : pictures)
            file.addPicture(FlacPicture(p).release()); // the file owns its pictures
        Save(file, path);
    } else if (extension == "ogg") {
        TagLib::Ogg::Vorbis::File file(path.c_str());
        xiph(file.tag(), file);
    } else if (extension == "opus") {
        TagLib::Ogg::Opus::File file(path.c_str());
        xiph(file.tag(), file);
    } else if (extension == "m4a") {
        TagLib::MP4::File file(path.c_str());
        TagLib::MP4::CoverArtList list;
        for (const Picture& p : pictures)
            list.append(TagLib::MP4::CoverArt(p.Mime == "image/png" ? TagLib::MP4::CoverArt::PNG
                                                                    : TagLib::MP4::CoverArt::JPEG,
                                              BytesOf(p.Bytes)));
        file.tag()->setItem("covr", list);
        Save(file, path);
    } else if (extension == "wma") {
        TagLib::ASF::File file(path.c_str());
        for (const Picture& p : pictures) {
            TagLib::ASF::Picture picture;
            picture.setType(static_cast<TagLib::ASF::Picture::Type>(p.Type));
            picture.setMimeType(p.Mime);
            picture.setPicture(BytesOf(p.Bytes));
            file.tag()->addAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
        }
        Save(file, path);
    } else if (extension == "wv") {
        TagLib::WavPack::File file(path.c_str());
        file.APETag(true)->setData("Cover Art (Front)",
                                   BytesOf("cover.jpg" + std::string(1, '\0') + pictures.front().Bytes));
        Save(file, path);
    } else if (extension == "aiff") {
        TagLib::RIFF::AIFF::File file(path.c_str());
        for (const Picture& p : pictures)
            AddApic(file.tag(), p);
        Save(file, path);
    } else if (extension == "wav") {
        TagLib::RIFF::WAV::File file(path.c_str());
        for (const Picture& p : pictures)
            AddApic(file.ID3v2Tag(), p);
        Save(file, path);
    } else {
        throw std::invalid_argument("no pictures for ." + extension);
    }
}

// An MP3's APEv2 tag alone, as some encoders write one, with a front cover when one is given.
inline void WriteMp3ApeTags(const std::filesystem::path& path, const TagTexts& texts,
                            const std::string& cover = "") {
    TagLib::MPEG::File file(path.c_str());
    file.strip(TagLib::MPEG::File::AllTags);
    TagLib::APE::Tag* tag = file.APETag(true);
    tag->setProperties(PropertiesOf(texts));
    if (!cover.empty())
        tag->setData("Cover Art (Front)", BytesOf("front.jpg" + std::string(1, '\0') + cover));
    if (!file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers))
        throw std::runtime_error("TagLib cannot save " + path.string());
}

// A WAV's ID3v2 chunk ("id3 "), as taggers write one.
inline void WriteWavId3v2(const std::filesystem::path& path, const TagTexts& texts) {
    TagLib::RIFF::WAV::File file(path.c_str());
    file.ID3v2Tag()->setProperties(PropertiesOf(texts));
    if (!file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers))
        throw std::runtime_error("TagLib cannot save " + path.string());
}

} // namespace kelvaton::test
