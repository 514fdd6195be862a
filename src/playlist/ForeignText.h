#pragma once
// Text rules shared by the readers of other programs' playlist files.

#include <string>
#include <string_view>
#include <vector>

namespace kelvaton {

// The bytes without a leading UTF-8 byte-order mark; hadMark tells whether there was one.
std::string_view WithoutByteOrderMark(std::string_view bytes, bool& hadMark);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view bytes);

// The bytes as UTF-8: well-formed UTF-8 sequences as they are, every other byte read as Windows-1250
// (the code page of old players' lists and of the tags), so that the result is always UTF-8.
std::string Utf8OrCp1250(std::string_view bytes);

// The lines of a text whose lines end in CR LF, LF or a lone CR; a last line without an ending counts.
std::vector<std::string_view> TextLines(std::string_view text);

// Without leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view text);

} // namespace kelvaton
