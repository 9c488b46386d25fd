// Text harvesting: finds the readable strings in a file's bytes.
//
// The engine reads a file as raw bytes and cuts it into runs of printable
// characters. A run ends at a control byte (0x00-0x1F) or at a high byte
// (0x80-0xFF); 0x7F reads as a space. A high byte that ends an open run and
// whose low seven bits are printable adds that character as the run's last.
// Every run at least `Tolerance` characters long goes to AddFoundString,
// which drops runs that are more than a third punctuation, trims the rest
// and lists them; lines that read like credits are listed a second time.
//
// Standard library only; no window code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harvest {

// An append-only list of text lines.
//
// The text lives in large shared chunks and each line is a (pointer, length)
// pair kept in fixed-size blocks, so N lines of total length L take about
// L + 16*N bytes, nothing is reallocated or moved as the list grows, and a
// line handed out stays valid until clear() or destruction.
class LineList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return (*list_)[index_]; }
        std::string_view operator[](difference_type n) const { return (*list_)[index_ + n]; }
        const_iterator& operator++() { ++index_; return *this; }
        const_iterator operator++(int) { auto old = *this; ++index_; return old; }
        const_iterator& operator--() { --index_; return *this; }
        const_iterator operator--(int) { auto old = *this; --index_; return old; }
        const_iterator& operator+=(difference_type n) { index_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { index_ -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

    private:
        friend class LineList;
        const_iterator(const LineList* list, std::size_t index) : list_(list), index_(index) {}
        const LineList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    LineList() = default;
    LineList(const LineList&) = delete;
    LineList& operator=(const LineList&) = delete;
    LineList(LineList&&) noexcept = default;
    LineList& operator=(LineList&&) noexcept = default;
    ~LineList() = default;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Frees every line; views handed out before become invalid.
    void clear() noexcept;

    // Line `index` (0-based, below size()).
    std::string_view operator[](std::size_t index) const noexcept
    {
        const Line* at = line(index);
        return {at->data, at->size};
    }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size_}; }

    // Appends a copy of `line`.
    void push_back(std::string_view line);

    // Total length of all lines, in characters.
    std::uint64_t textSize() const noexcept { return textSize_; }
    // Bytes held by the list (text chunks and line table), for memory figures.
    std::uint64_t allocatedBytes() const noexcept;

private:
    struct Line {
        const char* data;
        std::size_t size;
    };
    // Big lists take memory in 2 MiB pieces, aligned so that the kernel can
    // back each with one huge page: page faults would otherwise cost more
    // than the scan. Small lists start small: the first line block and the
    // text chunks grow by doubling up to that size.
    struct FreeRegion {
        void operator()(void* p) const noexcept;
    };
    using Region = std::unique_ptr<char[], FreeRegion>;
    static constexpr std::size_t kRegionSize = std::size_t{2} << 20;
    static constexpr std::size_t kFirstChunkSize = std::size_t{64} << 10;
    static constexpr unsigned kBlockShift = 17;
    static constexpr std::size_t kLinesPerBlock = std::size_t{1} << kBlockShift;
    static constexpr std::size_t kFirstBlockLines = 1024;
    static_assert(kLinesPerBlock * sizeof(Line) == kRegionSize);
    static Region allocateRegion(std::size_t bytes);
    void growLineTable();

    char* reserveText(std::size_t n);
    const Line* line(std::size_t index) const noexcept
    {
        return reinterpret_cast<const Line*>(blocks_[index >> kBlockShift].get()) + (index & (kLinesPerBlock - 1));
    }

    std::vector<Region> blocks_;
    std::size_t lineCapacity_ = 0; // lines the blocks hold
    std::vector<Region> chunks_;
    std::size_t nextChunkSize_ = kFirstChunkSize;
    std::uint64_t chunkBytes_ = 0; // bytes held by chunks_
    char* chunkFree_ = nullptr;    // next free byte of the newest regular chunk
    std::size_t chunkLeft_ = 0;    // free bytes left in it
    std::size_t size_ = 0;
    std::uint64_t textSize_ = 0;
};

// What one scan found: every listed string, and the credit lines among them.
struct ScanResult {
    LineList AllStrings;
    LineList CreditLines;
};

// A file could not be opened or read. what() is the whole message text.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Scans the file `FileName` and fills `Result` with what it finds.
//
// Opens the file read-only and non-blocking, takes an exclusive non-blocking
// advisory lock on it, then clears both lists and processes exactly the
// number of bytes the file had when it was opened (0 for anything that is not
// a regular file). Runs of at least `Tolerance` characters are handed to
// AddFoundString in the order they end; a run still open at the end of the
// file is dropped. With a Tolerance of 0 or less every terminating byte
// delivers a run, empty ones included.
//
// Throws FileError "Cannot open file "<absolute path>". <system text>" when
// the file cannot be opened or locked, or is a folder; the lists are then
// untouched. Throws FileError "Cannot read file "<absolute path>". <system
// text>" when a read fails part-way; what was listed until then stays. A file
// that shrinks while it is read ends the scan early without an error. The
// file is closed and unlocked on every way out.
void ExtractRuns(const std::filesystem::path& FileName, std::int32_t Tolerance, ScanResult& Result);

// Lists one run as the scanner collected it (characters 0x20-0x7E, untrimmed,
// possibly empty): rejected when it has any punctuation and more of it than
// a third of its length (integer division); otherwise trimmed of spaces and
// appended to AllStrings, and if it is a credit line its space-tidied form is
// appended to CreditLines too.
void AddFoundString(std::string_view Run, ScanResult& Result);

// True when the lower-cased line contains one of the credit keywords
// ("by ", " by", "cracked", "(c)", "version", " ltd", ...).
bool IsCreditLine(std::string_view Line);

// The line with every run of two or more spaces made a single space.
std::string RemoveDoubleSpaces(std::string_view Line);

// How many characters of `Text` are `Ch`.
int CountChar(std::string_view Text, char Ch);

} // namespace harvest
