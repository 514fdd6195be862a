#include "tags/FullTags.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cctype>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaton {
namespace {

std::string Utf8(const TagLib::String& s) {
    return s.to8Bit(true);
}

// "3/12", " 7", "2019-05-01": the leading decimal number, 0 where there is none or it is absurd.
unsigned LeadingNumber(const TagLib::String& text) {
    const std::string s = Utf8(text);
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    unsigned value = 0;
    bool any = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
        any = true;
        if (value > 999'999)
            return 0;
    }
    return any ? value : 0;
}

unsigned NumberProperty(const TagLib::PropertyMap& properties, const char* key) {
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.isEmpty())
        return 0;
    return LeadingNumber(found->second.front());
}

std::string TextProperty(const TagLib::PropertyMap& properties, const char* key) {
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.isEmpty())
        return {};
    return Utf8(found->second.front());
}

// Tag::properties() knows only the fields every tag has; the kinds of tag know the rest (album
// artist, disc), each under its own name of the call.
TagLib::PropertyMap PropertiesOf(const TagLib::Tag& tag) {
    if (const auto* id3v2 = dynamic_cast<const TagLib::ID3v2::Tag*>(&tag))
        return id3v2->properties();
    if (const auto* xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(&tag))
        return xiph->properties();
    if (const auto* ape = dynamic_cast<const TagLib::APE::Tag*>(&tag))
        return ape->properties();
    if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Tag*>(&tag))
        return mp4->properties();
    return tag.properties();
}

// Not Tag::isEmpty: an ID3v2 tag counts any frame there, so one holding only a cover or a ReplayGain
// frame (as MP3 gain tools leave beside their APEv2 tag) would hide the other tag's texts.
bool HasText(const TagLib::Tag* tag) {
    return tag && (!tag->title().isEmpty() || !tag->artist().isEmpty() || !tag->album().isEmpty() ||
                   !tag->genre().isEmpty() || tag->year() != 0 || tag->track() != 0);
}

// The tag a file's texts come from. The ID3v1 tag is left out on purpose: the program's own ID3v1
// reader has already had its say, and its rules (a "Track 05" title gives way, the Central European
// code page) must not be undone by a second reading of the same 128 bytes.
TagLib::Tag* ChosenTag(TagLib::File& file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) {
        if (HasText(mpeg->ID3v2Tag()))
            return mpeg->ID3v2Tag();
        return HasText(mpeg->APETag()) ? mpeg->APETag() : nullptr;
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) {
        if (HasText(flac->xiphComment()))
            return flac->xiphComment();
        return HasText(flac->ID3v2Tag()) ? flac->ID3v2Tag() : nullptr;
    }
    if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(&file))
        return wavpack->APETag();
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(&file))
        return ape->APETag();
    if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(&file))
        return mpc->APETag();
    if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(&file))
        return tta->ID3v2Tag();
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file))
        return HasText(wav->ID3v2Tag()) ? static_cast<TagLib::Tag*>(wav->ID3v2Tag()) : wav->InfoTag();
    return file.tag();
}

// ---- Pictures ----

constexpr int FrontCoverType = 3; // the picture type ID3v2, FLAC and Vorbis comments share

std::optional<CoverPicture> FromId3v2(TagLib::ID3v2::Tag* tag) {
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
    const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (TagLib::ID3v2::Frame* frame : frames) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture || picture->picture().isEmpty())
            continue;
        if (!chosen || picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            const bool front = picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover;
            chosen = picture;
            if (front)
                break;
        }
    }
    if (!chosen)
        return std::nullopt;
    const TagLib::ByteVector data = chosen->picture();
    return CoverPicture{Utf8(chosen->mimeType()), {data.begin(), data.end()}};
}

std::optional<CoverPicture> FromPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (const TagLib::FLAC::Picture* picture : pictures) {
        if (!picture || picture->data().isEmpty())
            continue;
        if (!chosen || picture->type() == FrontCoverType) {
            chosen = picture;
            if (picture->type() == FrontCoverType)
                break;
        }
    }
    if (!chosen)
        return std::nullopt;
    const TagLib::ByteVector data = chosen->data();
    return CoverPicture{Utf8(chosen->mimeType()), {data.begin(), data.end()}};
}

std::optional<CoverPicture> FromMp4(TagLib::MP4::Tag* tag) {
    if (!tag || !tag->contains("covr"))
        return std::nullopt;
    for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList()) {
        const TagLib::ByteVector data = art.data();
        if (data.isEmpty())
            continue;
        const char* mime = art.format() == TagLib::MP4::CoverArt::PNG    ? "image/png"
                           : art.format() == TagLib::MP4::CoverArt::JPEG ? "image/jpeg"
                                                                         : "";
        return CoverPicture{mime, {data.begin(), data.end()}};
    }
    return std::nullopt;
}

// An APEv2 cover is a file name, a zero byte, then the picture.
std::optional<CoverPicture> FromApe(TagLib::APE::Tag* tag) {
    if (!tag)
        return std::nullopt;
    const auto& items = tag->itemListMap();
    const auto found = items.find("COVER ART (FRONT)");
    if (found == items.end())
        return std::nullopt;
    const TagLib::ByteVector value = found->second.binaryData();
    const int zero = value.find('\0');
    if (zero < 0 || static_cast<unsigned>(zero) + 1 >= value.size())
        return std::nullopt;
    return CoverPicture{"", {value.begin() + zero + 1, value.end()}};
}

std::optional<CoverPicture> Cover(TagLib::File& file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) {
        if (auto found = FromId3v2(mpeg->ID3v2Tag()))
            return found;
        return FromApe(mpeg->APETag());
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) {
        if (auto found = FromPictures(flac->pictureList()))
            return found;
        return flac->xiphComment() ? FromPictures(flac->xiphComment()->pictureList()) : std::nullopt;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file))
        return FromMp4(mp4->tag());
    if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(&file)) {
        auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(ogg->tag());
        return comment ? FromPictures(comment->pictureList()) : std::nullopt;
    }
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file))
        return FromId3v2(aiff->tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file))
        return FromId3v2(wav->ID3v2Tag());
    if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(&file))
        return FromApe(wavpack->APETag());
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(&file))
        return FromApe(ape->APETag());
    if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(&file))
        return FromApe(mpc->APETag());
    if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(&file))
        return FromId3v2(tta->ID3v2Tag());
    return std::nullopt;
}

// ---- ReplayGain ----

// The loudness fields of one tag, by upper-case name, the first value of each; a field that an
// earlier tag of the file had is kept.
using GainFields = std::map<std::string, std::string>;

void AddField(GainFields& fields, std::string name, const TagLib::String& value) {
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.starts_with("REPLAYGAIN_") || name.starts_with("R128_"))
        fields.emplace(std::move(name), Utf8(value));
}

void AddId3v2(GainFields& fields, TagLib::ID3v2::Tag* tag) {
    if (!tag)
        return;
    for (TagLib::ID3v2::Frame* frame : tag->frameListMap()["TXXX"]) {
        const auto* text = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        const TagLib::StringList list = text ? text->fieldList() : TagLib::StringList();
        if (list.size() >= 2) // the description, then the value
            AddField(fields, Utf8(text->description()), list[1]);
    }
}

void AddApe(GainFields& fields, TagLib::APE::Tag* tag) {
    if (!tag)
        return;
    for (const auto& [key, item] : tag->itemListMap())
        if (item.type() == TagLib::APE::Item::Text && !item.values().isEmpty())
            AddField(fields, Utf8(key), item.values().front());
}

void AddXiph(GainFields& fields, TagLib::Ogg::XiphComment* comment) {
    if (!comment)
        return;
    for (const auto& [key, values] : comment->fieldListMap())
        if (!values.isEmpty())
            AddField(fields, Utf8(key), values.front());
}

// Freeform atoms are named "----:MEAN:NAME"; the name is what other tags call the field.
void AddMp4(GainFields& fields, TagLib::MP4::Tag* tag) {
    if (!tag)
        return;
    for (const auto& [key, item] : tag->itemMap()) {
        const std::string name = Utf8(key);
        if (!name.starts_with("----:"))
            continue;
        const TagLib::StringList values = item.toStringList();
        if (!values.isEmpty())
            AddField(fields, name.substr(name.rfind(':') + 1), values.front());
    }
}

GainFields CollectGainFields(TagLib::File& file) {
    GainFields fields;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) {
        AddId3v2(fields, mpeg->ID3v2Tag());
        AddApe(fields, mpeg->APETag());
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) {
        AddXiph(fields, flac->xiphComment());
        AddId3v2(fields, flac->ID3v2Tag());
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file)) {
        AddMp4(fields, mp4->tag());
    } else if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(&file)) {
        AddXiph(fields, dynamic_cast<TagLib::Ogg::XiphComment*>(ogg->tag()));
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file)) {
        AddId3v2(fields, aiff->tag());
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
        AddId3v2(fields, wav->ID3v2Tag());
    } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(&file)) {
        AddApe(fields, wavpack->APETag());
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(&file)) {
        AddApe(fields, ape->APETag());
    } else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(&file)) {
        AddApe(fields, mpc->APETag());
    } else if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(&file)) {
        AddId3v2(fields, tta->ID3v2Tag());
    }
    return fields;
}

std::optional<double> Field(const GainFields& fields, const char* name,
                            std::optional<double> (*parse)(std::string_view)) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::nullopt : parse(found->second);
}

ReplayGainValues GainValues(const GainFields& fields) {
    ReplayGainValues values;
    values.TrackGain = Field(fields, "R128_TRACK_GAIN", ParseR128GainText);
    if (!values.TrackGain)
        values.TrackGain = Field(fields, "REPLAYGAIN_TRACK_GAIN", ParseGainText);
    values.AlbumGain = Field(fields, "R128_ALBUM_GAIN", ParseR128GainText);
    if (!values.AlbumGain)
        values.AlbumGain = Field(fields, "REPLAYGAIN_ALBUM_GAIN", ParseGainText);
    values.TrackPeak = Field(fields, "REPLAYGAIN_TRACK_PEAK", ParsePeakText);
    values.AlbumPeak = Field(fields, "REPLAYGAIN_ALBUM_PEAK", ParsePeakText);
    return values;
}

// TagLib opens a file by name with fopen, which waits for a writer on a named pipe (a "song.mp3"
// that is a FIFO would hang "Add dir" for good), and would read a device without end. So the path
// is opened here without waiting, anything but a regular file is refused, and TagLib reads that very
// file through the descriptor: a path swapped for a pipe after the look still reads the checked file.
// The stream answers with the path as its name, so TagLib picks the format by the extension as
// it does for a path.
class CheckedStream : public TagLib::FileStream {
public:
    CheckedStream(int fd, const std::string& path) : TagLib::FileStream(fd, true), Path(path) {}
    TagLib::FileName name() const override { return Path.c_str(); }

private:
    std::string Path;
};

// TagLib's reader of Windows Media (ASF) files trusts the counts in a file's header: a damaged file of
// a few kilobytes keeps it making objects for many seconds (found by fuzzing), which would freeze
// "Add dir". Such files are known by their header object's identifier, whatever their name, and
// their tags are not read: they get the row the program's own readers give them.
bool IsWindowsMedia(int fd) {
    static constexpr unsigned char AsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    unsigned char first[sizeof AsfHeader] = {};
    return ::pread(fd, first, sizeof first, 0) == static_cast<ssize_t>(sizeof first) &&
           std::memcmp(first, AsfHeader, sizeof first) == 0;
}

std::unique_ptr<CheckedStream> OpenRegular(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || IsWindowsMedia(fd)) {
        ::close(fd);
        return nullptr;
    }
    auto stream = std::make_unique<CheckedStream>(fd, path); // owns fd from here on
    if (!stream->isOpen())
        return nullptr;
    return stream;
}

// An open file of a kind TagLib knows, with its stream. Stream comes first: members go in reverse,
// so the stream outlives the file that reads it.
struct OpenedFile {
    std::unique_ptr<CheckedStream> Stream;
    std::unique_ptr<TagLib::FileRef> Ref;
    TagLib::File* get() const { return Ref ? Ref->file() : nullptr; }
};

OpenedFile Open(const std::string& path) {
    OpenedFile opened;
    opened.Stream = OpenRegular(path);
    if (!opened.Stream)
        return opened;
    opened.Ref = std::make_unique<TagLib::FileRef>(opened.Stream.get(), false);
    if (opened.Ref->isNull() || !opened.Ref->file()->isValid())
        opened.Ref.reset();
    return opened;
}

} // namespace

std::optional<FullTags> ReadFullTags(const std::string& path) noexcept {
    try {
        const OpenedFile file = Open(path);
        if (!file.get())
            return std::nullopt;
        FullTags tags;
        if (TagLib::Tag* tag = ChosenTag(*file.get())) {
            const TagLib::PropertyMap properties = PropertiesOf(*tag);
            tags.Title = Utf8(tag->title());
            tags.Artist = Utf8(tag->artist());
            tags.Album = Utf8(tag->album());
            tags.Genre = Utf8(tag->genre());
            tags.AlbumArtist = TextProperty(properties, "ALBUMARTIST");
            tags.Track = NumberProperty(properties, "TRACKNUMBER");
            tags.Disc = NumberProperty(properties, "DISCNUMBER");
            tags.Year = NumberProperty(properties, "DATE");
            if (tags.Year == 0)
                tags.Year = tag->year();
        }
        tags.HasCover = Cover(*file.get()).has_value();
        return tags;
    } catch (const std::exception&) {
        // TagLib reports damage by returning less, not by throwing; what could still escape is
        // std::bad_alloc on a hostile size, and a file whose tags cannot be read has none.
        return std::nullopt;
    }
}

ReplayGainValues ReadReplayGain(const std::string& path) noexcept {
    try {
        const OpenedFile file = Open(path);
        if (!file.get())
            return {};
        return GainValues(CollectGainFields(*file.get()));
    } catch (const std::exception&) {
        // As above: values that cannot be read are none, and the file plays unchanged.
        return {};
    }
}

std::optional<CoverPicture> ReadFrontCover(const std::string& path) noexcept {
    try {
        const OpenedFile file = Open(path);
        if (!file.get())
            return std::nullopt;
        return Cover(*file.get());
    } catch (const std::exception&) {
        // As above: a picture that cannot be read is no picture.
        return std::nullopt;
    }
}

} // namespace kelvaton
