// Inside the engine: memory a scan's lists have mapped and not used, handed
// on to the pieces scanned after them.
//
// The first write to fresh memory costs a page fault and the zeroing of the
// page, and on virtual machines the host's own fault besides: there it
// costs more than scanning the bytes that fill it. Huge pages make a piece's
// last text and table chunks fresh memory in full however little of them it
// uses, so the unused part of each goes here for the next piece instead of
// back to the system; and the lists of pieces handed over and done with
// come back here whole.
#pragma once

#include "harvest/harvest.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace harvest {

class ListMemory {
public:
    ListMemory() = default;
    ListMemory(const ListMemory&) = delete;
    ListMemory& operator=(const ListMemory&) = delete;
    // Gives back to the system what no list took.
    ~ListMemory();

    // `list` takes its chunks from here first, while it is attached. One
    // thread at a time may use a list; several lists may take from here at
    // once.
    static void attach(LineList& list, ListMemory& memory) noexcept { list.spares_ = &memory; }
    static void detach(LineList& list) noexcept { list.spares_ = nullptr; }

    // Gives back the memory reserved for lines not added yet, as
    // LineList::shrink_to_fit does, keeping the unused parts of the open
    // chunks here; detaches the list.
    void keepTails(LineList& list) noexcept;

    // Takes every chunk of `list`, whose lines nobody needs any more; the
    // list is left empty.
    void recycle(LineList& list) noexcept;

private:
    friend class LineList;
    using Chunk = LineList::Chunk;

    // Memory kept at most, and pieces of it; more goes back to the system.
    // Giving memory back is costly too: every thread's processor must
    // forget the mapping.
    static constexpr std::size_t kMost = std::size_t{64} << 20;
    static constexpr std::size_t kMostPieces = 4096;

    // The largest range kept of at least `bytes`, or {nullptr, 0}.
    Chunk take(std::size_t bytes) noexcept;
    void keep(Chunk chunk) noexcept;

    std::mutex mutex_;
    std::vector<Chunk> spares_;
    std::size_t bytes_ = 0;
};

} // namespace harvest
