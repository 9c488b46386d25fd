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
// The bytes are looked at 64 at a time for pairs that may be characters (a
// printable byte beside a zero byte); only where they lie, or a run is
// open, are runs followed pair by pair. Both byte orders can be read in the
// same pass, each into lists of its own. Every line a 16-bit scan lists is
// marked with its encoding (ScanResult::Encodings).
//
// All the text together (MixedScanner, ExtractMixedRuns): the 7-bit runs
// and the 16-bit runs of both byte orders of the same bytes, listed in one
// pair of lists in the order of their offsets; at an equal offset a 7-bit
// line comes first, then a little-endian one (a little- and a big-endian
// line never stand at the same offset). A 16-bit line that starts inside
// the bytes (two a character) of the last 16-bit line listed of the other
// byte order is that line's text read one byte off ("x 0 y 0 z 0" reads
// as "0 y 0 z" the other way), and is left out with its credit lines.
// Otherwise the lines and credit lines are those each rule lists alone.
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
// Appends to the results without clearing them; sources follow one
// another, each starting with no run open.
class WideScanner {
public:
    // `Control`, if given, receives BytesDone (added to what it holds) and
    // is checked against its MemoryBudget after each block fed; past it,
    // feed() throws MemoryLimitError with no name, at the bytes fed so far.
    WideScanner(ByteOrder Order, std::int32_t Tolerance, ScanResult& Result, ScanControl* Control = nullptr);
    // Both byte orders in one pass, each into its own lists.
    WideScanner(std::int32_t Tolerance, ScanResult& LittleEndian, ScanResult& BigEndian,
                ScanControl* Control = nullptr);

    void feed(const void* data, std::size_t size);
    // Ends the current source, dropping a run still open.
    void finish();
    // Bytes fed to the current source so far.
    std::uint64_t position() const noexcept { return position_; }
    // No line listed from now on (until finish()) stands before this offset.
    std::uint64_t settled() const noexcept;

private:
    struct Phase {
        std::string run;          // the run's characters so far
        std::uint64_t start = 0;  // offset of its first character
    };
    struct Order {
        ScanResult* result = nullptr; // null: this byte order is not read
        Encoding encoding;
        unsigned textByte;            // of a pair, the byte that holds the character
        Phase phases[2];              // by the parity of the pairs' offsets
    };
    void pair(unsigned first, unsigned second, std::uint64_t at);
    void window(const unsigned char* bytes, std::uint64_t at);
    void chains(Order& order, std::uint64_t chars, const unsigned char* bytes, std::uint64_t at);
    void deliver(Order& order, Phase& phase);
    void deliverChain(Order& order, const unsigned char* bytes, std::uint64_t at, unsigned first, unsigned last);
    void append(Phase& phase, unsigned textByte, const unsigned char* bytes, unsigned first, unsigned last);
    bool anyOpen() const noexcept;

    std::int32_t tolerance_;
    ScanControl* control_;
    Order orders_[2];             // little-endian, big-endian
    std::uint64_t longChains_;    // chains in a window long enough to list, found with this many steps
    std::string scratch_;
    unsigned previous_ = 0;       // the byte before position_, if any
    std::uint64_t position_ = 0;
};

// The 7-bit and both 16-bit rules fed with bytes in blocks, listed together
// in offset order (see above), as StreamScanner does for 7-bit text alone:
// the same bytes in blocks of any size give the same lines. Appends to
// `Result`, marking every line, as soon as no line of any of the rules can
// come before it; a source's last lines come at finish().
class MixedScanner {
public:
    // `Control`, if given, receives BytesDone and is checked against its
    // MemoryBudget after each block fed, as StreamScanner's.
    MixedScanner(std::int32_t Tolerance, ScanResult& Result, ScanControl* Control = nullptr);
    ~MixedScanner();
    MixedScanner(const MixedScanner&) = delete;
    MixedScanner& operator=(const MixedScanner&) = delete;

    void feed(const void* data, std::size_t size);
    void finish();
    std::uint64_t position() const noexcept;

private:
    struct Private;
    std::unique_ptr<Private> d;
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

// All the text of an opened file, 7-bit and 16-bit in both byte orders, in
// offset order (see above), into `Result` (cleared first) or, with
// `Receive`, to it piece by piece: the 7-bit runs are scanned as
// ExtractRunsPieceByPiece scans them, on the threads it takes, while the
// calling thread reads the 16-bit runs and merges. Control, errors and the
// end of a scan as for ExtractRuns; a piece without a 16-bit line comes as
// the 7-bit scan gave it, without marks.
ScanEnd ExtractMixedRuns(const ScanFile& File, std::int32_t Tolerance, ScanResult& Result, ScanControl& Control,
                         const PieceReceiver& Receive = {});

} // namespace harvest
