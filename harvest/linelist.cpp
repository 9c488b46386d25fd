#include "harvest/harvest.h"
#include "harvest/listmemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace harvest {
namespace {

std::size_t pageSize()
{
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t roundToPages(std::size_t bytes)
{
    const std::size_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

// Room for `more` elements past the end of `v`, growing it by at least
// half as reserve() alone would not: a list that starts many segments, or
// takes many lists in turn, must not copy its tables each time.
template <typename T>
void makeRoom(std::vector<T>& v, std::size_t more)
{
    if (v.capacity() - v.size() < more)
        v.reserve(std::max(v.size() + more, v.capacity() + v.capacity() / 2));
}

template <typename T>
T* resized(T* array, std::size_t count)
{
    void* p = std::realloc(array, count * sizeof(T));
    if (p == nullptr)
        throw std::bad_alloc();
    return static_cast<T*>(p);
}

// Chunks of lists cleared, kept for the next lists. A program that lists
// many small files one after another would otherwise map and unmap a chunk
// or two for every file, and each unmapping interrupts every other
// processor running the program to forget the mapping; on a virtual machine
// that costs more than the file's scan. Big chunks are kept too, fewer: a
// file listed piece by piece frees a piece's lists while the next piece
// fills new ones, and fresh memory costs its page faults and the zeroing of
// every page.
class KeptChunks {
public:
    struct Chunk {
        char* base;
        std::size_t size;
    };

    // A kept chunk of `bytes` to at most twice as many, or {nullptr, 0}.
    Chunk take(std::size_t bytes) noexcept
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < count_; ++i) {
            if (kept_[i].size >= bytes && kept_[i].size / 2 <= bytes) {
                const Chunk chunk = kept_[i];
                kept_[i] = kept_[--count_];
                bytes_ -= chunk.size;
                return chunk;
            }
        }
        return {nullptr, 0};
    }

    // Keeps `chunk` if there is room; false if it is the caller's still.
    bool keep(Chunk chunk) noexcept
    {
        std::lock_guard lock(mutex_);
        if (count_ == mostChunks_ || bytes_ + chunk.size > mostBytes_)
            return false;
        kept_[count_++] = chunk;
        bytes_ += chunk.size;
        return true;
    }

    KeptChunks(std::size_t mostChunks, std::size_t mostBytes) : mostChunks_(mostChunks), mostBytes_(mostBytes) {}

private:
    static constexpr std::size_t kMostChunks = 32;

    const std::size_t mostChunks_;
    const std::size_t mostBytes_;
    std::mutex mutex_;
    Chunk kept_[kMostChunks] = {};
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
};

// Never destroyed: lists may be cleared on other threads while the program
// exits. Small chunks: enough for the lists of a few files on each thread.
KeptChunks& smallChunks()
{
    static auto* const chunks = new KeptChunks(32, std::size_t{4} << 20);
    return *chunks;
}

// Big chunks (LineList::kChunkSize): enough for the few pieces of a file
// scanned at once, on each thread.
KeptChunks& bigChunks()
{
    static auto* const chunks = new KeptChunks(16, std::size_t{32} << 20);
    return *chunks;
}

} // namespace

LineList::LineList(LineList&& other) noexcept
{
    *this = std::move(other);
}

LineList& LineList::operator=(LineList&& other) noexcept
{
    if (this == &other)
        return *this;
    release();
    segments_ = std::move(other.segments_);
    directory_ = std::move(other.directory_);
    chunks_ = std::move(other.chunks_);
    nextChunkSize_ = other.nextChunkSize_;
    textFree_ = other.textFree_;
    textLeft_ = other.textLeft_;
    tailLeft_ = other.tailLeft_;
    size_ = other.size_;
    textSize_ = other.textSize_;
    chunkBytes_ = other.chunkBytes_;
    tableChunks_ = std::move(other.tableChunks_);
    tableFree_ = other.tableFree_;
    tableLeft_ = other.tableLeft_;
    tableChunkBytes_ = other.tableChunkBytes_;
    other.segments_.clear();
    other.directory_.clear();
    other.chunks_.clear();
    other.tableChunks_.clear();
    other.clear();
    return *this;
}

LineList::~LineList()
{
    release();
}

void LineList::release() noexcept
{
    for (Segment& s : segments_) {
        if (!s.carved) {
            std::free(s.starts);
            std::free(s.tags);
        }
    }
    const auto keep = [](const Chunk& c) {
        if (c.size == kChunkSize)
            return bigChunks().keep({c.base, c.size});
        return c.size < kChunkSize && smallChunks().keep({c.base, c.size});
    };
    for (const Chunk& c : chunks_)
        if (!keep(c))
            ::munmap(c.base, c.size);
    for (const Chunk& c : tableChunks_)
        if (!keep(c))
            ::munmap(c.base, c.size);
    segments_.clear();
    chunks_.clear();
    tableChunks_.clear();
}

void LineList::clear() noexcept
{
    release();
    directory_.clear();
    nextChunkSize_ = kFirstChunkSize;
    textFree_ = nullptr;
    textLeft_ = 0;
    tailLeft_ = 0;
    size_ = 0;
    textSize_ = 0;
    chunkBytes_ = 0;
    tableFree_ = nullptr;
    tableLeft_ = 0;
    tableChunkBytes_ = 0;
}

const LineList::Segment& LineList::findSegment(std::size_t index, std::uint32_t from) const noexcept
{
    // The segment after `from` starts at or before `index`: the one sought
    // is the last that starts there or before. Mostly it is that very
    // segment; else it is no later than the one holding the first line of
    // the next directory entry.
    const std::size_t next = from + 1;
    if (next + 1 == segments_.size() || segments_[next + 1].firstLine > index)
        return segments_[next];
    const std::size_t entry = (index >> kDirectoryShift) + 1;
    const auto last = entry < directory_.size() ? segments_.begin() + directory_[entry] + 1 : segments_.end();
    const auto after = std::upper_bound(segments_.begin() + next + 1, last, index,
                                        [](std::size_t i, const Segment& s) { return i < s.firstLine; });
    return *(after - 1);
}

// A chunk of `bytes`, or one kept by the scan of at least `atLeast`.
LineList::Chunk LineList::mapText(std::size_t bytes, std::size_t atLeast)
{
    if (spares_ != nullptr)
        if (const Chunk spare = spares_->take(atLeast); spare.base != nullptr)
            return spare;
    if (bytes < kChunkSize) {
        if (const auto kept = smallChunks().take(bytes); kept.base != nullptr)
            return {kept.base, kept.size};
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return {static_cast<char*>(p), bytes};
    }
    if (bytes == kChunkSize)
        if (const auto kept = bigChunks().take(bytes); kept.base != nullptr)
            return {kept.base, kept.size};
    // Big chunks are aligned to 2 MiB and asked for in huge pages: the first
    // write to each 2 MiB then costs one page fault, not 512, and page
    // faults are most of what fresh list memory costs. Where the system
    // has no huge pages to give, they are ordinary pages as before.
    constexpr std::size_t kAlign = std::size_t{2} << 20;
    void* p = ::mmap(nullptr, bytes + kAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    char* const mapped = static_cast<char*>(p);
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    char* const aligned = mapped + ((kAlign - address % kAlign) % kAlign);
    if (aligned != mapped)
        ::munmap(mapped, static_cast<std::size_t>(aligned - mapped));
    if (const std::size_t after = static_cast<std::size_t>(mapped + bytes + kAlign - (aligned + bytes)); after != 0)
        ::munmap(aligned + bytes, after);
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, bytes, MADV_HUGEPAGE);
#endif
    return {aligned, bytes};
}

namespace {

// Cuts the whole pages of the last of `chunks` past `free`, its next free
// byte, off that chunk and returns them; `mapped` counts the bytes mapped.
// The chunk takes nothing more.
template <typename Chunks>
auto cutTail(Chunks& chunks, char*& free, std::size_t& left, std::uint64_t& mapped) noexcept ->
    typename Chunks::value_type
{
    if (chunks.empty() || left == 0)
        return {nullptr, 0};
    auto& chunk = chunks.back();
    const std::size_t used = roundToPages(static_cast<std::size_t>(free - chunk.base));
    typename Chunks::value_type tail{nullptr, 0};
    if (used < chunk.size) {
        tail = {chunk.base + used, chunk.size - used};
        mapped -= tail.size;
        chunk.size = used;
    }
    free = nullptr;
    left = 0;
    return tail;
}

} // namespace

// The unused whole pages of the open chunk; the chunk takes no more text.
LineList::Chunk LineList::cutTextTail() noexcept
{
    return cutTail(chunks_, textFree_, textLeft_, chunkBytes_);
}

// The unused whole pages of the open table chunk.
LineList::Chunk LineList::cutTableTail() noexcept
{
    return cutTail(tableChunks_, tableFree_, tableLeft_, tableChunkBytes_);
}

// Gives back the whole pages past the open chunk's last text byte, to the
// scan's spare memory while the list has one; the chunk takes no more text.
void LineList::closeChunk() noexcept
{
    giveBack(cutTextTail());
}

// Gives back the whole pages past the open table chunk's last table.
void LineList::closeTableChunk() noexcept
{
    giveBack(cutTableTail());
}

void LineList::giveBack(Chunk chunk) noexcept
{
    if (spares_ != nullptr)
        spares_->keep(chunk);
    else if (chunk.size != 0)
        ::munmap(chunk.base, chunk.size);
}

// Tables for a full segment of a big list, from the open table chunk; false
// for any other segment, whose tables come from malloc.
bool LineList::carveTables(Segment& s, std::uint32_t capacity)
{
    if (capacity != kSegmentLines || nextChunkSize_ != kChunkSize)
        return false;
    const std::size_t bytes = std::size_t{capacity} * 2 * sizeof(std::uint32_t);
    if (tableLeft_ < bytes) {
        makeRoom(tableChunks_, 1);
        const Chunk chunk = mapText(kChunkSize, bytes);
        closeTableChunk();
        tableChunks_.push_back(chunk);
        tableChunkBytes_ += chunk.size;
        tableFree_ = chunk.base;
        tableLeft_ = chunk.size;
    }
    s.starts = reinterpret_cast<std::uint32_t*>(tableFree_);
    s.tags = reinterpret_cast<std::uint32_t*>(tableFree_ + std::size_t{capacity} * sizeof(std::uint32_t));
    s.carved = true;
    tableFree_ += bytes;
    tableLeft_ -= bytes;
    return true;
}

// A segment whose first line has `tag`.
void LineList::startSegment(std::uint32_t capacity, std::uint64_t tag)
{
    makeRoom(segments_, 1);
    Segment s;
    if (!carveTables(s, capacity)) {
        s.starts = static_cast<std::uint32_t*>(std::malloc(capacity * sizeof(std::uint32_t)));
        s.tags = static_cast<std::uint32_t*>(std::malloc(capacity * sizeof(std::uint32_t)));
        if (s.starts == nullptr || s.tags == nullptr) {
            std::free(s.starts);
            std::free(s.tags);
            throw std::bad_alloc();
        }
    }
    s.text = textFree_;
    s.firstLine = size_;
    s.capacity = capacity;
    s.tagBias = tag;
    segments_.push_back(s);
    tailLeft_ = capacity;
}

// A segment that takes no more lines keeps tables just big enough.
void LineList::fitSegment(Segment& s) noexcept
{
    if (s.count == 0 || s.count == s.capacity)
        return;
    if (s.carved) {
        // Only the last tables carved can give room back: the tags move
        // down behind the starts.
        if (tableFree_ == nullptr || reinterpret_cast<char*>(s.starts) < tableChunks_.back().base ||
            reinterpret_cast<char*>(s.tags + s.capacity) != tableFree_)
            return;
        std::uint32_t* const tags = s.starts + s.count;
        std::memmove(tags, s.tags, s.count * sizeof(std::uint32_t));
        s.tags = tags;
        char* const end = reinterpret_cast<char*>(tags + s.count);
        tableLeft_ += static_cast<std::size_t>(tableFree_ - end);
        tableFree_ = end;
        s.capacity = s.count;
        return;
    }
    // Shrinking in place hardly ever fails; if it does, the tables stay.
    void* starts = std::realloc(s.starts, s.count * sizeof(std::uint32_t));
    if (starts != nullptr)
        s.starts = static_cast<std::uint32_t*>(starts);
    void* tags = std::realloc(s.tags, s.count * sizeof(std::uint32_t));
    if (tags != nullptr)
        s.tags = static_cast<std::uint32_t*>(tags);
    if (starts != nullptr && tags != nullptr)
        s.capacity = s.count;
}

// The last segment takes twice as many lines, up to a full segment.
void LineList::growTail()
{
    Segment& s = segments_.back();
    const std::uint32_t capacity = std::min(2 * s.capacity, kSegmentLines);
    s.starts = resized(s.starts, capacity);
    s.tags = resized(s.tags, capacity);
    tailLeft_ += capacity - s.capacity;
    s.capacity = capacity;
}

void LineList::appendSlowly(std::string_view line, std::uint64_t tag)
{
    // Everything that can fail comes first, so a failed allocation leaves
    // the list as it was.
    makeRoom(directory_, 1);
    // A tag out of the last segment's reach needs a segment of its own,
    // which starts small: tags that jump about may need one for each line.
    const bool outOfReach = !segments_.empty() && !fitsTag(segments_.back(), tag);
    if (outOfReach)
        tailLeft_ = 0;
    if (line.size() > textLeft_) {
        // A new chunk, of the usual size or as big as the line; what is left
        // of the old one goes back.
        const std::size_t bytes = roundToPages(std::max(nextChunkSize_, line.size()));
        const Chunk chunk = mapText(bytes, line.size());
        try {
            makeRoom(chunks_, 1);
        } catch (...) {
            ::munmap(chunk.base, chunk.size);
            throw;
        }
        closeChunk();
        chunks_.push_back(chunk);
        chunkBytes_ += chunk.size;
        nextChunkSize_ = std::min(2 * nextChunkSize_, kChunkSize);
        textFree_ = chunk.base;
        textLeft_ = chunk.size;
        // The last segment goes on only if it has no text yet.
        if (!segments_.empty() && segments_.back().textSize == 0 && !outOfReach)
            segments_.back().text = chunk.base;
        else
            tailLeft_ = 0;
    }
    if (tailLeft_ == 0) {
        // The last segment may grow if its tables are its own, its text ends
        // where the next line's begins, and the line's start and tag fit.
        const Segment* last = segments_.empty() ? nullptr : &segments_.back();
        if (last != nullptr && !last->carved && last->capacity < kSegmentLines &&
            last->text + last->textSize == textFree_ && last->textSize <= UINT32_MAX && !outOfReach)
            growTail();
        else {
            // The last segment takes no more lines; its tables give back
            // what they do not use first, while they are the last cut from
            // their chunk and can.
            if (!segments_.empty())
                fitSegment(segments_.back());
            startSegment(segments_.empty() || outOfReach ? kFirstSegmentLines : kSegmentLines, tag);
        }
    }
    push_back(line, tag);
    // A line that takes the segment past 4 GiB ends it.
    if (segments_.back().textSize > UINT32_MAX)
        tailLeft_ = 0;
}

void LineList::splice(LineList&& other, std::uint64_t tagBias)
{
    if (&other == this || other.size_ == 0) {
        if (&other != this)
            other.clear();
        return;
    }
    makeRoom(segments_, other.segments_.size());
    makeRoom(chunks_, other.chunks_.size());
    makeRoom(tableChunks_, other.tableChunks_.size());
    makeRoom(directory_, other.directory_.size() + 1);
    // The text stays where it is: this list now owns the other's chunks and
    // segments. Both open chunks are closed, so that new lines go to a
    // chunk and segment of their own.
    closeChunk();
    other.closeChunk();
    if (!segments_.empty())
        fitSegment(segments_.back());
    closeTableChunk();
    other.closeTableChunk();
    const std::size_t firstSegment = segments_.size();
    for (Segment& s : other.segments_) {
        s.firstLine += size_;
        s.tagBias += tagBias;
        segments_.push_back(s);
    }
    other.segments_.clear();
    for (const Chunk& c : other.chunks_)
        chunks_.push_back(c);
    other.chunks_.clear();
    chunkBytes_ += other.chunkBytes_;
    for (const Chunk& c : other.tableChunks_)
        tableChunks_.push_back(c);
    other.tableChunks_.clear();
    tableChunkBytes_ += other.tableChunkBytes_;
    // Directory entries for the lines now here.
    const std::size_t end = size_ + other.size_;
    std::size_t at = firstSegment;
    for (std::size_t line = (size_ + kDirectoryMask) & ~kDirectoryMask; line < end; line += kDirectoryMask + 1) {
        while (at + 1 < segments_.size() && segments_[at + 1].firstLine <= line)
            ++at;
        directory_.push_back(static_cast<std::uint32_t>(at));
    }
    size_ = end;
    textSize_ += other.textSize_;
    tailLeft_ = 0;
    other.clear();
}

void LineList::spliceLines(LineList& other, std::size_t first, std::size_t count)
{
    if (count == 0 || &other == this)
        return;
    // Lines added later go to a segment of their own, their text still to
    // the open chunk, which stays the last of chunks_.
    if (!segments_.empty())
        fitSegment(segments_.back());
    tailLeft_ = 0;
    if (!other.chunks_.empty()) {
        other.closeChunk();
        makeRoom(chunks_, other.chunks_.size());
        chunks_.insert(textLeft_ != 0 ? chunks_.end() - 1 : chunks_.end(), other.chunks_.begin(), other.chunks_.end());
        chunkBytes_ += other.chunkBytes_;
        other.chunks_.clear();
        other.chunkBytes_ = 0;
        other.textFree_ = nullptr;
        other.textLeft_ = 0;
        other.tailLeft_ = 0;
    }
    for (std::size_t line = first, end = first + count; line < end;) {
        const Segment& from = other.segmentOf(line);
        const std::size_t k0 = line - from.firstLine;
        const std::size_t k1 = std::min<std::size_t>(from.count, end - from.firstLine);
        const auto n = static_cast<std::uint32_t>(k1 - k0);
        const std::uint32_t base = from.starts[k0];
        makeRoom(segments_, 1);
        makeRoom(directory_, n / (kDirectoryMask + 1) + 1);
        Segment s;
        s.starts = static_cast<std::uint32_t*>(std::malloc(n * sizeof(std::uint32_t)));
        s.tags = static_cast<std::uint32_t*>(std::malloc(n * sizeof(std::uint32_t)));
        if (s.starts == nullptr || s.tags == nullptr) {
            std::free(s.starts);
            std::free(s.tags);
            throw std::bad_alloc();
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            s.starts[i] = from.starts[k0 + i] - base;
            s.tags[i] = from.tags[k0 + i];
        }
        s.text = from.text + base;
        s.firstLine = size_;
        s.textSize = (k1 < from.count ? std::uint64_t{from.starts[k1]} : from.textSize) - base;
        s.tagBias = from.tagBias;
        s.count = s.capacity = n;
        segments_.push_back(s);
        for (std::size_t at = (size_ + kDirectoryMask) & ~kDirectoryMask; at < size_ + n; at += kDirectoryMask + 1)
            directory_.push_back(static_cast<std::uint32_t>(segments_.size() - 1));
        size_ += n;
        textSize_ += s.textSize;
        line += n;
    }
}

void LineList::shrink_to_fit() noexcept
{
    closeChunk();
    if (!segments_.empty())
        fitSegment(segments_.back());
    closeTableChunk();
    tailLeft_ = 0;
    nextChunkSize_ = kFirstChunkSize;
}

std::uint64_t LineList::allocatedBytes() const noexcept
{
    std::uint64_t tables = 0;
    for (const Segment& s : segments_)
        if (!s.carved)
            tables += std::uint64_t{s.capacity} * 2 * sizeof(std::uint32_t);
    return chunkBytes_ + tableChunkBytes_ + tables + segments_.capacity() * sizeof(Segment) +
           directory_.capacity() * sizeof(std::uint32_t);
}

} // namespace harvest
