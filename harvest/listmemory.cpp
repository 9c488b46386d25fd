#include "harvest/listmemory.h"

#include <algorithm>

#include <sys/mman.h>

namespace harvest {

ListMemory::~ListMemory()
{
    // Pieces side by side go back in one call: each call costs a round of
    // every processor forgetting the mapping.
    std::sort(spares_.begin(), spares_.end(), [](const Chunk& a, const Chunk& b) { return a.base < b.base; });
    for (std::size_t i = 0; i < spares_.size();) {
        char* const base = spares_[i].base;
        char* end = base + spares_[i].size;
        for (++i; i < spares_.size() && spares_[i].base == end; ++i)
            end += spares_[i].size;
        ::munmap(base, static_cast<std::size_t>(end - base));
    }
}

void ListMemory::keepTails(LineList& list) noexcept
{
    // An attached list gives what it cuts off to its spare memory.
    attach(list, *this);
    list.shrink_to_fit();
    detach(list);
}

void ListMemory::recycle(LineList& list) noexcept
{
    detach(list);
    for (const Chunk& chunk : list.chunks_)
        keep(chunk);
    for (const Chunk& chunk : list.tableChunks_)
        keep(chunk);
    list.chunks_.clear();
    list.tableChunks_.clear();
    list.clear();
}

LineList::Chunk ListMemory::take(std::size_t bytes) noexcept
{
    std::lock_guard lock(mutex_);
    auto best = spares_.end();
    for (auto it = spares_.begin(); it != spares_.end(); ++it)
        if (it->size >= bytes && (best == spares_.end() || it->size > best->size))
            best = it;
    if (best == spares_.end())
        return {nullptr, 0};
    const Chunk chunk = *best;
    *best = spares_.back();
    spares_.pop_back();
    bytes_ -= chunk.size;
    return chunk;
}

void ListMemory::keep(Chunk chunk) noexcept
{
    if (chunk.size == 0)
        return;
    {
        std::lock_guard lock(mutex_);
        if (bytes_ + chunk.size <= kMost && spares_.size() < kMostPieces) {
            try {
                spares_.push_back(chunk);
                bytes_ += chunk.size;
                return;
            } catch (...) {
                // No room to note it: it goes back.
            }
        }
    }
    ::munmap(chunk.base, chunk.size);
}

} // namespace harvest
