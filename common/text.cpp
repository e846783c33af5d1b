/*
 * Converts, checks and cleans text: UTF-8, ASCII tests, lower-casing, percent and base64 decoding,
 * host names and hex. decodeAt is the one UTF-8 decoder; validation and conversion to code points
 * both step through it, and appendUtf8 writes code points back. Malformed input becomes U+FFFD in
 * the conversions, while base64DecodeText refuses it. Several functions have a quick path over
 * bytes for valid or ASCII text and a slower one through code points, and both must give the same
 * result for the same text. The only shared data are constants, so calls do not affect one
 * another.
 */
#include "common/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orvanta {

namespace {

constexpr char32_t replacementChar = 0xFFFD;
constexpr char hexDigits[] = "0123456789abcdef";

// Written as plain ranges so that the result depends on no locale and a negative `char` is
// harmless, unlike with std::isalnum.
bool isAsciiLetterOrDigit(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9');
}

char asciiLowerByte(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : byte;
}

// The position of the first byte from `position` on that is not ASCII, or the size.
// Imported text is mostly ASCII, so eight bytes are tested at a time.
std::size_t skipAscii(std::string_view text, std::size_t position) {
    // One high bit per byte: the masked word is zero exactly when all eight bytes are ASCII,
    // whatever the byte order.
    constexpr std::uint64_t highBits = 0x8080808080808080;
    // `position` must not exceed the size, or the unsigned subtraction would wrap and the loop
    // would read past the end.
    for (std::uint64_t word = 0; text.size() - position >= sizeof word; position += sizeof word) {
        // memcpy because the position need not be aligned for a 64-bit read.
        std::memcpy(&word, text.data() + position, sizeof word);
        if ((word & highBits) != 0) {
            break;
        }
    }
    // Finds the exact byte within the word that stopped the loop above, or walks the last seven
    // bytes or fewer.
    while (position < text.size() && static_cast<unsigned char>(text[position]) < 0x80) {
        ++position;
    }
    return position;
}

// What each byte is to the lenient base64 decoder: a value of either alphabet, white
// space that is passed over, padding, or a byte that refuses the text.
constexpr std::uint8_t base64WhiteSpace = 64;
constexpr std::uint8_t base64Padding = 65;
constexpr std::uint8_t base64Refused = 66;

// Everything starts as refused, so a byte is accepted only if one of the later steps names it. The
// class marks lie above 63, which lets the decoder separate values from the rest with one
// comparison.
constexpr std::array<std::uint8_t, 256> base64Table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(base64Refused);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t value = 0; value < alphabet.size(); ++value) {
        table[static_cast<unsigned char>(alphabet[value])] = static_cast<std::uint8_t>(value);
    }
    // The URL-safe characters share the values of '+' and '/', so both alphabets are accepted,
    // even mixed in one text.
    table['-'] = 62;
    table['_'] = 63;
    for (const char space : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[static_cast<unsigned char>(space)] = base64WhiteSpace;
    }
    table['='] = base64Padding;
    return table;
}

int hexValue(char byte) {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

// `length` is at least 1 even for malformed input, so loops that advance by it come to an end.
// `valid` is needed besides `value` because a correctly encoded U+FFFD may stand in the text
// itself.
struct DecodedCodePoint {
    char32_t value;
    std::size_t length;  // bytes consumed
    bool valid;
};

// One step of the decoder: the code point starting at `position` (inside the text).
DecodedCodePoint decodeAt(std::string_view text, std::size_t position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 AF yields
    // 0x2F, below 0x80, and is refused.
    char32_t smallest = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        // A continuation byte without a lead, or a byte from F8 up, which starts no sequence.
        return {replacementChar, 1, false};
    }
    if (text.size() - position < length) {
        return {replacementChar, 1, false};
    }
    // A broken sequence uses up one byte, so the byte that broke it is looked at again on its own.
    // E2 82 41 gives U+FFFD, U+FFFD and 'A'.
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[position + index]);
        if ((next & 0xC0) != 0x80) {
            return {replacementChar, 1, false};
        }
        value = (value << 6) | (next & 0x3F);
    }
    // The bytes are well formed but the value is overlong, a surrogate or too large, so the whole
    // sequence is consumed. ED A0 80 gives one U+FFFD, not three.
    if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return {replacementChar, length, false};
    }
    return {value, length, true};
}

// Alternates between skipping ASCII runs and decoding one code point. Empty text is valid.
bool isValidUtf8(std::string_view text) {
    std::size_t position = skipAscii(text, 0);
    while (position < text.size()) {
        const DecodedCodePoint decoded = decodeAt(text, position);
        if (!decoded.valid) {
            return false;
        }
        position = skipAscii(text, position + decoded.length);
    }
    return true;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    // Surrogates and values above U+10FFFF have no UTF-8 form, so the output stays valid for any
    // argument.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = replacementChar;
    }
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint <= 0xFFFF) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6 bits.
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// RFC 3492 parameters.
constexpr std::uint32_t punyBase = 36;
constexpr std::uint32_t punyTmin = 1;
constexpr std::uint32_t punyTmax = 26;
constexpr std::uint32_t punySkew = 38;
constexpr std::uint32_t punyDamp = 700;
constexpr std::uint32_t punyInitialBias = 72;
constexpr std::uint32_t punyInitialN = 128;
constexpr std::uint32_t punyMaxInt = UINT32_MAX;

// Digits 0 to 25 are 'a' to 'z' and 26 to 35 are '0' to '9'.
char punyDigit(std::uint32_t digit) {
    return digit < 26 ? static_cast<char>('a' + digit) : static_cast<char>('0' + digit - 26);
}

// Computes the bias for the next number from the size of the last one, so that typical deltas take
// few digits. The first delta is damped much more strongly: 745 with six points gives 1 after the
// division, and then 36 * 1 / 39, a bias of 0.
std::uint32_t punyAdapt(std::uint32_t delta, std::uint32_t pointCount, bool firstTime) {
    delta = firstTime ? delta / punyDamp : delta / 2;
    delta += delta / pointCount;
    std::uint32_t k = 0;
    while (delta > ((punyBase - punyTmin) * punyTmax) / 2) {
        delta /= punyBase - punyTmin;
        k += punyBase;
    }
    return k + (punyBase - punyTmin + 1) * delta / (delta + punySkew);
}

// Punycode of one label; no value when the running delta would overflow.
std::optional<std::string> punycodeEncode(std::u32string_view input) {
    std::string output;
    for (const char32_t codePoint : input) {
        if (codePoint < 0x80) {
            output += static_cast<char>(codePoint);
        }
    }
    const auto basicCount = static_cast<std::uint32_t>(output.size());
    // The separator is written only after ASCII characters; a label without any starts directly
    // with the encoded digits.
    if (basicCount > 0) {
        output += '-';
    }
    std::uint32_t n = punyInitialN;
    std::uint32_t delta = 0;
    std::uint32_t bias = punyInitialBias;
    std::uint32_t handled = basicCount;
    while (handled < input.size()) {
        // Finds the smallest code point not yet written. Code points are inserted in ascending
        // order, not in the order of the text.
        std::uint32_t next = punyMaxInt;
        for (const char32_t codePoint : input) {
            if (codePoint >= n && codePoint < next) {
                next = codePoint;
            }
        }
        // Divides instead of multiplying, so the check itself cannot overflow.
        if (next - n > (punyMaxInt - delta) / (handled + 1)) {
            return std::nullopt;
        }
        // `delta` counts the insertion states a decoder passes over, `handled + 1` positions for
        // each code point value. In "bücher" five letters are handled and ü is 252, so this adds
        // (252 - 128) * 6 = 744.
        delta += (next - n) * (handled + 1);
        n = next;
        for (const char32_t codePoint : input) {
            // Every smaller code point is already in place, so passing it moves the insertion
            // position by one. In "bücher" the 'b' raises 744 to 745.
            if (codePoint < n) {
                if (delta == punyMaxInt) {
                    return std::nullopt;
                }
                ++delta;
            }
            if (codePoint == n) {
                // Writes `delta` as a number of variable length, lowest digit first; a digit below
                // its threshold `t` ends it. With bias 72, 745 gives the digits 10, 21 and 0, so
                // "bücher" becomes "bcher-kva".
                std::uint32_t q = delta;
                for (std::uint32_t k = punyBase;; k += punyBase) {
                    const std::uint32_t t = k <= bias              ? punyTmin
                                            : k >= bias + punyTmax ? punyTmax
                                                                   : k - bias;
                    if (q < t) {
                        break;
                    }
                    output += punyDigit(t + (q - t) % (punyBase - t));
                    q = (q - t) / (punyBase - t);
                }
                output += punyDigit(q);
                bias = punyAdapt(delta, handled + 1, handled == basicCount);
                delta = 0;
                ++handled;
            }
        }
        // Moves on to the next code point value, carrying over the positions passed since the last
        // insertion.
        ++delta;
        ++n;
    }
    return output;
}

constexpr std::size_t maxLabelLength = 63;
// Counted without a trailing dot, which hostToAscii takes off before measuring.
constexpr std::size_t maxHostLength = 253;
// Punycode writes at least one character per code point after "xn--": a longer
// non-ASCII label can never fit, and the encoder's cost grows with length times
// distinct code points, so such a label is refused before encoding.
constexpr std::size_t maxEncodableCodePoints = maxLabelLength - 4;

// Applied to labels as they were given and to encoded ones, so the length limit includes "xn--".
// An underscore is refused.
bool isValidAsciiLabel(std::string_view label) {
    if (label.empty() || label.size() > maxLabelLength || label.front() == '-' ||
        label.back() == '-') {
        return false;
    }
    for (const char byte : label) {
        if (!isAsciiLetterOrDigit(byte) && byte != '-') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isAsciiWhiteSpace(char byte) {
    // The range from tab to carriage return takes in line feed, vertical tab and form feed, the
    // same set that base64Table passes over.
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

bool isAsciiDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

bool isAsciiHexDigit(char byte) {
    return hexValue(byte) >= 0;
}

std::string trim(std::string_view text) {
    return std::string(trimmedView(text));
}

// The result points into the caller's text and must not outlive it; trim returns a copy instead.
// Text of white space alone gives an empty view.
std::string_view trimmedView(std::string_view text) {
    while (!text.empty() && isAsciiWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isAsciiWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& byte : out) {
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<char>(byte + ('a' - 'A'));
        }
    }
    return out;
}

std::string unicodeLower(std::string_view text) {
    // ASCII, most names, lower-cases alike either way and needs no decoding.
    if (skipAscii(text, 0) == text.size()) {
        return asciiLower(text);
    }
    // On this path malformed bytes come back as U+FFFD, since the text is decoded and encoded
    // again.
    std::u32string codePoints = utf8ToCodePoints(text);
    for (char32_t& codePoint : codePoints) {
        codePoint = toLowerCodePoint(codePoint);
    }
    return codePointsToUtf8(codePoints);
}

std::u32string utf8ToCodePoints(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound.
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        const DecodedCodePoint decoded = decodeAt(text, position);
        out += decoded.value;
        position += decoded.length;
    }
    return out;
}

// Maps one code point to one code point, so the count stays the same. It covers Latin-1, Latin
// Extended-A, Greek and Cyrillic ranges and returns anything else unchanged.
char32_t toLowerCodePoint(char32_t c) {
    if (c >= 0x41 && c <= 0x5A) {
        return c + 0x20;
    }
    // 0xD7 is the multiplication sign, which sits among the capital letters.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return c + 0x20;
    }
    if (c >= 0x100 && c <= 0x17F) {
        // These have no lower-case partner next to them. Without the exception the parity rule
        // below would turn 0x138 into 0x139, a different letter.
        if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) {
            return c;
        }
        // The lower-case form of this letter lies back in Latin-1, not at the next code point.
        if (c == 0x178) {
            return 0xFF;
        }
        // Capitals are even in most of this block, as in 0x100 and 0x101, but odd in these two
        // stretches, as in 0x139 and 0x13A.
        const bool reversed = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool capital = reversed ? (c % 2 == 1) : (c % 2 == 0);
        return capital ? c + 1 : c;
    }
    // 0x3A2 is an unassigned gap between the Greek capitals.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    if (c >= 0x410 && c <= 0x42F) {
        return c + 0x20;
    }
    if (c >= 0x460 && c <= 0x4FF && !(c >= 0x482 && c <= 0x489)) {
        return c % 2 == 0 ? c + 1 : c;
    }
    return c;
}

std::string codePointsToUtf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (const char32_t codePoint : codePoints) {
        appendUtf8(out, codePoint);
    }
    return out;
}

// Folds ASCII letters alone; bytes of other characters must match exactly, so "É" and "é" differ.
bool iequals(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (asciiLowerByte(left[i]) != asciiLowerByte(right[i])) {
            return false;
        }
    }
    return true;
}

bool istartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// An empty needle is found in any text.
bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

// Gives one piece more than there are separators and keeps empty ones: "a,,b" gives "a", "" and
// "b", and empty text gives one empty piece.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t position = text.find(separator); position != std::string_view::npos;
         position = text.find(separator, start)) {
        pieces.emplace_back(text.substr(start, position - start));
        start = position + 1;
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// Decodes all escapes or none: one bad escape returns the whole input untouched, so "%41%zz" stays
// as it is. A '+' is not turned into a space.
std::string percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    std::size_t runStart = 0;
    for (std::size_t escape = text.find('%'); escape != std::string_view::npos;
         escape = text.find('%', runStart)) {
        // An escape needs two characters after the '%', and this check keeps the two reads below
        // inside the text.
        if (text.size() - escape < 3) {
            return std::string(text);
        }
        const int high = hexValue(text[escape + 1]);
        const int low = hexValue(text[escape + 2]);
        if (high < 0 || low < 0) {
            return std::string(text);
        }
        // Copies the plain run before the escape in one piece. For "a%20b" that is "a", then the
        // space is added and the next run starts at 4.
        decoded.append(text, runStart, escape - runStart);
        decoded += static_cast<char>(high * 16 + low);
        runStart = escape + 3;
    }
    decoded.append(text, runStart);
    // Valid UTF-8 comes back from the round trip through code points as it went in.
    if (isValidUtf8(decoded)) {
        return decoded;
    }
    return codePointsToUtf8(utf8ToCodePoints(decoded));
}

std::optional<std::string> base64DecodeText(std::string_view text) {
    // Bodies reach 8 MiB: one pass checks, drops white space and decodes into a buffer
    // sized once. (mbedTLS's decoder is constant-time and over twenty times slower, which
    // counts for an 8 MiB subscription body and buys nothing for public data.)
    static constexpr std::array<std::uint8_t, 256> table = base64Table();
    // Room for three bytes per four characters plus the tail. White space and padding make the
    // result shorter, and the final resize cuts it.
    std::string decoded(text.size() / 4 * 3 + 3, '\0');
    std::size_t decodedLength = 0;
    std::size_t dataLength = 0;
    std::size_t padding = 0;
    // Collects the bits of the values in an unfinished group. `dataLength` counts values, not
    // characters, so white space does not disturb the grouping.
    std::uint32_t group = 0;
    const auto valueAt = [&](std::size_t position) {
        return table[static_cast<unsigned char>(text[position])];
    };
    for (std::size_t position = 0; position < text.size(); ++position) {
        // Whole groups of four values, the bulk of a body, are decoded a group at a time;
        // any other byte is taken alone.
        if (dataLength % 4 == 0 && padding == 0) {
            const std::size_t groupsStart = position;
            for (; text.size() - position >= 4; position += 4) {
                const std::uint32_t first = valueAt(position);
                const std::uint32_t second = valueAt(position + 1);
                const std::uint32_t third = valueAt(position + 2);
                const std::uint32_t fourth = valueAt(position + 3);
                // The class marks 64 to 66 all have bit 6 set and values do not, so one comparison
                // detects a special byte among the four.
                if ((first | second | third | fourth) >= 64) {
                    break;
                }
                const std::uint32_t whole = first << 18 | second << 12 | third << 6 | fourth;
                decoded[decodedLength++] = static_cast<char>(whole >> 16);
                decoded[decodedLength++] = static_cast<char>(whole >> 8);
                decoded[decodedLength++] = static_cast<char>(whole);
            }
            dataLength += position - groupsStart;
            // Without this exit the read below would go past the end of the text.
            if (position == text.size()) {
                break;
            }
        }
        const std::uint8_t value = valueAt(position);
        if (value < 64) {
            // Data after padding is refused, so two padded texts joined together do not decode.
            if (padding > 0) {
                return std::nullopt;
            }
            group = group << 6 | value;
            if (++dataLength % 4 == 0) {
                decoded[decodedLength++] = static_cast<char>(group >> 16);
                decoded[decodedLength++] = static_cast<char>(group >> 8);
                decoded[decodedLength++] = static_cast<char>(group);
                group = 0;
            }
        } else if (value == base64Padding) {
            ++padding;
        } else if (value == base64Refused) {
            return std::nullopt;
        }
    }
    // At least four characters of data and padding are required, and a single leftover value has
    // just 6 bits, too few for a byte. Padding may be left out: "QUJDRA" decodes to "ABCD".
    if (dataLength + padding <= 3 || padding > 2 || dataLength % 4 == 1) {
        return std::nullopt;
    }
    // The last group's bits beyond its last whole byte are dropped.
    if (dataLength % 4 == 2) {
        // Two values hold 12 bits, so the lowest 4 go; three hold 18 bits, so the lowest 2 go.
        decoded[decodedLength++] = static_cast<char>(group >> 4);
    } else if (dataLength % 4 == 3) {
        decoded[decodedLength++] = static_cast<char>(group >> 10);
        decoded[decodedLength++] = static_cast<char>(group >> 2);
    }
    decoded.resize(decodedLength);
    // Data that decodes correctly but is not text gives no value either.
    if (!isValidUtf8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

std::string stripControlChars(std::string_view text) {
    // In valid UTF-8 the control characters are the bytes below 0x20, 0x7F and the pairs
    // C2 80-C2 9F, so the bytes are filtered without decoding and the runs between them
    // copied whole.
    if (isValidUtf8(text)) {
        std::string kept;
        kept.reserve(text.size());
        std::size_t runStart = 0;
        for (std::size_t position = 0; position < text.size(); ++position) {
            const auto byte = static_cast<unsigned char>(text[position]);
            // Reading the next byte stays in range because valid UTF-8 has a continuation byte
            // after C2. That byte is at least 0x80, so the upper limit is enough.
            const bool controlPair =
                byte == 0xC2 && static_cast<unsigned char>(text[position + 1]) <= 0x9F;
            if (controlPair || byte < 0x20 || byte == 0x7F) {
                kept.append(text, runStart, position - runStart);
                // Steps over the second byte of a pair, so that the next run starts behind both.
                // Tabs and line breaks are dropped like other control characters.
                position += controlPair ? 1 : 0;
                runStart = position + 1;
            }
        }
        kept.append(text, runStart);
        return kept;
    }
    std::u32string kept;
    // Malformed bytes are kept here as U+FFFD, which is no control character.
    for (const char32_t codePoint : utf8ToCodePoints(text)) {
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) {
            continue;
        }
        kept += codePoint;
    }
    return codePointsToUtf8(kept);
}

std::string truncateCodePoints(std::string_view text, std::size_t count) {
    // Valid UTF-8 is cut before the lead byte of the first code point past `count`.
    if (isValidUtf8(text)) {
        std::size_t position = 0;
        for (std::size_t kept = 0; position < text.size(); ++position) {
            // Continuation bytes are not counted, so the cut cannot fall inside a character. For
            // C3 A9 31 and a count of 1, it falls at the third byte and two bytes remain.
            if ((static_cast<unsigned char>(text[position]) & 0xC0) != 0x80) {
                if (kept == count) {
                    break;
                }
                ++kept;
            }
        }
        return std::string(text.substr(0, position));
    }
    std::u32string codePoints = utf8ToCodePoints(text);
    if (codePoints.size() > count) {
        codePoints.resize(count);
    }
    return codePointsToUtf8(codePoints);
}

// Checks a host label by label and encodes those that are not ASCII. Encoded labels are
// lower-cased first, while ASCII labels keep their case. One bad label refuses the whole host.
std::optional<std::string> hostToAscii(std::string_view host) {
    if (host.empty()) {
        return std::nullopt;
    }
    // One dot at the end is set aside, because it would otherwise look like an empty last label. A
    // host of just "." has nothing left and is refused.
    const bool trailingDot = host.back() == '.';
    if (trailingDot) {
        host.remove_suffix(1);
    }
    if (host.empty()) {
        return std::nullopt;
    }

    // Hosts are mostly ASCII: such labels are checked where they stand, and only the
    // others are decoded.
    std::string joined;
    // The cap keeps an overlong host from reserving memory for a result that would be refused
    // anyway.
    joined.reserve(std::min(host.size(), maxHostLength) + 1);
    for (std::string_view rest = host;;) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        std::string encodedLabel;
        if (skipAscii(label, 0) < label.size()) {
            std::u32string codePoints = utf8ToCodePoints(label);
            if (codePoints.size() > maxEncodableCodePoints) {
                return std::nullopt;
            }
            for (char32_t& codePoint : codePoints) {
                codePoint = toLowerCodePoint(codePoint);
            }
            std::optional<std::string> encoded = punycodeEncode(codePoints);
            if (!encoded) {
                return std::nullopt;
            }
            encodedLabel = "xn--" + *encoded;
        }
        // An empty `encodedLabel` marks an ASCII label, since an encoded one starts with "xn--".
        // The view refers to the host or to `encodedLabel`, which lives until the end of this
        // pass.
        const std::string_view asciiLabel = encodedLabel.empty() ? label : encodedLabel;
        // Also catches empty labels, as in "a..b". Accepted labels are therefore not empty, and
        // `joined` is empty only before the first one.
        if (!isValidAsciiLabel(asciiLabel)) {
            return std::nullopt;
        }
        if (!joined.empty()) {
            joined += '.';
        }
        joined += asciiLabel;
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    if (joined.size() > maxHostLength) {
        return std::nullopt;
    }
    if (trailingDot) {
        joined += '.';
    }
    return joined;
}

// Writes two lower-case digits per byte, high half first: the bytes 0F A0 give "0fa0". Zero bytes
// are encoded like others, and size 0 gives an empty string.
std::string hexEncode(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out(size * 2, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        out[2 * index] = hexDigits[bytes[index] >> 4];
        out[2 * index + 1] = hexDigits[bytes[index] & 0x0F];
    }
    return out;
}

}  // namespace orvanta
