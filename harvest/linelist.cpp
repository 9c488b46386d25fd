#include "harvest/harvest.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace harvest {

void LineList::FreeRegion::operator()(void* p) const noexcept
{
    std::free(p);
}

LineList::Region LineList::allocateRegion(std::size_t bytes)
{
    const std::size_t rounded = (bytes + kRegionSize - 1) / kRegionSize * kRegionSize;
    void* p = std::aligned_alloc(kRegionSize, rounded);
    if (p == nullptr)
        throw std::bad_alloc();
    // Only a hint: without huge pages the memory works just the same.
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return Region(static_cast<char*>(p));
}

void LineList::clear() noexcept
{
    blocks_.clear();
    chunks_.clear();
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
    const bool ownRegion = n > kRegionSize / 4;
    const std::size_t bytes = ownRegion ? n : kRegionSize;
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back(allocateRegion(bytes));
    chunkBytes_ += (bytes + kRegionSize - 1) / kRegionSize * kRegionSize;
    char* at = chunks_.back().get();
    if (!ownRegion) {
        chunkFree_ = at + n;
        chunkLeft_ = kRegionSize - n;
    }
    return at;
}

void LineList::push_back(std::string_view line)
{
    // Allocate before anything changes, so a failed allocation leaves the
    // list as it was.
    if (size_ == blocks_.size() * kLinesPerBlock) {
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(allocateRegion(kRegionSize));
    }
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

std::uint64_t LineList::allocatedBytes() const noexcept
{
    return blocks_.size() * kRegionSize + chunkBytes_;
}

} // namespace harvest
