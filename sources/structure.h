// Inside sources: the structure lines of a source, from the ZX decoders.
//
// A source is decoded only when its first bytes are recognised as a tape or
// disk image and it is no larger than zx::MaxDecodedSize. Its bytes are then
// read a second time (a plain file, through the descriptor already open) or
// kept while they are streamed to the engine (an archive member), never more
// than the cap and never sized by anything the bytes claim.
#pragma once

#include "harvest/harvest.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sources {

// Decodes the plain file open as `fd`, `size` bytes long, and appends its
// structure lines to result.Structure. Nothing happens when the scan was
// cancelled, the file is too big or not recognised, or it cannot be read
// again. Past control.MemoryBudget it throws harvest::MemoryLimitError
// naming `memoryName`.
void AddFileStructure(int fd, std::uint64_t size, harvest::ScanResult& result, const harvest::ScanControl& control,
                      const std::string& memoryName);

// The bytes of one source as they are streamed, kept only while they may be
// a tape or disk image. Fed the same blocks as the engine, in order.
class StructureCollector {
public:
    explicit StructureCollector(const harvest::ScanControl& control) : control_(control) {}

    // The next `size` bytes. Throws harvest::MemoryLimitError (naming no
    // source: the caller names it) when keeping them would pass the budget,
    // with the lists `result` holds.
    void feed(const char* data, std::size_t size, const harvest::ScanResult& result);
    // The source ended: its structure lines, if any, go to result.Structure.
    void finish(harvest::ScanResult& result);

private:
    enum class State { Head, Keeping, Dropped };
    void judgeHead(std::uint64_t size);

    const harvest::ScanControl& control_;
    std::vector<std::uint8_t> bytes_;
    State state_ = State::Head;
};

} // namespace sources
