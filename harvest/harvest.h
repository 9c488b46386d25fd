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
// Every listed line knows where it came from: the offset of its first
// character in its source, and for a credit line the AllStrings line it
// stems from. Bytes can be fed from a path (ExtractRuns) or from any source
// in blocks (StreamScanner); a ScanControl reports progress and stops a scan
// from another thread.
//
// Standard library only; no window code.
#pragma once

#include <atomic>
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

// An append-only list of text lines, each with a number kept beside it (its
// tag: an offset or a line index, as the owner of the list decides).
//
// The text lives in large shared chunks, so nothing is reallocated or moved
// as the list grows, and a line handed out stays valid until clear(),
// destruction, or a move of the whole list (moving keeps the text where it
// is, so views stay valid then too).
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

    // The tag of line `index` (below size()).
    std::uint64_t tag(std::size_t index) const noexcept;

    // Appends a copy of `line` with its tag.
    void push_back(std::string_view line, std::uint64_t tag = 0);

    // Moves every line of `other` to the end of this list, in order, without
    // copying their text; each moved line's tag gets `tagBias` added.
    // `other` is left empty. Views of its lines stay valid.
    void splice(LineList&& other, std::uint64_t tagBias = 0);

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

    std::uint64_t* tagAt(std::size_t index) const noexcept
    {
        return reinterpret_cast<std::uint64_t*>(tagBlocks_[index >> kBlockShift].get()) +
               (index & (kLinesPerBlock - 1));
    }

    std::vector<Region> blocks_;
    std::vector<Region> tagBlocks_; // the tags, block for block beside blocks_
    std::size_t lineCapacity_ = 0;  // lines the blocks hold
    std::vector<Region> chunks_;
    std::size_t nextChunkSize_ = kFirstChunkSize;
    std::uint64_t chunkBytes_ = 0; // bytes held by chunks_
    char* chunkFree_ = nullptr;    // next free byte of the newest regular chunk
    std::size_t chunkLeft_ = 0;    // free bytes left in it
    std::size_t size_ = 0;
    std::uint64_t textSize_ = 0;
};

// Where the lines of one source begin, when a scan reads several sources
// (the members of an archive).
struct SourceStart {
    std::string Name;        // shown to the user, e.g. "game.zip/GAME.TZX"
    std::size_t FirstLine;   // index of its first line in AllStrings
    std::size_t FirstCredit; // index of its first line in CreditLines
};

// What one scan found: every listed string, and the credit lines among them.
//
// AllStrings.tag(i) is the offset in its source of line i's first character:
// the first character kept after trimming; for a line that is empty after
// trimming, the first byte of its run; for an empty run (Tolerance 0 or
// less), the byte that ended it. CreditLines.tag(j) is the index in
// AllStrings of the line that credit line j came from.
struct ScanResult {
    LineList AllStrings;
    LineList CreditLines;
    // The sources in scan order with where their lines begin; empty when
    // every line comes from the one file scanned.
    std::vector<SourceStart> Sources;

    std::uint64_t Offset(std::size_t line) const noexcept { return AllStrings.tag(line); }
    std::size_t AllStringsLine(std::size_t creditLine) const noexcept
    {
        return static_cast<std::size_t>(CreditLines.tag(creditLine));
    }
    // Empties both lists and the sources.
    void clear() noexcept;
};

// A file could not be opened or read. what() is the whole message text,
// "Cannot open file "<absolute path>". <system text>" or "Cannot read file
// ...", built by Message().
class FileError : public std::runtime_error {
public:
    enum class Operation { Open, Read };
    FileError(Operation operation, std::filesystem::path path, int error);

    Operation operation() const noexcept { return operation_; }
    // The path as the caller gave it.
    const std::filesystem::path& path() const noexcept { return path_; }
    // The system's error number (errno).
    int error() const noexcept { return error_; }

    // The message text for these three: the one place where it is built.
    static std::string Message(Operation operation, const std::filesystem::path& path, int error);

private:
    Operation operation_;
    std::filesystem::path path_;
    int error_;
};

// The lists would pass the memory budget of a scan. What was listed before
// stays. what() reads "The lists of "<name>" need more memory than is
// available; the scan stopped at byte <N>."
class MemoryLimitError : public std::runtime_error {
public:
    MemoryLimitError(std::string name, std::uint64_t stoppedAt);
    const std::string& name() const noexcept { return name_; }
    std::uint64_t stoppedAt() const noexcept { return stoppedAt_; }

private:
    std::string name_;
    std::uint64_t stoppedAt_;
};

// Bytes the lists of a scan may take: the smaller of the address-space limit
// and the memory available now, less `reserve` for the rest of the program.
std::uint64_t AvailableMemoryBudget(std::uint64_t reserve);

// Shared between a scan and the thread that watches it. The scan looks at it
// once per block read, never per byte.
struct ScanControl {
    // Set from any thread: the scan stops before its next block.
    std::atomic<bool> Cancel{false};
    // Bytes processed so far, and the size of the input (0 while unknown).
    std::atomic<std::uint64_t> BytesDone{0};
    std::atomic<std::uint64_t> BytesTotal{0};
    // Bytes the lists may hold (allocatedBytes() of both); 0 for no limit.
    // Past it the scan throws MemoryLimitError.
    std::uint64_t MemoryBudget = 0;
    // Threads one file may use: 0 lets the scan choose (a second thread for
    // files of more than a few MB), 1 keeps the scan on the calling thread.
    unsigned Threads = 0;
};

enum class ScanEnd { Finished, Cancelled };

// Scans the file `FileName` and fills `Result` with what it finds.
//
// Opens the file read-only and non-blocking, takes an exclusive non-blocking
// advisory lock on it, then clears the result and processes exactly the
// number of bytes the file had when it was opened (0 for anything that is not
// a regular file). Runs of at least `Tolerance` characters are handed to
// AddFoundString in the order they end; a run still open at the end of the
// file is dropped. With a Tolerance of 0 or less every terminating byte
// delivers a run, empty ones included.
//
// Throws FileError (Open) when the file cannot be opened or locked, or is a
// folder; the result is then untouched. Throws FileError (Read) when a read
// fails part-way; what was listed until then stays. A file that shrinks while
// it is read ends the scan early without an error. The file is closed and
// unlocked on every way out.
void ExtractRuns(const std::filesystem::path& FileName, std::int32_t Tolerance, ScanResult& Result);

// The same, watched by `Control`: returns Cancelled when Control.Cancel
// stopped it (what was listed until then stays, exactly the lines of the
// bytes processed), and throws MemoryLimitError past Control.MemoryBudget.
ScanEnd ExtractRuns(const std::filesystem::path& FileName, std::int32_t Tolerance, ScanResult& Result,
                    ScanControl& Control);

// The rules fed with bytes in blocks, from any source: the bytes of one
// source fed in order, in blocks of any size, give exactly the lines the same
// bytes give in a file, with offsets counted from the source's first byte.
// Appends to `Result` without clearing it. Sources follow one another: each
// starts with no run open, and a run open at the end of a source is dropped.
class StreamScanner {
public:
    // `Control`, if given, receives BytesDone (added to what it holds) and is
    // checked against its MemoryBudget; cancelling is left to the caller.
    StreamScanner(std::int32_t Tolerance, ScanResult& Result, ScanControl* Control = nullptr);
    ~StreamScanner();
    StreamScanner(const StreamScanner&) = delete;
    StreamScanner& operator=(const StreamScanner&) = delete;

    // The next `size` bytes of the current source.
    void feed(const void* data, std::size_t size);
    // Ends the current source; the next feed starts a new one at offset 0.
    void finish();
    // Bytes fed to the current source so far.
    std::uint64_t position() const noexcept;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Lists one run as the scanner collected it (characters 0x20-0x7E, untrimmed,
// possibly empty) that began at `RunOffset` of its source: rejected when it
// has any punctuation and more of it than a third of its length (integer
// division); otherwise trimmed of spaces and appended to AllStrings, and if
// it is a credit line its space-tidied form is appended to CreditLines too.
void AddFoundString(std::string_view Run, ScanResult& Result, std::uint64_t RunOffset = 0);

// True when the lower-cased line contains one of the credit keywords
// ("by ", " by", "cracked", "(c)", "version", " ltd", ...).
bool IsCreditLine(std::string_view Line);

// The line with every run of two or more spaces made a single space.
std::string RemoveDoubleSpaces(std::string_view Line);

// How many characters of `Text` are `Ch`.
int CountChar(std::string_view Text, char Ch);

} // namespace harvest
