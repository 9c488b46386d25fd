// What the format decoders share: bounded reads of untrusted bytes, the
// capped list of lines they emit, the two character sets, the BASIC lister
// and the TR-DOS catalogue reader.
#pragma once

#include "formats/zx/zx.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zx::detail {

using Bytes = std::span<const std::uint8_t>;

// Little-endian reads at `at`, or nothing when they would pass the end.
inline bool Has(Bytes b, std::uint64_t at, std::uint64_t n) { return at <= b.size() && n <= b.size() - at; }
inline std::optional<unsigned> U8(Bytes b, std::uint64_t at)
{
    if (!Has(b, at, 1))
        return std::nullopt;
    return b[at];
}
inline std::optional<std::uint32_t> U16(Bytes b, std::uint64_t at)
{
    if (!Has(b, at, 2))
        return std::nullopt;
    return b[at] | (b[at + 1] << 8);
}
inline std::optional<std::uint32_t> U24(Bytes b, std::uint64_t at)
{
    if (!Has(b, at, 3))
        return std::nullopt;
    return b[at] | (b[at + 1] << 8) | (std::uint32_t{b[at + 2]} << 16);
}
inline std::optional<std::uint32_t> U32(Bytes b, std::uint64_t at)
{
    if (!Has(b, at, 4))
        return std::nullopt;
    return b[at] | (b[at + 1] << 8) | (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// The lines and derived sources of one source, capped. Once the source's
// cap is reached the sink takes no more lines and says so once; decoders
// ask full() in their loops so that a long source ends quickly.
class Sink {
public:
    static constexpr std::size_t MaxLines = 200000;
    static constexpr std::size_t MaxTextBytes = std::size_t{32} << 20;
    // One line longer than this is cut there, with a warning after it, so
    // that one huge text neither ends the source's lines nor hides those
    // after it.
    static constexpr std::size_t MaxLineBytes = std::size_t{1} << 20;

    Sink(std::vector<Line>& out, std::vector<DerivedSource>& derived) : out_(out), derived_(derived) {}

    // Returns where the line went among the lines, for screen() to find it;
    // nothing when it was left out.
    std::optional<std::size_t> add(std::uint64_t offset, std::string_view kind, std::string text, bool credit = false,
                                   std::optional<std::string> creditText = std::nullopt);
    // The line `line` (as add returned it) names a screen: the first
    // ScreenSize bytes of `bytes`. Nothing is given when fewer are there or
    // the line was left out.
    void screen(std::optional<std::size_t> line, Bytes bytes, std::optional<std::uint8_t> border, std::string name);
    // A "stopped" line: "Stopped at offset N: <why>".
    void stop(std::uint64_t offset, std::string_view why);
    // A "warning" line: "At offset N: <what>".
    void warn(std::uint64_t offset, std::string_view what);
    bool full() const { return full_; }

    // Bytes that derived sources may still take, of MaxDerivedSize; a
    // decoder sizes what it decompresses by this, never by a length the
    // image states.
    std::uint64_t derivedRoom() const { return MaxDerivedSize - derivedBytes_; }
    // Hands out a derived source, decoded from the parent's bytes at
    // `offset`. Past derivedRoom() it is left out with a "stopped" line,
    // and false is returned.
    bool derive(std::uint64_t offset, std::string name, std::vector<std::uint8_t> bytes, std::vector<Line> lines = {});

private:
    std::vector<Line>& out_;
    std::vector<DerivedSource>& derived_;
    std::size_t textBytes_ = 0;
    std::uint64_t derivedBytes_ = 0;
    bool full_ = false;
};

// Most lines a single listing or text may give.
inline constexpr std::size_t MaxBlockLines = 10000;

std::string Hex2(unsigned value);     // "0x0F"
std::string Plural(std::uint64_t n, std::string_view one, std::string_view many);

// The Spectrum's characters as Unicode, as LIST prints them: keywords spelled
// out with its spacing, ↑ £ ©, the block graphics, user-defined graphics as
// circled letters. Control codes are the caller's.
class ZxText {
public:
    void append(std::uint8_t code);
    // A character inside a string literal or REM, where 0x90-0xA4 are all
    // user-defined graphics (0xA3 and 0xA4 are keywords only in 128K code).
    void appendQuoted(std::uint8_t code);
    void appendUtf8Text(std::string_view utf8);
    // Characters that are the same in ASCII (0x20-0x7E but ↑ and £), at once.
    void appendAscii(const std::uint8_t* text, std::size_t size) { text_.append(reinterpret_cast<const char*>(text), size); }
    void reserve(std::size_t size) { text_.reserve(size); }
    static bool IsAscii(std::uint8_t code) { return code >= 0x20 && code < 0x7F && code != 0x5E && code != 0x60; }
    // Drops trailing spaces and hands the text over.
    std::string take();
    const std::string& text() const { return text_; }

private:
    void keyword(std::uint8_t code);
    std::string text_;
};

// `text` with every one of `words` (lower-case) left out, in any case.
std::string WithoutWords(std::string text, std::initializer_list<std::string_view> words);
// The credit text of a name (Line::CreditText): the word "loader" left out.
inline std::string NameCreditText(std::string name) { return WithoutWords(std::move(name), {"loader"}); }
// How an archive-info field's line is judged a credit (Line::Credit,
// Line::CreditText), by its label ("Authors", "Origin") and value.
struct FieldCredit {
    bool Credit = false;
    std::optional<std::string> Text;
};
FieldCredit ArchiveFieldCredit(std::string_view label, std::string_view value);

// A name field of a tape header or catalogue entry: ZX characters with
// control codes shown as '?', trailing spaces dropped.
std::string ZxName(Bytes name);

// Appends the code point `c` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// TZX text (Windows-1252) split into its lines at CR, LF or CR LF; control
// characters become spaces, each line is trimmed, empty lines are dropped.
// At most `maxLines` lines; `cut`, if given, tells whether more were left.
std::vector<std::string> Cp1252Lines(Bytes text, std::size_t maxLines = MaxBlockLines, bool* cut = nullptr);

// Source offsets of a file's bytes: consecutive from `Base`, or in 256-byte
// sectors that each start at their own offset.
struct OffsetMap {
    std::uint64_t Base = 0;
    std::vector<std::uint64_t> Sectors;
    std::uint64_t operator()(std::uint64_t at) const
    {
        if (Sectors.empty())
            return Base + at;
        const std::uint64_t s = at / 256;
        return s < Sectors.size() ? Sectors[s] + at % 256 : Sectors.back() + 256;
    }
};

// Lists the BASIC program `program` (its lines only, without variables) as
// "basic-line" lines.
void ListBasic(Bytes program, const OffsetMap& offsets, Sink& sink);

// The colour of the program's last BORDER whose argument is a number as it
// is typed (BORDER 1, not BORDER x or BORDER 1+1), read from its hidden
// form, when 0-7; strings and REMs are skipped. Nothing when there is none.
std::optional<std::uint8_t> LastBorder(Bytes program);

// The BASIC program in a Spectrum's memory as a snapshot holds it: `ram`
// holds the addresses from 0x4000 on (at least the system variables), the
// program lies from PROG to VARS. Listed as "basic-line" lines, the byte at
// `address` at offset base + address - 0x4000; nothing when the program is
// empty, a "warning" when PROG and VARS do not make sense.
void ListMemoryBasic(Bytes ram, std::uint64_t base, Sink& sink);

// The 256-byte sectors of a TR-DOS disk, by logical track (cylinder * 2 +
// side on double-sided disks) and sector (0-15): the image itself, or a
// table of where an FDI image stores each one.
struct SectorSource {
    Bytes Image;
    // Empty: sector s of track t is at (t * 16 + s) * 256. Otherwise the
    // offset of each sector by t * 16 + s, or -1 where it is not stored.
    std::vector<std::int64_t> Table;

    // The sector's offset in the image, or nothing when it is not there.
    std::optional<std::uint64_t> find(unsigned track, unsigned sector) const;
};

// The TR-DOS catalogue of `disk` (sectors 0-8 of track 0 must be there):
// label, information, entries and the listings of B files.
void ListTrdos(const SectorSource& disk, Sink& sink);

// One catalogue entry (the first 14 bytes of a TR-DOS entry, as SCL keeps
// them) as its line's text, e.g. `game.C: start 24576, length 6912, 27 sectors`.
// `autostart` is a B file's start line, if it has one.
std::string CatalogueEntryText(Bytes entry, std::optional<unsigned> autostart);
// The name of the screen a TR-DOS entry (its first 14 bytes) holds, "NAME.C",
// when it is one: a C file of ScreenSize bytes loading at 16384.
std::optional<std::string> ScreenFileName(Bytes entry);
// A B file's program (its first `program length` bytes) and autostart line.
struct BasicFile {
    Bytes Program;
    std::optional<unsigned> Autostart;
};
BasicFile SplitBasicFile(Bytes entry, Bytes file);

// A tape's blocks, shared by TAP, TZX and PZX: a standard header is
// remembered so that the data block after it is named and, for a program,
// listed. A screen (a block of 6912 data bytes, after a SCREEN$ header or
// none) goes with its data line, bordered by the last BORDER of the tape's
// programs before it.
class TapeBlocks {
public:
    // One block: flag, data and checksum. `offset` is the source offset of
    // its flag byte and `lineOffset` that of the line naming it; `number`
    // its place in the file, counted from 1, which names its screen.
    void block(Bytes block, std::uint64_t offset, std::uint64_t lineOffset, unsigned number, Sink& sink);
    // The tape ends at `offset`, where `partial` is what there is of a
    // block the file ends inside (from its flag on; empty when none): a
    // screen a header announced is warned as cut short.
    void end(Bytes partial, std::uint64_t offset, Sink& sink);

private:
    struct Header {
        unsigned Type = 0;
        unsigned Length = 0;
        unsigned Param1 = 0;
        unsigned Param2 = 0;
        bool screen() const;
    };
    std::optional<Header> pending_;
    std::optional<std::uint8_t> border_;
};

// zlib-compressed bytes (with the zlib header) inflated to at most
// `limit` bytes. Done: the stream ended inside `compressed`. Damaged: the
// data is not a valid stream, or it ends early. Over: more than `limit`
// bytes would come out; `Out` holds the first `limit`.
struct Inflated {
    enum class End { Done, Damaged, Over };
    End Status = End::Done;
    std::vector<std::uint8_t> Out;
};
Inflated Inflate(Bytes compressed, std::uint64_t limit);

// UTF-8 (PZX) and code page 437 (Teledisk) text split into lines as
// Cp1252Lines does; invalid UTF-8 shows as U+FFFD, and a zero byte also ends
// a line.
std::vector<std::string> Utf8Lines(Bytes text, std::size_t maxLines = MaxBlockLines, bool* cut = nullptr);
std::vector<std::string> Cp437Lines(Bytes text, std::size_t maxLines = MaxBlockLines, bool* cut = nullptr);

// Okumura's LZHUF (Teledisk's advanced compression) unpacked to at most
// `limit` bytes; `over` tells whether more would have come. Stops where the
// input ends, so a few bytes from the last byte's padding bits may trail.
std::vector<std::uint8_t> Lzhuf(Bytes packed, std::uint64_t limit, bool* over = nullptr);

// Sectors read from a disk image's tracks (UDI, TD0), put together as the
// disk's bytes: a plain TR-DOS image when track 0 holds a TR-DOS system
// sector, otherwise every sector in track order. Handed out as the derived
// source "disk", with warnings for sectors that are missing or damaged.
class DiskSectors {
public:
    DiskSectors(unsigned sides, std::uint64_t offset) : sides_(sides), offset_(offset) {}
    // A track record at `offset`, cylinder and side by its place in the image.
    void track(unsigned cylinder, unsigned side, std::uint64_t offset);
    // A sector of the last track: its id, its data and where that lies.
    // False once the sectors would pass the derived sources' room.
    bool sector(unsigned r, unsigned n, Bytes data, std::uint64_t offset, bool good, const Sink& sink);
    void finish(Sink& sink);

private:
    struct Track {
        unsigned Cylinder, Side;
        std::uint64_t Offset;
    };
    struct Sector {
        std::size_t Track;
        unsigned R, N;
        std::size_t At, Size; // in data_
        std::uint64_t Offset;
        bool Good;
    };
    unsigned sides_;
    std::uint64_t offset_;
    std::vector<Track> tracks_;
    std::vector<Sector> sectors_;
    std::vector<std::uint8_t> data_;
};

void DecodePzx(Bytes bytes, Sink& sink);
void DecodeTd0(Bytes bytes, Sink& sink);
// The sectors on a UDI image's raw tracks, after its header line.
void DecodeUdiTracks(Bytes bytes, Sink& sink);

void DecodeTap(Bytes bytes, Sink& sink);
void DecodeTzx(Bytes bytes, Sink& sink);
void DecodeTrd(Bytes bytes, Sink& sink);
void DecodeScl(Bytes bytes, Sink& sink);
void DecodeFdi(Bytes bytes, Sink& sink);
void DecodeUdi(Bytes bytes, Sink& sink);
// A name field that ends at its first zero byte (or fills the field), as
// one line of Windows-1252 text.
std::string FieldText(Bytes field);
// An emulator's creator record as SZX and RZX files keep it: the line
// "Creator: <name> <major>.<minor>", a credit by its field, then the lines
// of its free-form data at `customAt` when that is text all through.
void AddCreator(std::uint64_t at, Bytes name, unsigned major, unsigned minor, Bytes custom, std::uint64_t customAt,
                Sink& sink);

void DecodeSzx(Bytes bytes, Sink& sink);
void DecodeRzx(Bytes bytes, Sink& sink);

// The RLE of .z80 snapshots (ED ED count value, or a byte as it is) unpacked
// into `out`, at most `capacity` bytes; with no `out` it only counts. Full:
// `capacity` bytes came out (Read says how much input they took). Input:
// the input ran out first. ZeroRun: a run of length 0. CutRun: ED ED in the
// input's last 3 bytes. Over: a run passes `capacity`.
struct Unpacked {
    enum class Stop { Full, Input, ZeroRun, CutRun, Over };
    Stop End = Stop::Input;
    std::size_t Read = 0;
    std::size_t Written = 0;
};
Unpacked UnpackZ80(Bytes in, std::uint8_t* out, std::size_t capacity);
bool LooksLikeZ80(Bytes head, std::uint64_t size, std::string_view name);
bool LooksLikeSna(Bytes head, std::uint64_t size);
void DecodeZ80(Bytes bytes, Sink& sink);
void DecodeSna(Bytes bytes, Sink& sink);

// +3 disks, Hobeta files and Microdrive cartridges.
bool LooksLikeHobeta(Bytes head, std::uint64_t size, std::string_view name);
bool LooksLikeMdr(Bytes head, std::uint64_t size);
// A saved file's type, length and start or autostart line, as a +3DOS or
// Microdrive header gives them: "Program, length 62, LINE 10".
std::string SavedHeaderText(unsigned type, unsigned length, unsigned param1);
void DecodeDsk(Bytes bytes, Sink& sink);
void DecodeHobeta(Bytes bytes, Sink& sink);
void DecodeMdr(Bytes bytes, Sink& sink);

} // namespace zx::detail
