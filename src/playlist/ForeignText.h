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

// The lines of a text whose lines end in CR LF, LF or a lone CR; a last line without an ending counts.
std::vector<std::string_view> TextLines(std::string_view text);

// Without leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view text);

} // namespace kelvaton
