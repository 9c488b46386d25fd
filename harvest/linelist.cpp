#include "harvest/harvest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace harvest {

void LineList::FreeRegion::operator()(void* p) const noexcept
{
    std::free(p);
}

namespace {

std::size_t roundedRegion(std::size_t bytes, std::size_t regionSize)
{
    return bytes < regionSize ? bytes : (bytes + regionSize - 1) / regionSize * regionSize;
}

} // namespace

LineList::Region LineList::allocateRegion(std::size_t bytes)
{
    const std::size_t rounded = roundedRegion(bytes, kRegionSize);
    void* p = rounded < kRegionSize ? std::malloc(rounded) : std::aligned_alloc(kRegionSize, rounded);
    if (p == nullptr)
        throw std::bad_alloc();
    // Only a hint: without huge pages the memory works just the same.
    if (rounded >= kRegionSize)
        ::madvise(p, rounded, MADV_HUGEPAGE);
    return Region(static_cast<char*>(p));
}

void LineList::clear() noexcept
{
    blocks_.clear();
    lineCapacity_ = 0;
    chunks_.clear();
    nextChunkSize_ = kFirstChunkSize;
    chunkBytes_ = 0;
    chunkFree_ = nullptr;
    chunkLeft_ = 0;
    size_ = 0;
    textSize_ = 0;
}

char* LineList::reserveText(std::size_t n)
{
    if (n <= chunkLeft_) {
        char* at = chunkFree_;
        chunkFree_ += n;
        chunkLeft_ -= n;
        return at;
    }
    // A long line gets a region of its own, so that the current chunk's
    // free space is not thrown away for it.
    const bool ownRegion = n > nextChunkSize_ / 4;
    const std::size_t bytes = ownRegion ? n : nextChunkSize_;
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back(allocateRegion(bytes));
    chunkBytes_ += roundedRegion(bytes, kRegionSize);
    char* at = chunks_.back().get();
    if (!ownRegion) {
        chunkFree_ = at + n;
        chunkLeft_ = bytes - n;
        nextChunkSize_ = std::min(2 * nextChunkSize_, kRegionSize);
    }
    return at;
}

void LineList::push_back(std::string_view line)
{
    // Allocate before anything changes, so a failed allocation leaves the
    // list as it was.
    if (size_ == lineCapacity_)
        growLineTable();
    const char* data = nullptr;
    if (!line.empty()) {
        char* text = reserveText(line.size());
        std::memcpy(text, line.data(), line.size());
        data = text;
    }
    Line* at = reinterpret_cast<Line*>(blocks_.back().get()) + (size_ & (kLinesPerBlock - 1));
    *at = Line{data, line.size()};
    ++size_;
    textSize_ += line.size();
}

void LineList::growLineTable()
{
    if (lineCapacity_ == 0 || lineCapacity_ >= kLinesPerBlock) {
        const std::size_t lines = lineCapacity_ == 0 ? kFirstBlockLines : kLinesPerBlock;
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(allocateRegion(lines * sizeof(Line)));
        lineCapacity_ += lines;
        return;
    }
    // The first block doubles until it is full size. Lines point into the
    // text chunks, not into the block, so moving them keeps views valid.
    Region bigger = allocateRegion(2 * lineCapacity_ * sizeof(Line));
    std::memcpy(bigger.get(), blocks_[0].get(), lineCapacity_ * sizeof(Line));
    blocks_[0] = std::move(bigger);
    lineCapacity_ *= 2;
}

std::uint64_t LineList::allocatedBytes() const noexcept
{
    return lineCapacity_ * sizeof(Line) + chunkBytes_;
}

} // namespace harvest
