// Inside sources: what the format decoders make of a source: its structure
// lines, and the derived sources (decoded bytes) it holds.
//
// A source is decoded only when its first bytes are recognised as a tape,
// disk or snapshot image and it is no larger than zx::MaxDecodedSize. Its
// bytes are then read a second time (a plain file, through the descriptor
// already open) or kept while they are streamed to the engine (an archive
// member), never more than the cap and never sized by anything the bytes
// claim.
#pragma once

#include "harvest/harvest.h"
#include "result/result.h"

#include "formats/zx/zx.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sources {

// What is wanted of a decoder: the structure lines, the derived sources, or
// both. A source is decoded only when something it may give is wanted.
struct Decoding {
    bool Lines = false;
    bool Derived = false;

    bool wants(zx::Format format) const { return format != zx::Format::None && (Lines || (Derived && zx::MayDerive(format))); }
};

// The format of a source from its head, its size and its name (a hint for
// formats without a signature); None when it is too large to be decoded.
zx::Format RecogniseSource(std::span<const std::uint8_t> head, std::uint64_t size, std::string_view name);

// Decodes the whole source `bytes` (named `name`), recognised as `format`:
// its structure lines, if wanted, go to result.Structure, and its derived
// sources, if wanted, are returned. Past control.MemoryBudget it throws
// harvest::MemoryLimitError naming `memoryName`.
std::vector<zx::DerivedSource> DecodeSource(zx::Format format, std::span<const std::uint8_t> bytes,
                                            const Decoding& decoding, result::ScanResult& result,
                                            const harvest::ScanControl& control, const std::string& memoryName);

// Appends lines a decoder gave of a derived source, as DecodeSource appends
// a source's own.
void AppendLines(const std::vector<zx::Line>& lines, result::ScanResult& result);

// The format the head of a source larger than zx::MaxDecodedSize shows,
// judged as if the source were just within the limit: such a source is not
// decoded, but one of a wanted format says why in a line of its own.
zx::Format RecogniseTooLarge(std::span<const std::uint8_t> head, std::string_view name);

// The plain file open as `fd`, `size` bytes long, is too large to be decoded
// and its head shows a format whose structure lines are wanted: the line
// that says so goes to result.Structure.
void NoteTooLargeFile(int fd, std::uint64_t size, std::string_view name, const Decoding& decoding,
                      result::ScanResult& result);

// The format of the plain file open as `fd`, `size` bytes long, named
// `name`, from its head.
zx::Format RecogniseFile(int fd, std::uint64_t size, std::string_view name);

// Decodes the plain file open as `fd` (see DecodeSource), which
// RecogniseFile found worth decoding, recognised again on the whole of it.
// Nothing happens when the scan was cancelled, nothing is wanted of its
// format or it cannot be read again.
std::vector<zx::DerivedSource> DecodeFile(int fd, std::uint64_t size, std::string_view name, const Decoding& decoding,
                                          result::ScanResult& result, const harvest::ScanControl& control,
                                          const std::string& memoryName);

// The bytes of one source as they are streamed, kept only while they may be
// a format that gives what is wanted. Fed the same blocks as the engine, in
// order.
class StructureCollector {
public:
    StructureCollector(const harvest::ScanControl& control, Decoding decoding, std::string name)
        : control_(control), decoding_(decoding), name_(std::move(name))
    {
    }

    // The next `size` bytes. Throws harvest::MemoryLimitError (naming no
    // source: the caller names it) when keeping them would pass the budget,
    // with the lists `result` holds.
    void feed(const char* data, std::size_t size, const result::ScanResult& result);
    // The source ended: its structure lines, if any, go to result.Structure;
    // its derived sources are returned.
    std::vector<zx::DerivedSource> finish(result::ScanResult& result);

private:
    enum class State { Head, Keeping, Dropped };
    void judgeHead(std::uint64_t size);

    const harvest::ScanControl& control_;
    Decoding decoding_;
    std::string name_;
    std::vector<std::uint8_t> bytes_;
    State state_ = State::Head;
    // Dropped for its size while it was kept: finish() says so.
    bool tooLarge_ = false;
};

} // namespace sources
