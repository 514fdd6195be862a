/*
 * Decides which bytes are UTF-8, converts the rest, and cuts text into lines and trimmed pieces.
 * IsUtf8 and Utf8OrCp1250 both step through the bytes by SequenceLength, so they agree on what is
 * well formed. The functions that return views copy nothing: the caller's bytes must outlive the
 * results.
 */
#include "playlist/ForeignText.h"

#include "playlist/RowBuilder.h"

namespace kelvaton {

std::string_view WithoutByteOrderMark(std::string_view bytes, bool& hadMark) {
    hadMark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    return hadMark ? bytes.substr(3) : bytes;
}

namespace {

// The length of the well-formed UTF-8 sequence at bytes[i], 0 when none begins there.
std::size_t SequenceLength(std::string_view bytes, std::size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80)
        return 1;
    // The sequence length and the range its second byte must fall in (that excludes overlong
    // forms, surrogates and code points past U+10FFFF).
    std::size_t length;
    // The range for most lead bytes; E0, ED, F0 and F4 narrow it. E0 80 80, an overlong form,
    // fails because 80 lies below A0.
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its later bytes are read.
    if (bytes.size() - i < length)
        return 0;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0, length; i < bytes.size(); i += length)
        if ((length = SequenceLength(bytes, i)) == 0)
            return false;
    return true;
}

std::string Utf8OrCp1250(std::string_view bytes) {
    if (IsUtf8(bytes))
        return std::string(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t stray = i; // the run of bytes that begin no UTF-8 sequence
        // In "caf", E9, " x" the byte E9 announces three bytes, but a blank follows, so E9 alone
        // is the stray run and is converted.
        while (stray < bytes.size() && SequenceLength(bytes, stray) == 0)
            ++stray;
        if (stray > i) {
            out += Cp1250ToUtf8(bytes.substr(i, stray - i));
            i = stray;
        } else {
            // Not 0 here, as the scan above stopped at once, so the loop moves on.
            const std::size_t length = SequenceLength(bytes, i);
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::vector<std::string_view> TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF counts as one ending: "a\r\n\nb" gives "a", an empty line and "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A text that ends with a line break gets no extra empty line.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    const std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

} // namespace kelvaton
