// ZX Spectrum tapes and disks: what they say about themselves.
//
// Recognises a tape or disk image by its content and decodes it into
// structure lines: a tape's headers and data blocks, a TZX file's texts and
// archive information, BASIC programs listed as the Spectrum lists them, a
// TR-DOS disk's catalogue. The lines are an addition beside the raw lists of
// the engine; nothing here reads or changes those.
//
// Every length, count and offset in an image is untrusted. Decoding reads
// only inside the bytes it is given, never follows jumps or calls, allocates
// only in proportion to what it emits (never by a count or length read from
// the file), and caps its output. Where it cannot go on it emits what it
// decoded so far and a line of kind "stopped" saying where (an offset in the
// source) and why.
//
// A format whose bytes are compressed or scattered (a snapshot's memory, a
// disk whose sectors must be put in order) also hands out derived sources:
// the decoded bytes, named, for the caller to scan as sources of their own.
//
// Standard library and zlib only; no window code and no dependency on the
// engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

enum class Format { None, Tap, Tzx, Trd, Scl, Fdi, Udi, Z80, Sna, Szx, Rzx, Dsk, Hobeta, Pzx, Mdr, Td0 };

// Recognise never reads more than this many bytes from a source's start.
inline constexpr std::size_t HeadSize = 4096;
// Sources larger than this are never decoded (no tape or disk is that big).
inline constexpr std::uint64_t MaxDecodedSize = std::uint64_t{64} << 20;

// The format of a source, by content only (never by name), from `head` (its
// first min(size, HeadSize) bytes) and `size` (its total size in bytes):
//  - Tzx: "ZXTape!" 0x1A.
//  - Scl: "SINCLAIR".
//  - Fdi: "FDI", 1 or 2 heads, at least one cylinder, a 14-byte header.
//  - Udi: "UDI!" (or "udi!", compressed), a 16-byte header.
//  - Dsk: "MV - CPC" or "EXTENDED CPC DSK", a 256-byte disk information
//    block.
//  - Trd: at most MaxDecodedSize and 1 MiB, at least the catalogue track's
//    first 9 sectors (0x900 bytes); the system sector (sector 9) holds the
//    TR-DOS id 0x10 at 0x8E7, a disk type of 0x16-0x19 at 0x8E3, at most 128
//    files, a first free sector below 16 and at most 2544 free sectors.
//  - Tap: at most MaxDecodedSize; either a first block that is a standard
//    header (length 19, flag 0, type 0-3, checksum good), or a source wholly
//    inside the head that is an exact chain of blocks, each at least 2 bytes
//    long, with flag 0x00 or 0xFF and a good checksum.
//  - Mdr: 543 * n bytes, or one more (the write-protect flag), n from 1 to
//    254; a sector in the head with a good header (flag bit 0 set, sector
//    number 1-254, checksum) and a good record descriptor (flag bit 0
//    clear, checksum).
//  - Hobeta: a 17-byte header whose name and type bytes are all 0x20 or
//    above, whose byte 13 is 0 and byte 14 (sectors) is not, and whose file
//    fits: the length (B: word 9, program and variables; others: word 11)
//    <= size - 17 <= sectors * 256. Then the checksum at 15 (257 * the sum
//    of bytes 0-14 + 105, 16 bits) must be good; a bad one is accepted
//    only when `name`'s extension starts with "$" (".$B", ".$c"), as some
//    copiers write it wrong.
// Signatures come first, then TRD and TAP, so neither MDR nor Hobeta takes
// an image that is also one of those.
// Anything else is None: ordinary binaries, archives, text and random bytes
// are not recognised.
//
// `name` is the source's name (a file or member name, or empty when none is
// known). Only the formats that have no signature look at it, as a hint
// beside their plausibility checks (Hobeta's, above).
Format Recognise(std::span<const std::uint8_t> head, std::uint64_t size, std::string_view name = {});

// "TAP", "TZX", "TRD", "SCL", "FDI", "UDI", "Z80", "SNA", "SZX", "RZX", "DSK",
// "Hobeta", "PZX", "MDR", "TD0"; "" for None.
std::string_view FormatName(Format format);

// One structure line.
struct Line {
    // The first byte in the source this line was decoded from.
    std::uint64_t Offset = 0;
    // What the line is; static text that lives as long as the program:
    //  "tap-header"   a standard tape header: Program: "NAME" LINE 10
    //  "tap-data"     any other tape block: Data: 3 bytes / Headerless: ...
    //  "basic-line"   one line of a BASIC listing: 10 REM (c) 1984 ...
    //  "tzx-version", "tzx-block"   the TZX version, a block without text
    //  "tzx-text", "tzx-group", "tzx-select", "tzx-message", "tzx-custom",
    //  "tzx-hardware", "archive-info"   the texts of the TZX blocks
    //  "disk-info", "disk-label", "fdi-comment", "catalogue-entry"
    //  "file-header"  a +3DOS file's header: +3DOS header: Program, length 62, LINE 10
    //  "warning"      something wrong that decoding went past
    //  "stopped"      where and why decoding (or a listing) stopped early
    std::string_view Kind;
    // UTF-8, one line, no control characters.
    std::string Text;
    // A credit by its field alone: an archive-info Publisher, Authors or
    // Year line. Lines that read like credits are the caller's to find, with
    // the engine's credit test on CreditTestText(Text), in the lines that
    // are not IsOwnWording(Kind).
    bool Credit = false;

    friend bool operator==(const Line&, const Line&) = default;
};

// The structure lines of a whole source of a recognised format, in source
// order. Never throws on any bytes (only std::bad_alloc when memory runs
// out); None gives no lines, and a source larger than MaxDecodedSize gives
// one "stopped" line. Output is capped: a BASIC listing or a
// text gives at most 10000 lines and a source at most 200000, each cap
// saying so.
//
// What each format gives:
//  - TAP: one line per block; a header's data block that holds a program is
//    followed by its BASIC listing.
//  - TZX: the version, then one or more lines per block: the texts of group,
//    select, text, message, archive-info, hardware and custom-info blocks,
//    standard, turbo and pure data blocks as TAP blocks, the kind of any
//    other block; unknown blocks are skipped by their length word.
//  - TRD, and FDI where track 0's sectors 1-9 are stored: the disk label and
//    information, one line per catalogue entry, each B file's listing.
//    FDI also gives its comment.
//  - SCL: its file count, the entries and each B file's listing.
//  - UDI: one line naming it, with its geometry.
//  - DSK: the image's geometry and creator. On a +3DOS disk the disk
//    specification (sector 1 of track 0, or the +3's standard one), the
//    label and one line per directory file (its extents together), deleted
//    files marked; each live file is put together from its blocks into a
//    derived source named "NAME.EXT" at the offset of its first byte,
//    whose lines are its PLUS3DOS header ("file-header") and a program's
//    listing. A CPC disk gets its format named and no catalogue.
//  - Hobeta: the header as a TR-DOS catalogue entry, a bad checksum
//    warned, a B file's listing.
//  - MDR: the cartridge's size, file count and free sectors, its name, one
//    line per file (its header's type, length and start), each file put
//    together from its records into a derived source named by the file
//    name, at the offset of its first record's data; a program's listing
//    in that source's lines.
std::vector<Line> Decode(Format format, std::span<const std::uint8_t> bytes);

// Bytes decoded from a source that are not its bytes as they lie (memory
// that was compressed, a file put together from sectors, a disk read from
// its tracks): a source of its own, scanned by the caller as it scans an
// archive member, and decoded again when it is itself a recognised format.
struct DerivedSource {
    // Its name below its parent's: "RAM bank 5", "boot.B", "disk".
    std::string Name;
    // The offset in the parent of the first byte it was decoded from.
    std::uint64_t Offset = 0;
    std::vector<std::uint8_t> Bytes;
    // What the decoder says of these bytes itself (a BASIC program found in
    // a snapshot's memory), offsets counted in Bytes; the caller adds the
    // lines of Recognise and Decode on Bytes after them.
    std::vector<Line> Lines;

    friend bool operator==(const DerivedSource&, const DerivedSource&) = default;
};

// Every derived source of one source holds at most this many bytes in all.
inline constexpr std::uint64_t MaxDerivedSize = std::uint64_t{64} << 20;

struct Decoded {
    std::vector<Line> Lines;
    // In the order they were found; their bytes stay under MaxDerivedSize
    // in all, a "stopped" line saying where the rest was left out.
    std::vector<DerivedSource> Sources;
};

// Decode, with the derived sources beside the lines: Decode(f, b) is
// DecodeAll(f, b).Lines.
Decoded DecodeAll(Format format, std::span<const std::uint8_t> bytes);

// True for the kinds whose text is this decoder's own wording, never the
// image's: block sizes in "bytes", machine names with "version". The credit
// keywords would find credits in them that nobody wrote. They are
// "tap-data", "tzx-block", "tzx-version", "tzx-hardware", "disk-info",
// "file-header", "warning" and "stopped".
bool IsOwnWording(std::string_view kind);

// The text the credit keyword test reads for a structure line's text: "©"
// as "(c)", "®" as "(r)", "™" as "(tm)"; everything else as it is.
std::string CreditTestText(std::string_view utf8Text);

} // namespace zx
