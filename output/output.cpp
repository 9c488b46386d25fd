#include "output/output.h"

#include "harvest/harvest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

namespace output {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Each format's name on the command line and its file extension.
struct FormatNames {
    output::Format Format;
    std::string_view Name;
    std::string_view Extension;
};
constexpr FormatNames kFormatNames[] = {
    {Format::Text, "text", ".txt"},
    {Format::Tsv, "tsv", ".tsv"},
    {Format::JsonLines, "jsonl", ".jsonl"},
};

// Bytes that an escaped field cannot copy as they are: controls, 0x7F,
// backslash, the JSON quote, and every byte from 0x80 up (which must first
// be checked for well-formed UTF-8).
enum ByteClass : unsigned char { Plain, Special };

constexpr std::array<unsigned char, 256> MakeClasses(bool json)
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c < 0x20 || c >= 0x7F || c == '\\' || (json && c == '"')) ? Special : Plain;
    return table;
}
constexpr auto kTsvClasses = MakeClasses(false);
constexpr auto kJsonClasses = MakeClasses(true);

// Length of the well-formed UTF-8 sequence at `p` (first byte 0x80 or
// above), or 0 when these bytes are not one.
std::size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char lead = p[0];
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

// Writes `prefix` and the byte's two lower-case hex digits: "\\x" for TSV,
// "\\u00" or "\\udc" for JSON.
char* PutHexEscape(char* out, std::string_view prefix, unsigned char c)
{
    std::memcpy(out, prefix.data(), prefix.size());
    out += prefix.size();
    out[0] = kHexDigits[c >> 4];
    out[1] = kHexDigits[c & 15];
    return out + 2;
}

// Escapes `bytes` into `out` one byte or sequence at a time; returns the
// end of what was written. Escape() below runs it only from where something
// has to be escaped.
template <bool Json>
[[gnu::noinline]] char* EscapeCarefully(std::string_view bytes, char* out)
{
    const auto& classes = Json ? kJsonClasses : kTsvClasses;
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto* const end = p + bytes.size();
    while (p < end) {
        // Copy the plain stretch in one go.
        const unsigned char* q = p;
        while (q < end && classes[*q] == Plain)
            ++q;
        std::memcpy(out, p, static_cast<std::size_t>(q - p));
        out += q - p;
        p = q;
        if (p == end)
            break;

        const unsigned char c = *p;
        if (c >= 0x80) {
            if (const std::size_t n = Utf8SequenceLength(p, end)) {
                std::memcpy(out, p, n);
                out += n;
                p += n;
                continue;
            }
            out = PutHexEscape(out, Json ? "\\udc" : "\\x", c);
            ++p;
            continue;
        }

        char shortForm = 0;
        switch (c) {
        case '\\': shortForm = '\\'; break;
        case '"': shortForm = '"'; break;
        case '\t': shortForm = 't'; break;
        case '\n': shortForm = 'n'; break;
        case '\r': shortForm = 'r'; break;
        case '\b': shortForm = Json ? 'b' : 0; break;
        case '\f': shortForm = Json ? 'f' : 0; break;
        default: break;
        }
        if (shortForm) {
            out[0] = '\\';
            out[1] = shortForm;
            out += 2;
        } else {
            out = PutHexEscape(out, Json ? "\\u00" : "\\x", c);
        }
        ++p;
    }
    return out;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101; // times a byte: it in every byte
constexpr std::uint64_t kTopBits = 0x8080808080808080;

std::uint64_t Load8(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

void Store8(char* out, std::uint64_t word)
{
    std::memcpy(out, &word, 8);
}

// Whether any byte of `word` is one that EscapeCarefully must look at: a
// control, 0x7F or above, a backslash, or for JSON a quote. Each test is
// exact for the word as a whole (though not for which byte it flags).
template <bool Json>
bool HasSpecial(std::uint64_t word)
{
    const auto hasZero = [](std::uint64_t v) { return (v - kEveryByte) & ~v & kTopBits; };
    std::uint64_t found = (word | (word + kEveryByte)) & kTopBits; // 0x7F and above
    found |= (word - kEveryByte * 0x20) & ~word & kTopBits;     // below 0x20
    found |= hasZero(word ^ (kEveryByte * '\\'));
    if (Json)
        found |= hasZero(word ^ (kEveryByte * '"'));
    return found != 0;
}

// Escapes `bytes` into `out`, which has room for 6 bytes per input byte;
// returns the end of what was written.
//
// Most lines need no escape at all: they are checked and copied eight bytes
// at a time, the last eight overlapping those before when the length is not
// a multiple of eight, which costs less than a call to memcpy for the usual
// short line. At the first word that holds something to escape, the careful
// loop takes over from that word's start: every byte before it is plain
// ASCII, copied as it is, so where it starts changes nothing.
template <bool Json>
inline char* Escape(std::string_view bytes, char* out)
{
    const char* const p = bytes.data();
    const std::size_t size = bytes.size();
    if (size >= 8) {
        std::size_t at = 0;
        for (; at + 8 <= size; at += 8) {
            const std::uint64_t word = Load8(p + at);
            if (HasSpecial<Json>(word))
                return EscapeCarefully<Json>(bytes.substr(at), out + at);
            Store8(out + at, word);
        }
        if (at < size) {
            at = size - 8;
            const std::uint64_t word = Load8(p + at);
            if (HasSpecial<Json>(word))
                return EscapeCarefully<Json>(bytes.substr(at), out + at);
            Store8(out + at, word);
        }
        return out + size;
    }
    if (size >= 4) {
        // Two four-byte halves, overlapping for fewer than eight bytes.
        std::uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + size - 4, 4);
        if (HasSpecial<Json>(low | std::uint64_t{high} << 32))
            return EscapeCarefully<Json>(bytes, out);
        std::memcpy(out, &low, 4);
        std::memcpy(out + size - 4, &high, 4);
        return out + size;
    }
    return EscapeCarefully<Json>(bytes, out);
}

constexpr std::size_t kMaxEscapedPerByte = 6;
// Room for everything of a line but its source and its text: an offset of
// up to 22 octal digits, the list's name and the separators.
constexpr std::size_t kLineFixedParts = 96;

char* Put(char* out, std::string_view bytes)
{
    // An empty line may have no data at all, which memcpy must not see.
    if (!bytes.empty())
        std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

// Copies `bytes` as Escape does its plain lines, eight bytes at a time,
// the last eight overlapping; a long text goes to memcpy.
inline char* PutShort(char* out, std::string_view bytes)
{
    const char* const p = bytes.data();
    const std::size_t size = bytes.size();
    if (size > 64)
        return Put(out, bytes);
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 < size; at += 8)
            Store8(out + at, Load8(p + at));
        Store8(out + size - 8, Load8(p + size - 8));
    } else if (size >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + size - 4, 4);
        std::memcpy(out, &low, 4);
        std::memcpy(out + size - 4, &high, 4);
    } else {
        for (std::size_t at = 0; at < size; ++at)
            out[at] = p[at];
    }
    return out + size;
}

// Writes the hex digits of `value` all at once: each of its eight nibbles
// spread to a byte of its own and turned into its digit there, most
// significant first, the leading zeros dropped. Stores eight bytes.
inline char* PutHex32(char* out, std::uint32_t value)
{
    const int digits = value ? (std::bit_width(value) + 3) / 4 : 1;
    std::uint64_t x = value;
    x = (x | x << 16) & 0x0000FFFF0000FFFF;
    x = (x | x << 8) & 0x00FF00FF00FF00FF;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0F; // byte i holds nibble i
    const std::uint64_t letters = ((x + kEveryByte * 6) >> 4) & kEveryByte; // 1 in the bytes from 10 up
    x += kEveryByte * '0' + letters * ('a' - '0' - 10);
    Store8(out, __builtin_bswap64(x) >> (8 * (8 - digits)));
    return out + digits;
}

// Writes `offset` right-aligned in `width` columns (or wider): at most 22
// characters, the octal digits of the largest offset.
char* PutOffsetSlowly(char* out, std::uint64_t offset, Radix radix, int width)
{
    int base = 16;
    switch (radix) {
    case Radix::Hex: base = 16; break;
    case Radix::Decimal: base = 10; break;
    case Radix::Octal: base = 8; break;
    }
    char* end = std::to_chars(out, out + 22, offset, base).ptr;
    const int digits = static_cast<int>(end - out);
    if (digits < width) {
        std::memmove(out + (width - digits), out, static_cast<std::size_t>(digits));
        std::memset(out, ' ', static_cast<std::size_t>(width - digits));
        end = out + width;
    }
    return end;
}

// PutOffset for the usual offset of a table: hex, below 4 GiB, no width.
inline char* PutOffset(char* out, std::uint64_t offset, Radix radix, int width)
{
    if constexpr (std::endian::native == std::endian::little)
        if (radix == Radix::Hex && width == 0 && offset >> 32 == 0)
            return PutHex32(out, static_cast<std::uint32_t>(offset));
    return PutOffsetSlowly(out, offset, radix, width);
}

// Where to cut `bytes` at `at` or a little before so as not to split a
// UTF-8 sequence: before the lead byte of the last three whose sequence would
// reach past `at`. Only leads count: a continuation byte may also be a stray
// one after a complete sequence.
std::size_t SequenceBoundary(std::string_view bytes, std::size_t at)
{
    for (std::size_t back = 1; back <= 3 && back < at; ++back) {
        const auto c = static_cast<unsigned char>(bytes[at - back]);
        if (c < 0x80)
            break;
        if (c >= 0xC0) {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return length > back ? at - back : at;
        }
    }
    return at;
}

void AppendEscaped(std::string& out, std::string_view bytes, bool json)
{
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * kMaxEscapedPerByte);
    char* const begin = out.data() + start;
    char* const end = json ? Escape<true>(bytes, begin) : Escape<false>(bytes, begin);
    out.resize(start + static_cast<std::size_t>(end - begin));
}

} // namespace

std::optional<Format> FormatNamed(std::string_view name)
{
    for (const FormatNames& names : kFormatNames)
        if (names.Name == name)
            return names.Format;
    return std::nullopt;
}

Format FormatForName(const std::filesystem::path& name, Format otherwise)
{
    std::string extension = name.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    for (const FormatNames& names : kFormatNames)
        if (names.Extension == extension)
            return names.Format;
    return otherwise;
}

void AppendTsvField(std::string& out, std::string_view bytes)
{
    AppendEscaped(out, bytes, false);
}

void AppendJsonString(std::string& out, std::string_view bytes)
{
    out += '"';
    AppendEscaped(out, bytes, true);
    out += '"';
}

Writer::Writer(Style style, Sink sink, std::size_t bufferSize)
    : Writer(style,
             BufferSink([sink = std::move(sink)](std::unique_ptr<char[]>& buffer, std::size_t size) {
                 sink(std::string_view(buffer.get(), size));
             }),
             bufferSize)
{
}

Writer::Writer(Style style, BufferSink sink, std::size_t bufferSize)
    : style_(style)
    , sink_(std::move(sink))
    // Room for at least one escaped character and a line's fixed parts.
    , capacity_(std::max<std::size_t>(bufferSize, 256))
{
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    source({});
}

Writer::~Writer() = default;

void Writer::flush()
{
    if (used_ == 0)
        return;
    const std::size_t size = std::exchange(used_, 0);
    sink_(buffer_, size);
}

// Never asked for more than half the buffer: a line that needs more goes
// through it in pieces.
char* Writer::room(std::size_t bytes)
{
    if (capacity_ - used_ < bytes)
        flush();
    return buffer_.get() + used_;
}

void Writer::appendRaw(std::string_view bytes)
{
    // Long texts go through the buffer in pieces, so it never has to grow.
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), capacity_ / 2);
        char* out = room(take);
        std::memcpy(out, bytes.data(), take);
        used_ += take;
        bytes.remove_prefix(take);
    }
}

void Writer::appendEscaped(std::string_view bytes)
{
    const bool json = style_.Format == Format::JsonLines;
    while (!bytes.empty()) {
        std::size_t take = std::min(bytes.size(), capacity_ / (2 * kMaxEscapedPerByte));
        if (take < bytes.size())
            take = SequenceBoundary(bytes, take);
        char* out = room(take * kMaxEscapedPerByte);
        char* end = json ? Escape<true>(bytes.substr(0, take), out) : Escape<false>(bytes.substr(0, take), out);
        used_ += static_cast<std::size_t>(end - out);
        bytes.remove_prefix(take);
    }
}

void Writer::appendOffset(std::uint64_t offset, Radix radix, int width)
{
    char* out = room(kLineFixedParts);
    used_ = static_cast<std::size_t>(PutOffset(out, offset, radix, width) - buffer_.get());
}

void Writer::header()
{
    if (style_.Format != Format::Tsv)
        return;
    appendRaw(!style_.StructureColumns ? "source\toffset\tlist\ttext"
              : style_.PictureColumn   ? "source\toffset\tlist\ttext\tkind\tcredit\tpicture"
                                       : "source\toffset\tlist\ttext\tkind\tcredit");
    appendRaw(style_.EncodingField ? "\tencoding\n" : "\n");
}

std::string_view EncodingName(harvest::Encoding encoding)
{
    switch (encoding) {
    case harvest::Encoding::SevenBit:
        break;
    case harvest::Encoding::Utf16Le:
        return "utf16le";
    case harvest::Encoding::Utf16Be:
        return "utf16be";
    }
    return "7bit";
}

void Writer::source(std::string_view name)
{
    sourcePrefix_.clear();
    switch (style_.Format) {
    case Format::Text:
        if (style_.SourceNames) {
            sourcePrefix_.assign(name);
            sourcePrefix_ += ": ";
        }
        break;
    case Format::Tsv:
        AppendTsvField(sourcePrefix_, name);
        sourcePrefix_ += '\t';
        break;
    case Format::JsonLines:
        sourcePrefix_ = "{\"source\":";
        AppendJsonString(sourcePrefix_, name);
        sourcePrefix_ += ",\"offset\":";
        break;
    }
}

void Writer::line(std::uint64_t offset, result::List list, std::string_view text, harvest::Encoding encoding)
{
    const bool all = list == result::List::AllStrings;
    const std::size_t textRoom = style_.Format == Format::Text ? text.size() : text.size() * kMaxEscapedPerByte;
    const std::size_t need = sourcePrefix_.size() + kLineFixedParts + textRoom;
    if (need <= capacity_ / 2) {
        // The usual line: written whole, with one check for room.
        // Each constant is put on its own, so that its copy has a known size.
        char* out = PutShort(room(need), sourcePrefix_);
        switch (style_.Format) {
        case Format::Text:
            if (style_.Offsets) {
                out = PutOffset(out, offset, style_.OffsetRadix, 7);
                *out++ = ' ';
            }
            if (style_.ListMarks)
                out = all ? Put(out, "all: ") : Put(out, "credit: ");
            out = PutShort(out, text);
            break;
        case Format::Tsv:
            out = PutOffset(out, offset, style_.OffsetRadix, 0);
            out = all ? Put(out, "\tall\t") : Put(out, "\tcredit\t");
            out = Escape<false>(text, out);
            if (style_.StructureColumns)
                out = style_.PictureColumn ? Put(out, "\t\t\t") : Put(out, "\t\t");
            if (style_.EncodingField) {
                *out++ = '\t';
                out = Put(out, EncodingName(encoding));
            }
            break;
        case Format::JsonLines:
            out = PutOffset(out, offset, Radix::Decimal, 0);
            out = all ? Put(out, ",\"list\":\"all\",\"text\":\"") : Put(out, ",\"list\":\"credit\",\"text\":\"");
            out = Escape<true>(text, out);
            if (style_.EncodingField) {
                out = Put(out, "\",\"encoding\":\"");
                out = Put(out, EncodingName(encoding));
            }
            out = Put(out, "\"}");
            break;
        }
        *out++ = '\n';
        used_ = static_cast<std::size_t>(out - buffer_.get());
        return;
    }

    // A long line goes through the buffer in pieces.
    appendRaw(sourcePrefix_);
    switch (style_.Format) {
    case Format::Text:
        if (style_.Offsets) {
            appendOffset(offset, style_.OffsetRadix, 7);
            appendRaw(" ");
        }
        if (style_.ListMarks)
            appendRaw(all ? "all: " : "credit: ");
        appendRaw(text);
        appendRaw("\n");
        break;
    case Format::Tsv:
        appendOffset(offset, style_.OffsetRadix, 0);
        appendRaw(all ? "\tall\t" : "\tcredit\t");
        appendEscaped(text);
        if (style_.StructureColumns)
            appendRaw(style_.PictureColumn ? "\t\t\t" : "\t\t");
        if (style_.EncodingField) {
            appendRaw("\t");
            appendRaw(EncodingName(encoding));
        }
        appendRaw("\n");
        break;
    case Format::JsonLines:
        appendOffset(offset, Radix::Decimal, 0);
        appendRaw(all ? ",\"list\":\"all\",\"text\":\"" : ",\"list\":\"credit\",\"text\":\"");
        appendEscaped(text);
        if (style_.EncodingField) {
            appendRaw("\",\"encoding\":\"");
            appendRaw(EncodingName(encoding));
        }
        appendRaw("\"}\n");
        break;
    }
}

void Writer::structureLine(std::uint64_t offset, std::string_view kind, std::string_view text, bool credit,
                           std::string_view picture)
{
    // Few and short next to the two lists: written piece by piece.
    appendRaw(sourcePrefix_);
    switch (style_.Format) {
    case Format::Text:
        if (style_.Offsets) {
            appendOffset(offset, style_.OffsetRadix, 7);
            appendRaw(" ");
        }
        if (style_.ListMarks)
            appendRaw("structure: ");
        appendRaw(text);
        if (!picture.empty()) {
            appendRaw(" -> ");
            appendRaw(picture);
        }
        appendRaw("\n");
        break;
    case Format::Tsv:
        appendOffset(offset, style_.OffsetRadix, 0);
        appendRaw("\tstructure\t");
        appendEscaped(text);
        if (style_.StructureColumns) {
            appendRaw("\t");
            appendEscaped(kind);
            appendRaw(credit ? "\t1" : "\t0");
            if (style_.PictureColumn) {
                appendRaw("\t");
                appendEscaped(picture);
            }
        }
        appendRaw(style_.EncodingField ? "\t\n" : "\n");
        break;
    case Format::JsonLines:
        appendOffset(offset, Radix::Decimal, 0);
        appendRaw(",\"list\":\"structure\",\"kind\":\"");
        appendEscaped(kind);
        appendRaw("\",\"text\":\"");
        appendEscaped(text);
        appendRaw(credit ? "\",\"credit\":true" : "\",\"credit\":false");
        if (!picture.empty()) {
            appendRaw(",\"picture\":\"");
            appendEscaped(picture);
            appendRaw("\"");
        }
        appendRaw("}\n");
        break;
    }
}

void Writer::allStrings(const harvest::LineList& lines, std::size_t first, std::size_t end)
{
    if (style_.Format == Format::Text && sourcePrefix_.empty() && !style_.Offsets && !style_.ListMarks) {
        // The plain listing, by far the most common: the text and a newline.
        lines.forEach(first, end, [this](std::string_view text, std::uint64_t offset) {
            if (text.size() < capacity_ - used_ && text.size() <= capacity_ / 2) [[likely]] {
                char* out = PutShort(buffer_.get() + used_, text);
                *out++ = '\n';
                used_ = static_cast<std::size_t>(out - buffer_.get());
            } else {
                line(offset, result::List::AllStrings, text);
            }
        });
        return;
    }
    lines.forEach(first, end,
                  [this](std::string_view text, std::uint64_t offset) { line(offset, result::List::AllStrings, text); });
}

namespace {

// One source's lines of the two engine lists and the structure lines.
void writeLines(Writer& writer, const harvest::ScanResult& lines, const result::StructureList* structure,
                result::Lists lists, const result::SourceLines& range)
{
    if (lists.has(result::List::AllStrings)) {
        if (lines.Encodings.empty()) {
            writer.allStrings(lines.AllStrings, range.AllStrings.First, range.AllStrings.End);
        } else {
            for (std::size_t i = range.AllStrings.First; i < range.AllStrings.End; ++i)
                writer.line(lines.Offset(i), result::List::AllStrings, lines.AllStrings[i], lines.EncodingOf(i));
        }
    }
    if (lists.has(result::List::CreditLines))
        for (std::size_t j = range.CreditLines.First; j < range.CreditLines.End; ++j) {
            const std::size_t line = lines.AllStringsLine(j);
            writer.line(lines.Offset(line), result::List::CreditLines, lines.CreditLines[j], lines.EncodingOf(line));
        }
    if (structure != nullptr && lists.has(result::List::Structure))
        for (std::size_t k = range.Structure.First; k < range.Structure.End; ++k)
            writer.structureLine(structure->Offset(k), structure->Kinds[k], structure->Lines[k], structure->IsCredit(k));
}

} // namespace

void WriteResult(Writer& writer, const result::ScanResult& result, result::Lists lists, std::string_view name)
{
    ForEachSource(writer, result, name, [&](const result::SourceLines& range) {
        writeLines(writer, result, &result.Structure, lists, range);
    });
}

void WriteResult(Writer& writer, const harvest::ScanResult& lines, result::Lists lists, std::string_view name)
{
    writer.source(name);
    writeLines(writer, lines, nullptr, lists,
               {std::nullopt, {0, lines.AllStrings.size()}, {0, lines.CreditLines.size()}, {}});
}

void ForEachSource(Writer& writer, const result::ScanResult& result, std::string_view name,
                   const std::function<void(const result::SourceLines&)>& lines)
{
    result::ForEachSource(result, [&](const result::SourceLines& range) {
        writer.source(range.Source ? std::string_view(result.Sources[*range.Source].Name) : name);
        lines(range);
    });
}

} // namespace output
