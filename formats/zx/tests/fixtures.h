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

// A B file's bytes: the program, then 0x80 0xAA and the autostart line.
Bytes BasicFile(const Bytes& program, unsigned autostart);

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

} // namespace zxtest
