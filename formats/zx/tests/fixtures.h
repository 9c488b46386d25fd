// ZX tape and disk images built from bytes for the decoder tests.
#pragma once

#include "formats/zx/zx.h"

#include <cstdint>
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
