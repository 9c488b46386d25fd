// ZX tape and disk images built from bytes for the decoder tests.
#pragma once

#include "formats/zx/zx.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zxtest {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(std::string_view text);
// The bytes as a string, to be written to a file.
std::string AsString(const Bytes& bytes);
Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Le16(unsigned value);
Bytes Le32(std::uint32_t value);

// A tape block as a TAP file stores it: length, flag, data, checksum
// (`checksumFix` is XORed into the checksum to spoil it).
Bytes TapBlock(std::uint8_t flag, const Bytes& data, std::uint8_t checksumFix = 0);
// A standard header's block: type, 10-character name, length, two parameters.
Bytes TapHeader(std::uint8_t type, std::string_view name, unsigned length, unsigned param1, unsigned param2);
// A BASIC line: number (big-endian), length, the tokenised text and ENTER.
Bytes BasicLine(unsigned number, const Bytes& text);
// A number's hidden 5-byte form after 0x0E, as a small integer.
Bytes Number(unsigned value);
// A program saved to tape: header and data block.
Bytes TapProgram(std::string_view name, unsigned autostart, const Bytes& program);

// A TZX file of the given blocks (each with its ID byte).
Bytes Tzx(std::initializer_list<Bytes> blocks);
// An archive-info block (0x32) of (id, text) fields.
Bytes TzxArchiveInfo(const std::vector<std::pair<std::uint8_t, std::string>>& fields);
// A standard speed data block (0x10) around a TAP block's content.
Bytes TzxData(const Bytes& tapBlock);

// A catalogue entry of a TR-DOS disk.
struct TrdFile {
    std::string Name; // 8 characters at most
    char Type;
    unsigned Start;   // B: length with variables
    unsigned Length;  // B: program length
    Bytes Data;       // stored from the next free sector on
    std::uint8_t FirstByte = 0; // 0x01 for a deleted entry, 0 to keep the name's
};
Bytes Trd(const std::vector<TrdFile>& files, std::string_view label, std::size_t tracks = 3);
Bytes Scl(const std::vector<TrdFile>& files);
// An FDI image holding `trd`'s first `tracks` logical tracks, with `comment`.
Bytes Fdi(const Bytes& trd, std::string_view comment, unsigned tracks = 2);

// A PZX block: tag, size and body.
Bytes PzxBlock(std::string_view tag, const Bytes& body);
// The PZXT header block: version 1.0 and the strings, each ended by a zero
// byte but the last when `endLast` is false.
Bytes PzxHeader(const std::vector<std::string>& strings, bool endLast = true);
// A DATA block of standard pulses around a TAP block's flag, data and
// checksum (as TapBlock makes it, length first).
Bytes PzxData(const Bytes& tapBlock);
Bytes Pzx(std::initializer_list<Bytes> blocks);

// UDI's CRC-32 and the floppy controller's CRC-16, as the images store them.
std::uint32_t UdiCrc(const Bytes& bytes);
unsigned FdcCrc(const Bytes& bytes);
// A UDI image of `trd` on MFM tracks of `sides` sides, sectors interleaved
// 1, 9, 2, 10, ...; `edit` may change each track's raw bytes before they
// are stored (cylinder, side, raw track, sync bitmap).
struct UdiTrack {
    Bytes Raw;
    Bytes Sync;
};
using UdiEdit = void (*)(unsigned cylinder, unsigned side, UdiTrack& track);
UdiTrack MfmTrack(const Bytes& trd, unsigned track, unsigned cylinder, unsigned side);
Bytes Udi(const Bytes& trd, unsigned sides = 2, UdiEdit edit = nullptr);

// Teledisk's CRC-16.
unsigned Td0Crc(const Bytes& bytes);
// A Teledisk image of `trd` (256-byte sectors 1-16 on each track), each
// sector stored by the smallest of the three methods; with a comment when
// `comment` is not empty (dated 1987-05-12 13:45:30); LZHUF-packed as
// "td" when `packed`.
Bytes Td0(const Bytes& trd, unsigned sides, std::string_view comment, bool packed = false);
// Okumura's LZHUF, the encoder: literals and matches found by search.
Bytes LzhufPack(const Bytes& data);

// A B file's bytes: the program, then 0x80 0xAA and the autostart line.
Bytes BasicFile(const Bytes& program, unsigned autostart);

// zlib's compress2 at its best level.
Bytes Zlib(const Bytes& data);
// An SZX snapshot: header for `machine`, then the chunks.
Bytes Szx(unsigned machine, std::initializer_list<Bytes> chunks);
// One SZX chunk; `id` is NUL-padded to 4 characters.
Bytes SzxChunk(std::string_view id, const Bytes& body);
Bytes SzxCreator(std::string_view name, unsigned major, unsigned minor, std::string_view custom = {});
// A RAM page chunk, zlib-compressed or as it is.
Bytes SzxRamPage(unsigned bank, const Bytes& page, bool compressed);
// Bank 5 as a snapshot holds it: system variables PROG and VARS around
// `program`, stored at 0x5CCB (23755).
Bytes Bank5(const Bytes& program);
// An RZX recording of the given blocks; one block: id, length, body.
Bytes Rzx(std::initializer_list<Bytes> blocks);
Bytes RzxBlock(std::uint8_t id, const Bytes& body);
// The RLE of .z80 snapshots as their encoders write it: runs of 5 or more
// equal bytes, and of 2 or more ED bytes, as ED ED count value (count at
// most 255); other bytes as they are, and the byte after a lone ED always
// as it is, so that it never starts a run code.
Bytes Z80Rle(const Bytes& data);
// A 48K Spectrum's memory from 0x4000: zero, but for `program` at 23755
// and the system variables PROG and VARS around it.
Bytes Memory48(const Bytes& program);
// A version 1 .z80 (PC 0x8000) holding `memory` (49152 bytes), compressed
// and ended by 00 ED ED 00, or stored as it is.
Bytes Z80v1(const Bytes& memory, bool compressed);
// The header of a version 2 (extra length 23) or 3 (54 or 55) .z80 for the
// hardware mode, without pages; `modified` sets the "modify hardware" bit.
Bytes Z80Header(unsigned extraLength, unsigned hardware, bool modified = false);
// A .z80 page block: compressed by Z80Rle, or stored (length 0xFFFF).
Bytes Z80Page(unsigned page, const Bytes& data, bool compressed = true);
// A 48K .sna: header (IM 1) and the memory from 0x4000.
Bytes Sna48(const Bytes& memory);
// A 128K .sna of the eight banks with `paged` at 0xC000, stored as a
// Spectrum's emulators store it.
Bytes Sna128(const std::vector<Bytes>& banks, unsigned paged, bool trdos = false);
// A CPCEMU disk image of single-sided tracks of 9 sectors of 512 bytes,
// each stored in the order of `Ids` (ids 1-9 in order when empty), filled
// with 0xE5 but for `Sectors`.
struct DskDisk {
    unsigned Tracks = 40;
    std::vector<std::uint8_t> Ids;
    // Contents by (track, sector id), at most 512 bytes each.
    std::map<std::pair<unsigned, unsigned>, Bytes> Sectors;
    // Extended images only: tracks left unformatted, and tracks whose
    // sectors are stored twice (weak sectors; the second copy spoilt).
    std::set<unsigned> Unformatted;
    std::set<unsigned> Weak;
};
Bytes Dsk(const DskDisk& disk, bool extended = false);
// A file on a +3 disk: name, type, user and the bytes (a PLUS3DOS header
// included, if it has one).
struct Plus3File {
    std::string Name;
    std::string Type;
    Bytes Data;
    std::uint8_t User = 0;
};
// +3DOS's standard format (sector 1 of track 0 left blank): the directory
// in blocks 0-1 (track 1 sectors 1-4), the files from block 2 on, each in
// extents of 16 blocks; directory entries in the order of the files.
DskDisk Plus3(const std::vector<Plus3File>& files);
// A file's bytes behind a PLUS3DOS header: type, the two parameters.
Bytes Plus3Headed(std::uint8_t type, unsigned param1, unsigned param2, const Bytes& body);
// A Hobeta file: header (with its checksum, plus `checksumFix`) and the
// body padded to whole sectors.
Bytes Hobeta(std::string_view name, char type, unsigned param1, unsigned param2, const Bytes& body,
             unsigned checksumFix = 0);
// A Microdrive record: the file it belongs to, its number, whether it is the
// last and whether the file was SAVEd (its record 0 then starts with the
// 9-byte header), and its bytes (at most 512).
struct MdrRecord {
    std::string File;
    unsigned Number;
    bool Last;
    bool Saved;
    Bytes Data;
};
// A cartridge of `sectors` sectors, numbered down from 254, holding the
// records in that order and free sectors after them; the write-protect
// byte follows.
Bytes Mdr(std::string_view cartridge, const std::vector<MdrRecord>& records, unsigned sectors = 10,
          bool writeProtected = false);

// A screen's 6912 bytes whose cells tell where they are: cell (column,
// row) has paper (column + row) % 8, bright from row 12 down, and ink
// 7 - paper; the bitmap is clear but for the top-right cell, all ink.
Bytes PatternScreen();
// The colour of pixel (x, y) of PatternScreen() as an index of
// zx::Palette().
int PatternScreenColour(int x, int y);

// 6912 bytes of display memory in a pattern of its own for each `seed`.
Bytes ScreenBytes(unsigned seed);
// An image of each kind that holds a screen, with where the screen is named:
// a line of the image's own lines, or of the derived source `Source`, shown
// as "kind: text".
struct ScreenFixture {
    std::string Name;
    zx::Format Format;
    Bytes Data;
    std::string Source;
    std::string Line;
    zx::Screen Screen;
};
std::vector<ScreenFixture> ScreenImages();

// The lines as "offset kind: text", a credit marked with " *".
std::vector<std::string> Show(const std::vector<zx::Line>& lines);

// Well-formed images of every format, with their names, for tests that
// run over all of them.
struct Fixture {
    std::string Name;
    zx::Format Format;
    Bytes Data;
};
std::vector<Fixture> WellFormed();
// The bytes of the well-formed fixture named `name`.
Bytes WellFormedNamed(std::string_view name);

} // namespace zxtest
