// Recognition, the decoders' entry point and the capped line list.
#include "formats/zx/decoding.h"

#include <algorithm>
#include <cstring>

namespace zx {
namespace detail {

// Finds out which format an image has, runs that format's decoder and collects the result under
// fixed caps. Recognise returns the first format whose test matches; DecodeAll then has decodeInto
// build a Sink over its two result lists and pass it to one decoder. Stop and warn messages go
// through Sink::add like ordinary lines, so they count towards the same caps, and after a cap is
// hit add refuses everything. Derived bytes have a total of their own. The text helpers at the end
// settle which words of a line may be read as a credit.
std::optional<std::size_t> Sink::add(std::uint64_t offset, std::string_view kind, std::string text, bool credit,
                                     std::optional<std::string> creditText)
{
    if (full_)
        return std::nullopt;
    // Holds the text's whole original length once it is cut, not the number of bytes lost; 0 means
    // it was not cut.
    std::size_t longBy = 0;
    if (text.size() > MaxLineBytes) {
        // Cut at a character's start: the text stays valid UTF-8.
        std::size_t cut = MaxLineBytes;
        // Bytes of the form 10xxxxxx continue a character. If a 3-byte character starts one byte
        // before the limit, text[cut] is such a byte, and one step back reaches the character's
        // first byte, so it is dropped whole.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        longBy = text.size();
        text.resize(cut);
    }
    // The last slot is kept for the closing line. Were MaxLines 5, the first four calls would list
    // their text and the fifth would write "stopped" in place of its own.
    if (out_.size() + 1 >= MaxLines || textBytes_ + text.size() > MaxTextBytes) {
        full_ = true;
        out_.push_back({offset, "stopped",
                        "Stopped at offset " + std::to_string(offset) + ": too many lines to list", false, std::nullopt,
                        std::nullopt});
        return std::nullopt;
    }
    textBytes_ += text.size();
    const std::size_t listed = text.size();
    // Taken before the push and the warning, so the caller gets the index of its own line and not
    // the warning's.
    const std::size_t index = out_.size();
    out_.push_back({offset, kind, std::move(text), credit, std::move(creditText), std::nullopt});
    if (longBy != 0)
        warn(offset, "a text of " + std::to_string(longBy) + " bytes is too long to list whole: listed up to byte " +
                         std::to_string(listed));
    return index;
}

void Sink::screen(std::optional<std::size_t> line, Bytes bytes, std::optional<std::uint8_t> border, std::string name)
{
    // A line that add refused arrives here as nothing, so add's result can be passed straight on.
    // Bytes beyond ScreenSize are ignored.
    if (!line || *line >= out_.size() || bytes.size() < ScreenSize)
        return;
    const Bytes shown = bytes.first(ScreenSize);
    out_[*line].Picture = Screen{{shown.begin(), shown.end()}, border, std::move(name)};
}

bool Sink::derive(std::uint64_t offset, std::string name, std::vector<std::uint8_t> bytes, std::vector<Line> lines)
{
    // A source that does not fit is left out whole and not counted in the total. The false result
    // tells the decoder, and the sink stays open for more lines.
    if (bytes.size() > derivedRoom()) {
        stop(offset, "the decoded bytes of \"" + name + "\" pass " + std::to_string(MaxDerivedSize >> 20) +
                         " MB in all and are left out");
        return false;
    }
    derivedBytes_ += bytes.size();
    derived_.push_back({std::move(name), offset, std::move(bytes), std::move(lines)});
    return true;
}

void Sink::stop(std::uint64_t offset, std::string_view why)
{
    // Only lists a line and does not close the sink: the decoder has to return by itself, as
    // DecodeTzx does after each call.
    add(offset, "stopped", "Stopped at offset " + std::to_string(offset) + ": " + std::string(why));
}

void Sink::warn(std::uint64_t offset, std::string_view what)
{
    add(offset, "warning", "At offset " + std::to_string(offset) + ": " + std::string(what));
}

std::string Hex2(unsigned value)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    // Shows the low byte only, so 0x123 would give "0x23".
    return {'0', 'x', Digits[(value >> 4) & 15], Digits[value & 15]};
}

std::string Plural(std::uint64_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

namespace {

bool startsWith(Bytes head, std::string_view signature)
{
    return head.size() >= signature.size() && std::memcmp(head.data(), signature.data(), signature.size()) == 0;
}

bool goodChecksum(Bytes block)
{
    // A tape block ends with the XOR of the bytes before it, so the XOR over all of them is zero:
    // FF 0F F0 runs through FF, F0 and 00. An empty block would pass as well; the callers here
    // pass at least 2 bytes.
    std::uint8_t x = 0;
    for (const std::uint8_t b : block)
        x ^= b;
    return x == 0;
}

bool looksLikeTap(Bytes head, std::uint64_t size)
{
    if (size > MaxDecodedSize || size < 4)
        return false;
    // A standard header first.
    if (size >= 21 && head.size() >= 21 && head[0] == 19 && head[1] == 0 && head[2] == 0 && head[3] <= 3
        && goodChecksum(head.subspan(2, 19)))
        return true;
    // A short tape without headers: the whole of it, block by block.
    if (size > head.size())
        return false;
    // The head holds the whole source here, so the chain can be followed to its end and must land
    // exactly on size. A block of length 4 at 0 leads to 6; a single byte left over there fails,
    // as it is no full length word.
    std::uint64_t at = 0;
    while (at < size) {
        const auto length = U16(head, at);
        if (!length || *length < 2 || !Has(head, at + 2, *length))
            return false;
        const Bytes block = head.subspan(at + 2, *length);
        if ((block[0] != 0x00 && block[0] != 0xFF) || !goodChecksum(block))
            return false;
        at += 2 + *length;
    }
    return true;
}

bool looksLikeTrd(Bytes head, std::uint64_t size)
{
    if (size < 0x900 || size > std::min<std::uint64_t>(MaxDecodedSize, 1 << 20) || head.size() < 0x900)
        return false;
    const unsigned type = head[0x8E3];
    if (head[0x8E7] != 0x10 || head[0x8E1] >= 16)
        return false;
    // Counts that fit a disk: enough alone, so that a disk with a damaged
    // entry is still read.
    if (type >= 0x16 && type <= 0x19 && head[0x8E4] <= 128 && *U16(head, 0x8E5) <= 2544)
        return true;
    // The file and free-sector counts are often wrong on real disks, so
    // otherwise the catalogue's shape decides: every entry up to the end
    // marker has a name and type of characters (a deleted one's first byte
    // 0x01) and a first sector on a track.
    if (!(type == 0 || (type >= 0x16 && type <= 0x19)))
        return false;
    // Covers 128 entries of 16 bytes. A catalogue that starts with 0x00 has no entry that could
    // fail, so it is accepted.
    for (std::size_t at = 0; at < 0x800 && head[at] != 0x00; at += 16) {
        if (head[at] != 0x01 && head[at] < 0x20)
            return false;
        for (std::size_t i = 1; i < 8; ++i)
            if (head[at + i] != 0x00 && head[at + i] < 0x20)
                return false;
        if (head[at + 8] < 0x20)
            return false;
        if (head[at + 14] >= 16)
            return false;
    }
    return true;
}

// "TD" or "td", a single volume of one or two sides, and the header's CRC.
bool looksLikeTd0(Bytes head)
{
    if (head.size() < 12 || !(startsWith(head, "TD") || startsWith(head, "td")) || head[2] != 0 || head[9] < 1
        || head[9] > 2)
        return false;
    // A 16-bit CRC that starts at zero and takes the high bit first, run over the first ten bytes
    // and compared with the word after them. The mask is needed because unsigned is wider than 16
    // bits: without it, bits shifted out at the top would stay and spoil the comparison.
    unsigned crc = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        crc ^= unsigned{head[i]} << 8;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0xA097) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return crc == *U16(head, 10);
}

} // namespace
} // namespace detail

using namespace detail;

Format Recognise(std::span<const std::uint8_t> head, std::uint64_t size, std::string_view name)
{
    // Cut to the smallest of the three, so no test sees bytes past the source's size, and a caller
    // passing a longer head gets the same answer.
    head = head.first(std::min<std::uint64_t>({head.size(), size, HeadSize}));
    if (startsWith(head, "ZXTape!\x1A"))
        return Format::Tzx;
    if (startsWith(head, "SINCLAIR"))
        return Format::Scl;
    // A matching signature with an unfit header does not end the search: an FDI header with 3
    // heads goes on to the tests below.
    if (startsWith(head, "FDI") && head.size() >= 14) {
        const unsigned cylinders = *U16(head, 4);
        const unsigned heads = *U16(head, 6);
        if (cylinders >= 1 && heads >= 1 && heads <= 2)
            return Format::Fdi;
    }
    if ((startsWith(head, "UDI!") || startsWith(head, "udi!")) && head.size() >= 16)
        return Format::Udi;
    if (startsWith(head, "ZXST"))
        return Format::Szx;
    if (startsWith(head, "RZX!"))
        return Format::Rzx;
    if ((startsWith(head, "MV - CPC") || startsWith(head, "EXTENDED CPC DSK")) && head.size() >= 0x100)
        return Format::Dsk;
    if (looksLikeTrd(head, size))
        return Format::Trd;
    if (startsWith(head, "PZXT") && head.size() >= 10)
        return Format::Pzx;
    if (looksLikeTd0(head))
        return Format::Td0;
    if (looksLikeTap(head, size))
        return Format::Tap;
    if (LooksLikeSna(head, size))
        return Format::Sna;
    if (LooksLikeZ80(head, size, name))
        return Format::Z80;
    if (LooksLikeMdr(head, size))
        return Format::Mdr;
    if (LooksLikeHobeta(head, size, name))
        return Format::Hobeta;
    return Format::None;
}

std::string_view FormatName(Format format)
{
    // There is no default, so a compiler that checks enum switches can point out a format added
    // without a name.
    switch (format) {
    case Format::Tap: return "TAP";
    case Format::Tzx: return "TZX";
    case Format::Trd: return "TRD";
    case Format::Scl: return "SCL";
    case Format::Fdi: return "FDI";
    case Format::Udi: return "UDI";
    case Format::Z80: return "Z80";
    case Format::Sna: return "SNA";
    case Format::Szx: return "SZX";
    case Format::Rzx: return "RZX";
    case Format::Dsk: return "DSK";
    case Format::Hobeta: return "Hobeta";
    case Format::Pzx: return "PZX";
    case Format::Mdr: return "MDR";
    case Format::Td0: return "TD0";
    case Format::None: break;
    }
    return "";
}

namespace {

void decodeInto(Format format, std::span<const std::uint8_t> bytes, std::vector<Line>& lines,
                std::vector<DerivedSource>& derived)
{
    if (format == Format::None)
        return;
    Sink sink(lines, derived);
    // The decoder is never started here, and the single line goes into the list directly and not
    // through the sink.
    if (bytes.size() > MaxDecodedSize) {
        lines.push_back(TooLargeLine());
        return;
    }
    // Tapes full of BASIC give a line for every few dozen bytes; room for
    // that, by the bytes actually there, saves growing the list many times.
    if (format == Format::Tap || format == Format::Tzx)
        lines.reserve(std::min<std::size_t>(bytes.size() / 64, 65536));
    switch (format) {
    case Format::Tap: DecodeTap(bytes, sink); break;
    case Format::Tzx: DecodeTzx(bytes, sink); break;
    case Format::Trd: DecodeTrd(bytes, sink); break;
    case Format::Scl: DecodeScl(bytes, sink); break;
    case Format::Fdi: DecodeFdi(bytes, sink); break;
    case Format::Udi: DecodeUdi(bytes, sink); break;
    case Format::Szx: DecodeSzx(bytes, sink); break;
    case Format::Rzx: DecodeRzx(bytes, sink); break;
    case Format::Pzx: DecodePzx(bytes, sink); break;
    case Format::Td0: DecodeTd0(bytes, sink); break;
    case Format::Z80: DecodeZ80(bytes, sink); break;
    case Format::Sna: DecodeSna(bytes, sink); break;
    case Format::Dsk: DecodeDsk(bytes, sink); break;
    case Format::Hobeta: DecodeHobeta(bytes, sink); break;
    case Format::Mdr: DecodeMdr(bytes, sink); break;
    default: break;
    }
}

} // namespace

Line TooLargeLine()
{
    Line line;
    // Kind is only a view, so it needs text that outlives the line, as a literal does.
    line.Kind = "stopped";
    line.Text = "Stopped at offset 0: the file is too large to be a tape or disk image";
    return line;
}

std::vector<Line> Decode(Format format, std::span<const std::uint8_t> bytes)
{
    // Does all the work of DecodeAll and drops the derived sources; a caller that wants both
    // should call DecodeAll once.
    return DecodeAll(format, bytes).Lines;
}

Decoded DecodeAll(Format format, std::span<const std::uint8_t> bytes)
{
    Decoded decoded;
    decodeInto(format, bytes, decoded.Lines, decoded.Sources);
    return decoded;
}

bool MayDerive(Format format)
{
    // A format not named here answers no, so one whose decoder begins to call Sink::derive has to
    // be added.
    switch (format) {
    case Format::Z80:
    case Format::Sna:
    case Format::Szx:
    case Format::Rzx:
    case Format::Dsk:
    case Format::Mdr:
    case Format::Udi:
    case Format::Td0:
        return true;
    default:
        return false;
    }
}

std::string detail::WithoutWords(std::string text, std::initializer_list<std::string_view> words)
{
    // Only the text is lowered, and only its ASCII letters, so the words must be given in lower
    // case.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t skip = 0;
        // A word matches anywhere, inside a longer word too, and when several match at one place
        // the last in the list sets the skip. Taking "version" out of "128k Version" leaves "128k
        // " with its space.
        for (const std::string_view word : words)
            if (text.size() - i >= word.size()
                && std::equal(word.begin(), word.end(), text.begin() + i, [&](char w, char c) { return w == lower(c); }))
                skip = word.size();
        if (skip != 0) {
            i += skip;
        } else {
            out += text[i++];
        }
    }
    return out;
}

detail::FieldCredit detail::ArchiveFieldCredit(std::string_view label, std::string_view value)
{
    // Tested before the fields, so a Publisher of "None" is no credit. An empty value, or one of
    // spaces only, ends the same way.
    if (WithoutWords(std::string(value), {"none"}).find_first_not_of(' ') == std::string::npos)
        return {false, std::string()};
    for (const std::string_view field : {"Publisher", "Authors", "Year"})
        if (label == field)
            return {true, std::nullopt};
    // An empty text differs from nullopt: it says that no part of the line may read as a credit,
    // where nullopt would leave the whole line to be tested.
    for (const std::string_view field : {"Title", "Language", "Type", "Price", "Loader"})
        if (label == field)
            return {false, std::string()};
    return {false, WithoutWords(std::string(value), {"version", "ver."})};
}

bool IsOwnWording(std::string_view kind)
{
    // Kinds are compared whole, so a new kind counts as the image's own words until it is added
    // here.
    for (std::string_view own : {"tap-data", "tzx-block", "tzx-version", "tzx-hardware", "disk-info", "warning",
                                 "stopped", "snapshot-info", "snapshot-chunk", "rzx-version", "rzx-block",
                                 "pzx-version", "pzx-block", "snapshot-page", "file-header"})
        if (kind == own)
            return true;
    return false;
}

std::string CreditTestText(std::string_view utf8Text)
{
    static constexpr std::pair<std::string_view, std::string_view> Marks[] = {
        {"\u00A9", "(c)"}, {"\u00AE", "(r)"}, {"\u2122", "(tm)"}};
    std::string out;
    out.reserve(utf8Text.size());
    // Going byte by byte keeps UTF-8 intact, since a mark's first byte never occurs inside another
    // character. substr shortens itself at the end, so a mark that is cut off there is copied as
    // it is.
    for (std::size_t i = 0; i < utf8Text.size();) {
        bool replaced = false;
        for (const auto& [mark, ascii] : Marks) {
            if (utf8Text.substr(i, mark.size()) == mark) {
                out += ascii;
                i += mark.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += utf8Text[i++];
    }
    return out;
}

} // namespace zx
