// 16-bit text: the runs of characters written two bytes each, little-endian
// (Windows resources, UTF-16LE) or big-endian, as `strings -e l` and
// `strings -e b` find them.
//
// A character is a pair of bytes; its code is 32..126 or it is none. Any
// other code ends a run: controls (TAB included, as in the 7-bit rules),
// 0x7F, every code above 126, surrogates too. No code reads as a space and
// none adds a last character: the 7-bit rules for 0x7F and for high bytes
// have no 16-bit counterpart.
//
// Pairs are read at both byte phases: from even offsets and from odd ones.
// Two runs of different phases never share a byte (where one run has a
// printable low byte, the other would need a zero high byte, and the other
// way round), so every byte belongs to at most one run and the runs of both
// phases, merged, come in the order of their offsets, which is also the
// order they end in. A run is delivered when the pair after it ends it; a
// run still open at the end of a source is dropped, as in the 7-bit rules,
// and so is an odd last byte.
//
// Each run at least `Tolerance` characters long (and never an empty one: a
// Tolerance of 0 or less lists every run of one character or more) goes to
// AddFoundString as its 7-bit text, with the byte offset of its first
// character: the same punctuation filter, trimming and credit test as 7-bit
// runs. A trimmed line stands at its first character kept, counted in
// characters from the run's start, so a line's offset is the run's offset
// plus twice the spaces trimmed off its front.
//
// This is a plain pass over the bytes, separate from the 7-bit scanner.
#pragma once

#include "harvest/harvest.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace harvest {

enum class ByteOrder { LittleEndian, BigEndian };

// The 16-bit rules fed with bytes in blocks, as StreamScanner feeds the
// 7-bit ones: the bytes of one source fed in order, in blocks of any size,
// give the same lines, with offsets counted from the source's first byte.
// Appends to `Result` without clearing it; sources follow one another, each
// starting with no run open.
class WideScanner {
public:
    // `Control`, if given, receives BytesDone (added to what it holds) and
    // is checked against its MemoryBudget after each block fed; past it,
    // feed() throws MemoryLimitError with no name, at the bytes fed so far.
    WideScanner(ByteOrder Order, std::int32_t Tolerance, ScanResult& Result, ScanControl* Control = nullptr);

    void feed(const void* data, std::size_t size);
    // Ends the current source, dropping a run still open.
    void finish();
    // Bytes fed to the current source so far.
    std::uint64_t position() const noexcept { return position_; }

private:
    struct Phase {
        std::string run;          // the run's characters so far
        std::uint64_t start = 0;  // offset of its first character
    };
    void pair(unsigned first, unsigned second, std::uint64_t at);

    ByteOrder order_;
    std::int32_t tolerance_;
    ScanResult& result_;
    ScanControl* control_;
    Phase phases_[2];
    unsigned previous_ = 0;       // the byte before position_, if any
    std::uint64_t position_ = 0;
};

// Scans exactly File.size() bytes of an opened file by the 16-bit rules of
// `Order`, on the calling thread, and fills `Result` (cleared first), as
// ExtractRuns(const ScanFile&, ...) does for 7-bit text: the same
// Control.BytesTotal and BytesDone, Cancel looked at once per block,
// MemoryLimitError past Control.MemoryBudget naming the file by its absolute
// path, FileError (Read) when a read fails, and a file that shrinks ends
// the scan early. With `Receive`, the lines go to it in pieces instead (as
// ExtractRunsPieceByPiece hands them over: in order, a few MB of lines
// each), and Result is left empty.
ScanEnd ExtractWideRuns(const ScanFile& File, ByteOrder Order, std::int32_t Tolerance, ScanResult& Result,
                        ScanControl& Control, const PieceReceiver& Receive = {});

} // namespace harvest
