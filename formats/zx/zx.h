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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/zx/screen.h"

namespace zx {

enum class Format { None, Tap, Tzx, Trd, Scl, Fdi, Udi, Z80, Sna, Szx, Rzx, Dsk, Hobeta, Pzx, Mdr, Td0 };

// Recognise never reads more than this many bytes from a source's start.
inline constexpr std::size_t HeadSize = 4096;
// Sources larger than this are never decoded (no tape or disk is that big).
inline constexpr std::uint64_t MaxDecodedSize = std::uint64_t{64} << 20;

// The format of a source by its content (the name is only a hint, see
// below), from `head` (its first min(size, HeadSize) bytes) and `size` (its
// total size in bytes):
//  - Tzx: "ZXTape!" 0x1A.
//  - Scl: "SINCLAIR".
//  - Fdi: "FDI", 1 or 2 heads, at least one cylinder, a 14-byte header.
//  - Udi: "UDI!" (or "udi!", compressed), a 16-byte header.
//  - Pzx: "PZXT" and the rest of its header (10 bytes).
//  - Td0: "TD" (or "td", compressed), volume 0, 1 or 2 sides and a good
//    header CRC.
//  - Dsk: "MV - CPC" or "EXTENDED CPC DSK", a 256-byte disk information
//    block.
//  - Trd: at most MaxDecodedSize and 1 MiB, at least the catalogue track's
//    first 9 sectors (0x900 bytes); the system sector (sector 9) holds the
//    TR-DOS id 0x10 at 0x8E7 and a first free sector below 16; then either
//    counts that fit a disk (a disk type of 0x16-0x19 at 0x8E3, at most 128
//    files, at most 2544 free sectors: a disk with a damaged entry is still
//    read), or, as real disks get those counts wrong, a disk type of
//    0x16-0x19 or 0x00 and a catalogue whose every entry up to the first
//    whose name starts with 0x00 has a name of characters (its first byte
//    0x01 when deleted, others 0x00 allowed), a type character and a first
//    sector below 16.
//  - Tap: at most MaxDecodedSize; either a first block that is a standard
//    header (length 19, flag 0, type 0-3, checksum good), or a source wholly
//    inside the head that is an exact chain of blocks, each at least 2 bytes
//    long, with flag 0x00 or 0xFF and a good checksum.
//  - Sna: exactly 49179 bytes (48K), 131103 or 147487 (128K), with an
//    interrupt mode (byte 25) of at most 2 and a border (byte 26) of at most 7.
//  - Z80: at most MaxDecodedSize, a 30-byte header whose interrupt mode
//    (byte 29 bits 0-1) is at most 2, and either
//      a PC of 0 (versions 2 and 3): an extra header length of 23, 54 or 55
//      at 30, then page blocks (length, page 0-18, data; length 0xFFFF for
//      16384 stored bytes) that end exactly at the file's end as far as the
//      head shows them, an SLT block (length 0, page 0, "SLT") ending them;
//    or any other PC (version 1), only when `name` ends in ".z80" (any
//    case), since nothing else tells it from other bytes: compressed (bit 5
//    of byte 12, 0xFF read as 1), at least 34 bytes whose RLE in the head
//    has no run of length 0 and no more than 49152 bytes, and when the whole
//    file is in the head, exactly 49152 bytes and the end marker 00 ED ED 00;
//    not compressed, at least 30 + 49152 bytes.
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
// beside their plausibility checks: a version 1 Z80 snapshot needs it.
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
    //  "catalogue-tail"   text in a TR-DOS catalogue after its end marker
    //                 (old entries, greetings), never read as files
    //  "snapshot-info", "snapshot-chunk"   an SZX snapshot's machine, a chunk
    //  "rzx-version", "rzx-block"   an RZX recording's version, a block
    //  "creator"      the program that wrote a snapshot or recording, and
    //                 the text it added
    //  "file-name"    the name of a file a snapshot or recording refers to
    //  "pzx-version", "pzx-block"   the PZX version, a block without text
    //  "pzx-browse"   a PZX browse point's text: Browse: Side B
    //  "td0-comment"  a line of a Teledisk image's comment
    //  "snapshot-info" a snapshot's format, version and machine
    //  "snapshot-page" one memory page of a snapshot: where it lies, its size
    //  "file-header"  a +3DOS file's header: +3DOS header: Program, length 62, LINE 10
    //  "warning"      something wrong that decoding went past
    //  "stopped"      where and why decoding (or a listing) stopped early
    std::string_view Kind;
    // UTF-8, one line, no control characters.
    std::string Text;
    // A credit by its field alone: an archive-info Publisher, Authors or
    // Year line (but a value "None"), a snapshot's or recording's
    // "Creator:" line. Lines that read like credits are the caller's to
    // find with the engine's credit keyword test, on CreditTestText of:
    //  - CreditText, when set: the part of the line that is the image's own
    //    words, where the decoder knows it; empty when none of it may read
    //    as a credit;
    //  - otherwise Text, in the lines that are not IsOwnWording(Kind).
    bool Credit = false;
    // Set for:
    //  - "basic-line": the text of its string literals and REMs, joined by
    //    spaces (keywords, variables and numbers are no one's credit:
    //    RESTORE, LET BYTE);
    //  - "tap-header" and "catalogue-entry" (TR-DOS, SCL, Hobeta): the name,
    //    the word "loader" left out, as nearly every tape has one;
    //  - "archive-info": empty for Title, Language, Type, Price and Loader
    //    and for a value "None"; for Origin, Comment and other fields their
    //    value, the words "version" and "ver." left out (they name a
    //    release, "128k Version", not who made it). Publisher, Authors and
    //    Year are Credit.
    std::optional<std::string> CreditText;
    // The screen this line names, when the bytes it describes are a whole
    // screen (see screen.h): a tape's data block, a disk file, a snapshot's
    // display memory. Which lines carry one is said below, format by format.
    std::optional<Screen> Picture;

    friend bool operator==(const Line&, const Line&) = default;
};

// The one line Decode gives for a source larger than MaxDecodedSize.
Line TooLargeLine();

// The structure lines of a whole source of a recognised format, in source
// order. Never throws on any bytes (only std::bad_alloc when memory runs
// out); None gives no lines, and a source larger than MaxDecodedSize gives
// one "stopped" line. Output is capped: a BASIC listing or a
// text gives at most 10000 lines and a source at most 200000, each cap
// saying so; one line longer than 1 MiB is cut there, a "warning" after it
// giving its length, and decoding goes on.
//
// What each format gives:
//  - TAP: one line per block; a header's data block that holds a program is
//    followed by its BASIC listing.
//    A listing shows what LIST would and what it hides: a line numbered
//    above 9999 (loaders hide lines at 65281, 65535) is listed with
//    "[line number above 9999]"; a line whose length runs past the program
//    is taken up to the next line that fits (or the program's end), with a
//    warning after it; an ENTER inside a line shows as "⏎" and the line goes
//    on to its stated end; in string literals and REMs 0x90-0xA4 are
//    user-defined graphics (Ⓐ-Ⓤ), elsewhere 0xA3 and 0xA4 are SPECTRUM and
//    PLAY.
//    A screen goes with the line of a data block that holds exactly 6912
//    bytes (block length 6914) after a header saying CODE 16384,6912 (shown
//    as SCREEN$), or with no header before it: named "blockN", N the
//    block's place in the file counted from 1, its border the last BORDER
//    with a number as typed (0-7) in a program listed earlier on the tape.
//    A SCREEN$ header whose data block holds fewer bytes, or is cut off by
//    the file's end, is warned ("the screen is cut short: N of 6912 bytes").
//  - TZX: the version, then one or more lines per block: the texts of group,
//    select, text, message, archive-info, hardware and custom-info blocks,
//    standard, turbo and pure data blocks as TAP blocks (screens too,
//    numbered among all TZX blocks), the kind of any other block; unknown
//    blocks are skipped by their length word. Bytes
//    after an archive-info block's last field are warned and their text
//    shown ("After the fields: ...").
//  - TRD, and FDI where track 0's sectors 1-9 are stored: the disk label and
//    information (a file count that disagrees with the catalogue warned),
//    one line per catalogue entry, each B file's listing, the screen of a
//    live C file of 6912 bytes at 16384 whose sectors are all there (named
//    "NAME.C"; sectors past the image warned instead); then, under a line
//    "after the end of the catalogue:", the text the catalogue holds past its
//    end marker. FDI also gives its comment.
//  - SCL: its file count, the entries, each B file's listing and each
//    screen (as TRD; one cut off by the file's end warned).
//  Every snapshot's display memory (6912 bytes from 0x4000: on a 128K RAM
//  bank 5, or bank 7 when the paging register chose the shadow screen) is
//  a screen named "display" on its "snapshot-info" line, with the border the
//  snapshot holds (SNA's byte 26, Z80's byte 12 bits 1-3, SZX's SPCR chunk);
//  none when that memory is missing or short.
//  - SZX: the version and machine, the creator (name, version words as
//    they are, its text), a line per chunk; the names of tape and disk
//    files it refers to. Derived sources: "RAM bank N" for each RAM page
//    (its BASIC program listed in its Lines, each line on the page its
//    first byte is on), the pages of interfaces ("DivIDE RAM page N", ...),
//    "custom ROM", "Interface 2 cartridge", and embedded images ("tape.tzx",
//    "+3 disk A.dsk", "Beta disk A.trd").
//  - RZX: the version, the creator, a line per block, one line summing up
//    each input recording (never a line per frame). Each embedded snapshot
//    is a derived source "snapshot N.<extension>", inflated, not decoded.
//  - UDI: one line naming it, with its geometry; the sectors found on its
//    MFM tracks (sync bytes, ID and data marks, CRCs) put together as the
//    derived source "disk", with warnings for damaged or missing ones.
//  - PZX: the version, the header's title and key/value strings as archive
//    info (labelled as TZX labels them), data blocks as TAP blocks (screens
//    numbered among all PZX blocks, the header's first), browse
//    texts, and a line for each other block.
//  - TD0: its header, the comment's date and text, and its sectors (raw,
//    repeated pairs or fragments; LZHUF-packed in the "td" kind) put
//    together as the derived source "disk".
//  UDI and TD0 disks that hold a TR-DOS system sector on track 0 derive a
//  plain TRD image (missing sectors as zeros), whose catalogue the caller
//  lists by decoding it; other disks derive their sectors in track order.
//  - Z80: the version and the machine (version 1: always a 48K, and whether
//    it is compressed), then for versions 2 and 3 one line per page block
//    (its page, size and whether it is compressed). The memory, unpacked,
//    as derived sources: a 48K's RAM as one "memory 16384-65535" (from
//    version 1's body, or pages 8, 4 and 5, a page that is missing left
//    zero; the name's end is the last address decoded when less came out),
//    a 128K's as "RAM bank 0" to "RAM bank 7" (to 15 on a Scorpion), ROMs as
//    "ROM page N", other pages as "page N". The BASIC program is listed in
//    the lines of the 48K memory or of RAM bank 5 (on a 128K, only as far
//    as it lies within bank 5).
//  - SNA: the machine (48K, or 128K with the bank paged in), for a 128K one
//    line per RAM bank where it lies, then the BASIC program in memory
//    listed at its file offsets. The RAM is stored as it is: 0x4000-0xFFFF
//    as paged in, in address order, then each other bank whole, so there
//    are no derived sources.
//  - DSK: the image's geometry and creator. On a +3DOS disk the disk
//    layout (sector 1 of track 0, or the +3's standard one), the
//    label and one line per directory file (its extents together), deleted
//    files marked; each live file is put together from its blocks into a
//    derived source named "NAME.EXT" at the offset of its first byte,
//    whose lines are its PLUS3DOS header ("file-header"; for CODE 16384,6912
//    with the screen, named as the directory names the file) and a
//    program's listing. A CPC disk gets its format named and no catalogue.
//  - Hobeta: the header as a TR-DOS catalogue entry, a bad checksum
//    warned, a B file's listing, a screen as TRD's.
//  - MDR: the cartridge's size, file count and free sectors, its name, one
//    line per file (its header's type, length and start; the screen of a
//    CODE 16384,6912 file whose records are all there), each file put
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

// Whether sources of `format` may give derived sources: those whose bytes
// are compressed or scattered. Tapes and TR-DOS images never do.
bool MayDerive(Format format);

// Decode, with the derived sources beside the lines: Decode(f, b) is
// DecodeAll(f, b).Lines.
Decoded DecodeAll(Format format, std::span<const std::uint8_t> bytes);

// True for the kinds whose text is this decoder's own wording, never the
// image's: block sizes in "bytes", machine names with "version". The credit
// keywords would find credits in them that nobody wrote. They are
// "tap-data", "tzx-block", "tzx-version", "tzx-hardware", "disk-info",
// "snapshot-info", "snapshot-chunk", "rzx-version", "rzx-block",
// "pzx-version", "pzx-block", "snapshot-page", "file-header", "warning" and
// "stopped".
bool IsOwnWording(std::string_view kind);

// The text the credit keyword test reads for a structure line's text: "©"
// as "(c)", "®" as "(r)", "™" as "(tm)"; everything else as it is.
std::string CreditTestText(std::string_view utf8Text);

} // namespace zx
