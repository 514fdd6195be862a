/*
 * Picks a TagLib file class from the requested tag kind, and for two kinds from the path's
 * extension as well, then adds the name and text pairs and saves in place. The audio file must
 * already exist, since tags are added to it and no audio is made. A failed save ends in an
 * exception naming the path, so a test cannot go on with an untagged file.
 */
#pragma once
// Loudness fields written into real audio files the way ReplayGain taggers and Opus encoders write
// them: ID3v2 TXXX frames, APEv2 items, Vorbis comments, MP4 freeform atoms of iTunes' mean.

#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelvaton::test {

using GainFieldList = std::vector<std::pair<std::string, std::string>>; // name, text

enum class GainTagKind { Id3v2, Ape, Xiph, Mp4 };

// Names that repeat in fields behave differently by kind: ID3v2 gains a frame for each pair, while
// the other kinds replace the earlier value, so the last one wins.
inline void WriteGainFields(const std::filesystem::path& path, GainTagKind kind,
                            const GainFieldList& fields) {
    const auto fail = [&] { throw std::runtime_error("cannot tag " + path.string()); };
    switch (kind) {
    case GainTagKind::Id3v2: {
        TagLib::MPEG::File file(path.c_str());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        for (const auto& [name, text] : fields) {
            auto* frame =
                new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8); // owned by the tag
            frame->setDescription(TagLib::String(name, TagLib::String::UTF8));
            frame->setText(TagLib::String(text, TagLib::String::UTF8));
            tag->addFrame(frame);
        }
        // UTF-8 text frames need ID3v2.4, hence v4 here. StripNone leaves an APE or ID3v1 tag
        // already in the file, so calls of different kinds can be combined on one MP3.
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4))
            fail();
        return;
    }
    case GainTagKind::Ape: {
        // The match is case-sensitive: "a.wv" is opened as WavPack, and any other extension as
        // MPEG.
        if (path.extension() == ".wv") {
            TagLib::WavPack::File file(path.c_str());
            for (const auto& [name, text] : fields)
                file.APETag(true)->addValue(name, TagLib::String(text, TagLib::String::UTF8));
            if (!file.save())
                fail();
            return;
        }
        TagLib::MPEG::File file(path.c_str());
        for (const auto& [name, text] : fields)
            file.APETag(true)->addValue(name, TagLib::String(text, TagLib::String::UTF8));
        if (!file.save(TagLib::MPEG::File::APE, TagLib::File::StripNone))
            fail();
        return;
    }
    case GainTagKind::Xiph: {
        if (path.extension() == ".flac") {
            TagLib::FLAC::File file(path.c_str());
            for (const auto& [name, text] : fields)
                file.xiphComment(true)->addField(name, TagLib::String(text, TagLib::String::UTF8));
            if (!file.save())
                fail();
            return;
        }
        // FileRef chooses the concrete Ogg class, so Vorbis and Opus files share this path.
        TagLib::FileRef ref(path.c_str());
        auto* file = dynamic_cast<TagLib::Ogg::File*>(ref.file());
        auto* comment = file ? dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()) : nullptr;
        // The loop below relies on fail() throwing, as comment is null here.
        if (!comment)
            fail();
        for (const auto& [name, text] : fields)
            comment->addField(name, TagLib::String(text, TagLib::String::UTF8));
        if (!ref.save())
            fail();
        return;
    }
    case GainTagKind::Mp4: {
        TagLib::MP4::File file(path.c_str());
        // The key joins prefix and name: "GAIN" becomes "----:com.apple.iTunes:GAIN".
        for (const auto& [name, text] : fields)
            file.tag()->setItem("----:com.apple.iTunes:" + TagLib::String(name, TagLib::String::UTF8),
                                TagLib::StringList(TagLib::String(text, TagLib::String::UTF8)));
        if (!file.save())
            fail();
        return;
    }
    }
}

} // namespace kelvaton::test
