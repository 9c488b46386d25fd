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
    tagBlocks_.clear();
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

std::uint64_t LineList::tag(std::size_t index) const noexcept
{
    return *tagAt(index);
}

void LineList::push_back(std::string_view line, std::uint64_t tag)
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
    *tagAt(size_) = tag;
    ++size_;
    textSize_ += line.size();
}

void LineList::splice(LineList&& other, std::uint64_t tagBias)
{
    if (&other == this || other.size_ == 0) {
        other.clear();
        return;
    }
    // The text stays where it is; this list now owns its chunks. Its own
    // current chunk keeps taking new lines.
    chunks_.reserve(chunks_.size() + other.chunks_.size());
    for (Region& chunk : other.chunks_)
        chunks_.push_back(std::move(chunk));
    chunkBytes_ += other.chunkBytes_;
    for (std::size_t i = 0; i < other.size_; ++i) {
        if (size_ == lineCapacity_)
            growLineTable();
        Line* at = reinterpret_cast<Line*>(blocks_.back().get()) + (size_ & (kLinesPerBlock - 1));
        *at = *other.line(i);
        *tagAt(size_) = *other.tagAt(i) + tagBias;
        ++size_;
        textSize_ += at->size;
    }
    other.clear();
}

void LineList::growLineTable()
{
    if (lineCapacity_ == 0 || lineCapacity_ >= kLinesPerBlock) {
        const std::size_t lines = lineCapacity_ == 0 ? kFirstBlockLines : kLinesPerBlock;
        blocks_.reserve(blocks_.size() + 1);
        tagBlocks_.reserve(tagBlocks_.size() + 1);
        Region block = allocateRegion(lines * sizeof(Line));
        Region tags = allocateRegion(lines * sizeof(std::uint64_t));
        blocks_.push_back(std::move(block));
        tagBlocks_.push_back(std::move(tags));
        lineCapacity_ += lines;
        return;
    }
    // The first block doubles until it is full size. Lines point into the
    // text chunks, not into the block, so moving them keeps views valid.
    Region bigger = allocateRegion(2 * lineCapacity_ * sizeof(Line));
    Region biggerTags = allocateRegion(2 * lineCapacity_ * sizeof(std::uint64_t));
    std::memcpy(bigger.get(), blocks_[0].get(), lineCapacity_ * sizeof(Line));
    std::memcpy(biggerTags.get(), tagBlocks_[0].get(), lineCapacity_ * sizeof(std::uint64_t));
    blocks_[0] = std::move(bigger);
    tagBlocks_[0] = std::move(biggerTags);
    lineCapacity_ *= 2;
}

std::uint64_t LineList::allocatedBytes() const noexcept
{
    return lineCapacity_ * (sizeof(Line) + sizeof(std::uint64_t)) + chunkBytes_;
}

} // namespace harvest
