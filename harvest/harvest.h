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
#include <cstring>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harvest {

class RunScanner;
class ListMemory;

// An append-only list of text lines, each with a number kept beside it (its
// tag: an offset or a line index, as the owner of the list decides).
//
// The text lives in large chunks, so nothing is reallocated or moved as the
// list grows, and a line handed out stays valid until clear(), destruction,
// or a move of the whole list (moving keeps the text where it is, so views
// stay valid then too). Each line costs its text and 8 bytes: the lines
// are kept in segments of consecutive lines whose text lies back to back in
// one chunk, with a 4-byte start and a 4-byte tag for each line, counted
// from the segment's first tag. A tag more than 4 GiB past that, or before
// it, starts a new segment: tags that mostly rise (offsets, line indices)
// keep segments full.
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
    LineList(LineList&& other) noexcept;
    LineList& operator=(LineList&& other) noexcept;
    ~LineList();

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Frees every line; views handed out before become invalid.
    void clear() noexcept;

    // Line `index` (0-based, below size()).
    std::string_view operator[](std::size_t index) const noexcept
    {
        const Segment& s = segmentOf(index);
        const std::size_t k = index - s.firstLine;
        const std::uint64_t begin = s.starts[k];
        const std::uint64_t end = k + 1 < s.count ? s.starts[k + 1] : s.textSize;
        return {s.text + begin, static_cast<std::size_t>(end - begin)};
    }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size_}; }

    // Calls visit(text, tag) for lines [first, end) in order (end at most
    // size()), a segment at a time: the cheapest way to read many lines.
    template <typename Visit>
    void forEach(std::size_t first, std::size_t end, Visit&& visit) const
    {
        if (first >= end)
            return;
        const Segment* s = &segmentOf(first);
        const Segment* const last = segments_.data() + segments_.size();
        std::size_t index = first;
        for (; index < end && s != last; ++s) {
            if (s->count == 0)
                continue;
            const std::size_t stop = std::min<std::size_t>(s->count, end - s->firstLine);
            for (std::size_t k = index - s->firstLine; k < stop; ++k) {
                const std::uint64_t from = s->starts[k];
                const std::uint64_t to = k + 1 < s->count ? s->starts[k + 1] : s->textSize;
                visit(std::string_view(s->text + from, static_cast<std::size_t>(to - from)),
                      std::uint64_t{s->tags[k]} + s->tagBias);
            }
            index = s->firstLine + stop;
        }
    }

    // The tag of line `index` (below size()).
    std::uint64_t tag(std::size_t index) const noexcept
    {
        const Segment& s = segmentOf(index);
        return s.tags[index - s.firstLine] + s.tagBias;
    }

    // Appends a copy of `line` with its tag.
    void push_back(std::string_view line, std::uint64_t tag = 0)
    {
        if (line.size() <= textLeft_ && takesTag(tag)) [[likely]] {
            if (!line.empty())
                std::memcpy(textFree_, line.data(), line.size());
            record(line.size(), tag);
            return;
        }
        appendSlowly(line, tag);
    }

    // Moves every line of `other` to the end of this list, in order, without
    // copying their text; each moved line's tag gets `tagBias` added.
    // `other` is left empty. Views of its lines stay valid.
    void splice(LineList&& other, std::uint64_t tagBias = 0);

    // Moves lines [first, first + count) of `other`, in order, to the end of
    // this list without copying their text (only their starts and tags):
    // this list takes over all of `other`'s text, which then takes no more
    // lines, and whose lines stay valid only as long as this list's.
    void spliceLines(LineList& other, std::size_t first, std::size_t count);

    // Gives back the memory reserved for lines not added yet; the list goes
    // on taking lines.
    void shrink_to_fit() noexcept;

    // Takes text memory in big chunks from the next line on, for a list known
    // to grow big; otherwise a list starts small and its chunks double.
    void preferBigChunks() noexcept { nextChunkSize_ = kChunkSize; }

    // Total length of all lines, in characters.
    std::uint64_t textSize() const noexcept { return textSize_; }
    // Bytes held by the list (text chunks and line tables), for memory figures.
    std::uint64_t allocatedBytes() const noexcept;

private:
    friend class RunScanner;
    friend class ListMemory;

    // push_back for the scanner, whose lines are followed by at least 32
    // readable bytes: the text goes over in whole 32-byte pieces, which
    // costs less than a call to memcpy for the usual short line.
    void appendPadded(std::string_view line, std::uint64_t tag)
    {
        constexpr std::size_t kPiece = 32;
        if (line.size() + kPiece <= textLeft_ && takesTag(tag)) [[likely]] {
            for (std::size_t at = 0; at < line.size(); at += kPiece)
                std::memcpy(textFree_ + at, line.data() + at, kPiece);
            record(line.size(), tag);
            return;
        }
        appendSlowly(line, tag);
    }

    // A line of `size` characters, its text already at textFree_, joins the
    // last segment.
    void record(std::size_t size, std::uint64_t tag)
    {
        if ((size_ & kDirectoryMask) == 0)
            directory_.push_back(static_cast<std::uint32_t>(segments_.size() - 1));
        Segment& s = segments_.back();
        s.starts[s.count] = static_cast<std::uint32_t>(s.textSize);
        s.tags[s.count] = static_cast<std::uint32_t>(tag - s.tagBias);
        ++s.count;
        --tailLeft_;
        s.textSize += size;
        textFree_ += size;
        textLeft_ -= size;
        textSize_ += size;
        ++size_;
    }

    // Consecutive lines whose text lies back to back from `text`: line k
    // begins at text + starts[k] and ends where the next begins, the last at
    // textSize. Only a segment's last line may end past 4 GiB.
    struct Segment {
        const char* text = nullptr;
        std::uint32_t* starts = nullptr; // `capacity` entries
        std::uint32_t* tags = nullptr;   // `capacity` entries, less tagBias
        std::size_t firstLine = 0;       // index in the list of line 0
        std::uint64_t textSize = 0;
        std::uint64_t tagBias = 0;       // added to every tag read
        std::uint32_t count = 0;
        std::uint32_t capacity = 0;
        bool carved = false;             // tables in a table chunk, not malloc'd
    };
    // Memory mapped for text. Big lists take it in 2 MiB pieces, in huge
    // pages where the system has them; small lists start small, the chunks
    // growing by doubling.
    struct Chunk {
        char* base;
        std::size_t size;
    };
    static constexpr std::size_t kFirstChunkSize = std::size_t{64} << 10;
    static constexpr std::size_t kChunkSize = std::size_t{2} << 20;
    static constexpr std::uint32_t kFirstSegmentLines = 256;
    static constexpr std::uint32_t kSegmentLines = 8192; // tables below malloc's mmap threshold
    // directory_[i] is the segment holding line i << kDirectoryShift.
    static constexpr unsigned kDirectoryShift = 12;
    static constexpr std::size_t kDirectoryMask = (std::size_t{1} << kDirectoryShift) - 1;

    // True when the last segment can take another line with this tag: it
    // has room, and the tag lies within 4 GiB above the segment's first.
    bool takesTag(std::uint64_t tag) const noexcept { return tailLeft_ != 0 && fitsTag(segments_.back(), tag); }
    static bool fitsTag(const Segment& s, std::uint64_t tag) noexcept { return tag - s.tagBias <= UINT32_MAX; }

    const Segment& segmentOf(std::size_t index) const noexcept
    {
        const std::uint32_t at = directory_[index >> kDirectoryShift];
        if (at + 1 == segments_.size() || segments_[at + 1].firstLine > index) [[likely]]
            return segments_[at];
        return findSegment(index, at);
    }
    const Segment& findSegment(std::size_t index, std::uint32_t from) const noexcept;
    void appendSlowly(std::string_view line, std::uint64_t tag);
    void startSegment(std::uint32_t capacity, std::uint64_t tag);
    void growTail();
    void fitSegment(Segment& s) noexcept;
    bool carveTables(Segment& s, std::uint32_t capacity);
    Chunk mapText(std::size_t bytes, std::size_t atLeast);
    Chunk cutTextTail() noexcept;
    Chunk cutTableTail() noexcept;
    void closeChunk() noexcept;
    void closeTableChunk() noexcept;
    void giveBack(Chunk chunk) noexcept;
    void release() noexcept;

    std::vector<Segment> segments_;
    ListMemory* spares_ = nullptr; // where chunks come from first; not moved with the list
    std::vector<std::uint32_t> directory_;
    std::vector<Chunk> chunks_;
    std::size_t nextChunkSize_ = kFirstChunkSize;
    char* textFree_ = nullptr;     // next free byte of the open chunk
    std::size_t textLeft_ = 0;     // free bytes left in it
    std::uint32_t tailLeft_ = 0;   // lines the last segment can still take
    std::size_t size_ = 0;
    std::uint64_t textSize_ = 0;
    std::uint64_t chunkBytes_ = 0; // bytes mapped for text
    // A big list's full segments take their tables from chunks mapped like
    // the text's, not from malloc: fewer page faults.
    std::vector<Chunk> tableChunks_;
    char* tableFree_ = nullptr;
    std::size_t tableLeft_ = 0;
    std::uint64_t tableChunkBytes_ = 0;
};

// How a listed line's characters were written in its source: one byte each
// (the 7-bit rules above), or two bytes each, little- or big-endian
// (harvest/wide.h).
enum class Encoding : std::uint8_t { SevenBit, Utf16Le, Utf16Be };

// What the engine finds: every listed string, and the credit lines among
// them. (A whole scan's result, with its sources and structure lines, is
// result::ScanResult, made of these two lists and more.)
//
// AllStrings.tag(i) is the offset in its source of line i's first character:
// the first character kept after trimming; for a line that is empty after
// trimming, the first byte of its run; for an empty run (Tolerance 0 or
// less), the byte that ended it. CreditLines.tag(j) is the index in
// AllStrings of the line that credit line j came from.
//
// Encodings marks each AllStrings line's encoding, a byte a line, only where
// a list holds 16-bit lines: it is empty while every line is 7-bit (a 7-bit
// scan never fills it), and otherwise holds one mark for every line. A
// credit line's encoding is that of the line it came from.
struct ScanResult {
    LineList AllStrings;
    LineList CreditLines;
    std::vector<Encoding> Encodings;

    std::uint64_t Offset(std::size_t line) const noexcept { return AllStrings.tag(line); }
    std::size_t AllStringsLine(std::size_t creditLine) const noexcept
    {
        return static_cast<std::size_t>(CreditLines.tag(creditLine));
    }
    Encoding EncodingOf(std::size_t line) const noexcept
    {
        return line < Encodings.size() ? Encodings[line] : Encoding::SevenBit;
    }
    // Marks the line just appended to AllStrings, the lines before it
    // being marked already (or all 7-bit, with no marks).
    void MarkLast(Encoding encoding)
    {
        if (Encodings.empty()) {
            if (encoding == Encoding::SevenBit)
                return;
            Encodings.assign(AllStrings.size() - 1, Encoding::SevenBit);
        }
        Encodings.push_back(encoding);
    }
    // Empties both lists.
    void clear() noexcept;
};

// A file could not be opened or read. what() is the whole message text,
// "Cannot open file "<absolute path>". <system text>" or "Cannot read file
// ...", built by Message(); a file another program holds locked reads
// "Cannot open file "<absolute path>". It is locked by another program".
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

// Shared between a scan and the thread that watches it. The scan looks at it
// once per block read, never per byte.
struct ScanControl {
    // Set from any thread: the scan stops before its next block.
    std::atomic<bool> Cancel{false};
    // Bytes processed so far, and the size of the input (0 while unknown).
    // BytesDone only grows, also while several threads scan one file.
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

// A file opened for a scan: read-only and non-blocking (a named pipe or a
// device never hangs the open), with an exclusive non-blocking advisory
// lock so that no other program shares it while it is read. Closing it (on
// destruction) also drops the lock. The one way the program opens a file it
// scans.
class ScanFile {
public:
    // Throws FileError (Open) when the file cannot be opened or is a folder,
    // and when another program holds it locked. Where the file system has
    // no locks the file is read unlocked.
    explicit ScanFile(std::filesystem::path Path);
    ~ScanFile();
    ScanFile(const ScanFile&) = delete;
    ScanFile& operator=(const ScanFile&) = delete;

    int descriptor() const noexcept { return fd_; }
    // The path as the caller gave it.
    const std::filesystem::path& path() const noexcept { return path_; }
    bool regular() const noexcept { return regular_; }
    // The size when it was opened; 0 for anything that is not a regular file.
    std::uint64_t size() const noexcept { return size_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool regular_ = false;
    std::uint64_t size_ = 0;
};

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
// A file of more than a few MB is scanned by two threads, each taking
// pieces of it, which live only inside the call; the lists come out exactly
// as one thread gives them.
//
// Throws FileError (Open) when the file cannot be opened or locked, or is a
// folder; the result is then untouched. Throws FileError (Read) when a read
// fails part-way; what was listed until then stays. A file that shrinks while
// it is read ends the scan early without an error. The file is closed and
// unlocked on every way out.
void ExtractRuns(const std::filesystem::path& FileName, std::int32_t Tolerance, ScanResult& Result);

// The same, watched by `Control`: returns Cancelled when Control.Cancel
// stopped it, and throws MemoryLimitError past Control.MemoryBudget. What
// was listed until then stays: exactly the lines of a first part of the
// file (on one thread, of the bytes BytesDone counts).
ScanEnd ExtractRuns(const std::filesystem::path& FileName, std::int32_t Tolerance, ScanResult& Result,
                    ScanControl& Control);

// One piece of a file's lines, as ExtractRunsPieceByPiece hands it over.
struct ScanPiece {
    // The piece's lines. AllStrings.tag(i) is the line's offset in the file;
    // CreditLines.tag(j) is the index in this piece's AllStrings of the line
    // credit line j came from. The receiver may move or splice them out.
    ScanResult& Lines;
    // How many lines of AllStrings and of CreditLines earlier pieces held:
    // the index in the whole file's lists of the piece's first line.
    std::size_t FirstLine;
    std::size_t FirstCredit;
};

// Receives the pieces of ExtractRunsPieceByPiece, on the calling thread.
using PieceReceiver = std::function<void(ScanPiece& Piece)>;

// Scans the file `FileName` as ExtractRuns does, but hands its lines to
// `Receive` piece by piece, in file order, while later pieces are still
// being scanned: the pieces joined in order are exactly the lists one
// ExtractRuns call gives, and a piece's lists are freed as soon as Receive
// returns. A few pieces of a few MB each are scanned ahead at most, so the
// lists in memory beyond the piece being received stay a few tens of MB
// however big the file is. A small file comes as one piece.
//
// Receive runs on the calling thread, one piece at a time; an exception it
// throws stops the scan and comes out of this call once the other threads
// have ended. Control.MemoryBudget bounds the lists held at once, not what
// was handed over. When the scan stops early (Cancel, the budget, a read
// error) the last piece handed over holds the lines of the bytes scanned up
// to there, as with ExtractRuns; then it returns Cancelled or throws as
// ExtractRuns does. Opening errors are thrown before any piece is handed
// over.
ScanEnd ExtractRunsPieceByPiece(const std::filesystem::path& FileName, std::int32_t Tolerance, ScanControl& Control,
                                const PieceReceiver& Receive);
// The same for a file already opened, as ExtractRuns(const ScanFile&, ...).
ScanEnd ExtractRunsPieceByPiece(const ScanFile& File, std::int32_t Tolerance, ScanControl& Control,
                                const PieceReceiver& Receive);

// The same for a file already opened: exactly File.size() bytes from its
// start, read through its descriptor (which is left open). Errors name
// File.path().
ScanEnd ExtractRuns(const ScanFile& File, std::int32_t Tolerance, ScanResult& Result, ScanControl& Control);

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
    // No line listed from now on (until finish()) stands before this offset.
    std::uint64_t settled() const noexcept;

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

} // namespace harvest
