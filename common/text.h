#pragma once

// Text and host-name helpers shared by both programs.
//
// Text is UTF-8 in std::string / std::string_view; code points are char32_t in
// std::u32string. Every function is a free function without state: re-entrant and safe
// to call from any thread at once. None throws for bad input (only memory exhaustion
// escapes): decoding repairs with U+FFFD, the optional results are empty on refusal.
//
// White space, wherever this header says so, is exactly HT, LF, VT, FF, CR (0x09-0x0D)
// and space (0x20).
//
// UTF-8 decoding (utf8ToCodePoints and everything that decodes through it):
// - a byte below 0x80 is one code point; a lead 0xC0-0xDF starts 2 bytes, 0xE0-0xEF 3,
//   0xF0-0xF7 4; any other byte at a sequence start is invalid;
// - a sequence cut short by the end of the text, with a bad lead or with a byte that is
//   not 0x80-0xBF after the lead gives one U+FFFD and consumes ONE byte (decoding goes on
//   at the next byte);
// - a complete sequence that is overlong, a surrogate (U+D800-U+DFFF) or above U+10FFFF
//   gives one U+FFFD and consumes its whole length.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// One byte of white space (the six bytes above).
bool isAsciiWhiteSpace(char byte);

// '0'-'9'.
bool isAsciiDigit(char byte);

// '0'-'9', 'a'-'f' or 'A'-'F'.
bool isAsciiHexDigit(char byte);

// White space removed at both ends; text made only of white space gives "".
// U+00A0 and other Unicode spaces are not white space here.
std::string trim(std::string_view text);

// trim() without the copy: the part of `text` between the white space at both ends.
std::string_view trimmedView(std::string_view text);

// Bytes 'A'-'Z' become 'a'-'z'; every other byte (UTF-8 included) stays.
std::string asciiLower(std::string_view text);

// Decodes, lower-cases every code point with toLowerCodePoint and encodes again.
// Invalid UTF-8 comes out as U+FFFD, so the result is always valid UTF-8.
std::string unicodeLower(std::string_view text);

// Decodes UTF-8 with the rules above; never fails.
std::u32string utf8ToCodePoints(std::string_view text);

// Lower case of one code point for the blocks the importer and host names meet:
// ASCII, Latin-1, Latin Extended-A, Greek capitals and Cyrillic (U+0400-U+04FF).
// Everything else is returned unchanged. In U+0460-U+04FF every even code point
// becomes the next odd one (except U+0482-U+0489), across the whole block.
char32_t toLowerCodePoint(char32_t codePoint);

// Standard UTF-8 encoding (1 byte below U+0080, 2 below U+0800, 3 up to U+FFFF, 4 above).
// A surrogate or a value above U+10FFFF has no UTF-8 form and is written as U+FFFD.
std::string codePointsToUtf8(std::u32string_view codePoints);

// Equal byte lengths and equal after asciiLower of both (ASCII case only).
bool iequals(std::string_view left, std::string_view right);

// The text is at least as long as the prefix and its head iequals the prefix.
bool istartsWith(std::string_view text, std::string_view prefix);

// Byte-exact substring search; an empty needle is always contained.
bool contains(std::string_view text, std::string_view needle);

// Cuts at every separator and keeps empty pieces: n separators give n+1 pieces, and
// the empty text gives one empty piece.
std::vector<std::string> split(std::string_view text, char separator);

// Decodes %XX escapes (hex digits of either case; '+' stays '+'). When every escape is
// good the result is repaired to valid UTF-8 (bad bytes become U+FFFD). A '%' without
// two hex digits after it makes the whole input come back unchanged and unrepaired.
std::string percentDecode(std::string_view text);

// Lenient base64 for text that should be UTF-8: white space anywhere is dropped, the
// URL-safe alphabet ('-', '_') is accepted beside the standard one, and the trailing
// '=' signs may be missing. No value for 3 bytes or fewer (after dropping white space),
// any byte outside the alphabet, '=' anywhere but a final run of at most 2, a length
// that leaves 1 when divided by 4, or decoded bytes that are not valid UTF-8 (NUL is
// valid). Bits of the last group beyond the last whole byte are ignored.
std::optional<std::string> base64DecodeText(std::string_view text);

// Decodes, drops every code point below U+0020 and U+007F-U+009F, encodes again.
std::string stripControlChars(std::string_view text);

// Decodes, keeps at most the first `count` code points, encodes again.
std::string truncateCodePoints(std::string_view text, std::size_t count);

// The ASCII form of a host name (IDNA-style, without the full IDNA mapping):
// - one trailing '.' is removed and put back at the end; an empty host gives no value;
// - each '.'-separated label that is pure ASCII is kept as it is, case included;
//   any other label is lower-cased with toLowerCodePoint and written as "xn--" plus its
//   Punycode (RFC 3492);
// - every resulting label must be 1-63 characters of ASCII letters, digits and '-',
//   not starting or ending with '-', and the joined host (without the trailing dot)
//   at most 253 characters; otherwise the whole host gives no value.
// Callers that compare hosts lower-case the value with asciiLower afterwards.
std::optional<std::string> hostToAscii(std::string_view host);

// Two lower-case hex digits per byte, high half first.
std::string hexEncode(const void* data, std::size_t size);

}  // namespace orvanta
