#include "harvest/harvest.h"

#include <cstring>

namespace harvest {

void LineList::clear() noexcept
{
    blocks_.clear();
    chunks_.clear();
    chunkSizes_.clear();
    chunkFree_ = nullptr;
    chunkLeft_ = 0;
    size_ = 0;
    textSize_ = 0;
}

char* LineList::reserveText(std::size_t n)
{
    if (n > chunkLeft_) {
        // A line longer than a chunk gets a chunk of its own; the newest
        // regular chunk stays current in that case only if it has more room.
        const std::size_t size = n > kChunkSize / 4 ? n : kChunkSize;
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        chunkSizes_.push_back(size);
        char* chunk = chunks_.back().get();
        if (size != kChunkSize)
            return chunk;
        chunkFree_ = chunk;
        chunkLeft_ = size;
    }
    char* at = chunkFree_;
    chunkFree_ += n;
    chunkLeft_ -= n;
    return at;
}

void LineList::push_back(std::string_view line)
{
    // Allocate before anything changes, so a failed allocation leaves the
    // list as it was.
    if (size_ == blocks_.size() * kLinesPerBlock)
        blocks_.push_back(std::make_unique_for_overwrite<Line[]>(kLinesPerBlock));
    const char* data = nullptr;
    if (!line.empty()) {
        char* text = reserveText(line.size());
        std::memcpy(text, line.data(), line.size());
        data = text;
    }
    blocks_.back()[size_ & (kLinesPerBlock - 1)] = Line{data, line.size()};
    ++size_;
    textSize_ += line.size();
}

std::uint64_t LineList::allocatedBytes() const noexcept
{
    std::uint64_t bytes = blocks_.size() * kLinesPerBlock * sizeof(Line);
    for (std::size_t size : chunkSizes_)
        bytes += size;
    return bytes;
}

} // namespace harvest
