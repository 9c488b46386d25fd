// The printable-run scanner: reads a file in large blocks and cuts its bytes
// into runs.
//
// The rules are byte-at-a-time, but the scan looks at 64 bytes at once: a bit
// mask of the printable bytes (0x20-0x7F) shows where runs start and end, and
// runs too short to ever be delivered are skipped without being looked at
// byte by byte. The lists come out exactly as the byte-at-a-time rules give.
#include "harvest/harvest.h"
#include "harvest/listing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace harvest {
namespace {

namespace fs = std::filesystem;

// Large enough to make system calls rare, small enough to stay in the
// second-level cache while it is scanned.
constexpr std::size_t kReadBlock = 256 * 1024;
constexpr std::size_t kWord = 64;

std::string systemText(int error)
{
    std::string text = std::strerror(error);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string absolutePath(const fs::path& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).string();
}

[[noreturn]] void throwFileError(FileError::Operation operation, const fs::path& path, int error)
{
    throw FileError(operation, path, error);
}

// Closing the descriptor also drops the lock taken on it.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { ::close(fd_); }

private:
    int fd_;
};

inline bool isPrintable(unsigned char b) { return b >= 0x20 && b <= 0x7F; }

// What a printable byte adds to a run's weight: 1 for punctuation, and
// 1 << kDeleteShift for 0x7F (which reads as a space, not punctuation).
constexpr unsigned kDeleteShift = 40;
constexpr std::uint64_t kPunctuationCount = (std::uint64_t{1} << kDeleteShift) - 1;
constexpr std::array<std::uint64_t, 256> kRunByteWeight = [] {
    std::array<std::uint64_t, 256> weight{};
    for (int b = 0; b < 256; ++b)
        weight[b] = listing::kIsPunctuation[b] ? 1 : 0;
    weight[0x7F] = std::uint64_t{1} << kDeleteShift;
    return weight;
}();

// The character a high byte adds to an open run, or 0 when it adds none.
inline char extensionOf(unsigned char b)
{
    if (b < 0x80)
        return 0;
    unsigned char t = b & 0x7F;
    if (t == 0x7F)
        t = 0x20;
    return t >= 0x20 ? static_cast<char>(t) : 0;
}

constexpr std::size_t kGroupWords = 64; // words scanned together: one bit each in a mask

// The byte masks of a group of words: for word i, bit b of printable[i] is
// set when its byte b is printable (0x20-0x7F), and bit b of adds[i] when it
// is a high byte that adds a character to an open run (0xA0-0xFF: its low
// seven bits are 0x20-0x7F). As signed bytes, exactly 0x20-0x7F are greater
// than 0x1F; flipping bit 7 first gives the second mask.
using GroupMasker = void (*)(const unsigned char*, std::size_t, std::uint64_t*, std::uint64_t*);

#if defined(__x86_64__) || defined(__i386__)
void maskGroupSse2(const unsigned char* bytes, std::size_t count, std::uint64_t* printable, std::uint64_t* adds)
{
    const __m128i limit = _mm_set1_epi8(0x1F);
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    for (std::size_t i = 0; i < count; ++i, bytes += kWord) {
        std::uint64_t p = 0;
        std::uint64_t a = 0;
        for (unsigned part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
            p |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, limit)))} << (16 * part);
            a |= std::uint64_t{static_cast<std::uint16_t>(
                     _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(v, flip), limit)))}
                 << (16 * part);
        }
        printable[i] = p;
        adds[i] = a;
    }
}

[[maybe_unused]] __attribute__((target("avx2"))) void maskGroupAvx2(const unsigned char* bytes, std::size_t count,
                                                   std::uint64_t* printable, std::uint64_t* adds)
{
    const __m256i limit = _mm256_set1_epi8(0x1F);
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    for (std::size_t i = 0; i < count; ++i, bytes += kWord) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
        const auto p0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(low, limit)));
        const auto p1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(high, limit)));
        const auto a0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_xor_si256(low, flip), limit)));
        const auto a1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_xor_si256(high, flip), limit)));
        printable[i] = p0 | (std::uint64_t{p1} << 32);
        adds[i] = a0 | (std::uint64_t{a1} << 32);
    }
}

GroupMasker chooseGroupMasker()
{
#if defined(QUELVAR_HARVEST_SSE2_ONLY) // lets the tests check the SSE2 path too
    return maskGroupSse2;
#else
    return __builtin_cpu_supports("avx2") ? maskGroupAvx2 : maskGroupSse2;
#endif
}
#else
void maskGroupPlain(const unsigned char* bytes, std::size_t count, std::uint64_t* printable, std::uint64_t* adds)
{
    for (std::size_t i = 0; i < count; ++i, bytes += kWord) {
        std::uint64_t p = 0;
        std::uint64_t a = 0;
        for (std::size_t b = 0; b < kWord; ++b) {
            p |= std::uint64_t{isPrintable(bytes[b])} << b;
            a |= std::uint64_t{isPrintable(bytes[b] ^ 0x80)} << b;
        }
        printable[i] = p;
        adds[i] = a;
    }
}

GroupMasker chooseGroupMasker()
{
    return maskGroupPlain;
}
#endif

// `word` shifted towards higher positions by `n` (0-64), the bits shifted in
// coming from `before`, the same mask of the word before: runs are tracked
// across words as if the masks were one long bit string.
inline std::uint64_t shiftIn(std::uint64_t word, std::uint64_t before, unsigned n)
{
    if (n == 0)
        return word;
    if (n >= kWord)
        return before;
    return (word << n) | (before >> (kWord - n));
}

// Which runs the word scan must look at, for one Tolerance. Lengths are
// capped at 64, so that longer Tolerances make every run of 64 and more a
// candidate, which endRun measures exactly.
struct RunLengths {
    unsigned shortLength = 0; // such a run is delivered if a high byte adds a character
    bool fullExtra = false;   // otherwise it needs one character more
    unsigned steps[8] = {};   // shifts that build a run of shortLength out of runs of 1
    unsigned stepCount = 0;

    constexpr explicit RunLengths(std::int64_t tolerance)
    {
        const std::int64_t full = std::clamp<std::int64_t>(tolerance, 1, kWord);
        shortLength = static_cast<unsigned>(std::clamp<std::int64_t>(tolerance - 1, 0, kWord));
        fullExtra = static_cast<unsigned>(full) > shortLength;
        for (unsigned have = 1; have < shortLength;) {
            const unsigned step = std::min(have, shortLength - have);
            steps[stepCount++] = step;
            have += step;
        }
    }
};

class RunScanner {
public:
    RunScanner(std::int32_t tolerance, ScanResult& result)
        : tolerance_(tolerance), result_(result), lengths_(tolerance), scanGroup_(groupScanner(tolerance))
    {
    }

    // `block` has `size` bytes and room for kWord more after them; `last`
    // says no bytes follow.
    void scanBlock(unsigned char* block, std::size_t size, bool last)
    {
        if (tolerance_ <= 0) {
            scanEveryByte(block, size);
        } else {
            std::size_t words = size / kWord;
            if (last && size % kWord != 0) {
                // Printable padding keeps the final run open, and a run still
                // open at the end is never delivered.
                std::memset(block + size, 'A', kWord - size % kWord);
                ++words;
            }
            for (std::size_t w = 0; w < words; w += kGroupWords)
                (this->*scanGroup_)(block, w, std::min(kGroupWords, words - w));
        }
        if (last)
            return;
        blockBase_ += size;
        // Keep the characters of the run still open for the next block.
        const auto blockSize = static_cast<std::int64_t>(size);
        if (runStart_ >= 0)
            pending_.clear();
        const std::int64_t from = std::max<std::int64_t>(runStart_, 0);
        appendConverted(pending_, block + from, static_cast<std::size_t>(blockSize - from));
        runStart_ -= blockSize;
    }

private:
    // Tolerance of 0 or less: every terminator delivers, so each byte counts.
    void scanEveryByte(const unsigned char* block, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            if (isPrintable(block[i]))
                continue;
            const auto end = static_cast<std::int64_t>(i);
            if (end > runStart_)
                endRun(block, runStart_, end);
            else
                result_.AllStrings.push_back({}, blockBase_ + i);
            runStart_ = end + 1;
        }
    }

    using GroupScanner = void (RunScanner::*)(const unsigned char*, std::size_t, std::size_t);

    // The usual small Tolerances get a scan with their shifts built in.
    static GroupScanner groupScanner(std::int32_t tolerance)
    {
        static constexpr GroupScanner fixed[] = {
            &RunScanner::scanGroup<1>, &RunScanner::scanGroup<2>, &RunScanner::scanGroup<3>,
            &RunScanner::scanGroup<4>, &RunScanner::scanGroup<5>, &RunScanner::scanGroup<6>,
            &RunScanner::scanGroup<7>, &RunScanner::scanGroup<8>, &RunScanner::scanGroup<9>,
        };
        if (tolerance >= 1 && tolerance <= static_cast<std::int32_t>(std::size(fixed)))
            return fixed[tolerance - 1];
        return &RunScanner::scanGroup<0>;
    }

    // Tolerance of 1 or more (FixedTolerance, or lengths_ when it is 0).
    // First the masks of a group of words are made without branches; then
    // only the ends of runs long enough to matter are visited.
    template <int FixedTolerance>
    void scanGroup(const unsigned char* block, std::size_t firstWord, std::size_t count)
    {
        static constexpr RunLengths fixedLengths(FixedTolerance);
        const RunLengths& lengths = FixedTolerance > 0 ? fixedLengths : lengths_;
        std::uint64_t printables[kGroupWords];
        std::uint64_t addsMasks[kGroupWords];
        maskGroup_(block + firstWord * kWord, count, printables, addsMasks);
        std::uint64_t others[kGroupWords];
        std::uint64_t candidates[kGroupWords];
        std::uint64_t wordsWithCandidates = 0; // bit i: candidates[i] != 0
        Carry carry = carry_; // a local copy stays in registers
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t printable = printables[i];
            const std::uint64_t adds = addsMasks[i];
            // Bit p: the lengths.shortLength bytes ending at p are printable.
            std::uint64_t longRuns = ~std::uint64_t{0};
            if (lengths.shortLength > 0) {
                longRuns = printable;
                for (unsigned s = 0; s < lengths.stepCount; ++s) {
                    const std::uint64_t before = carry.stages[s];
                    carry.stages[s] = longRuns;
                    longRuns &= shiftIn(longRuns, before, lengths.steps[s]);
                }
            }
            std::uint64_t fullRuns = longRuns;
            if (lengths.fullExtra)
                fullRuns &= shiftIn(printable, carry.printable, lengths.shortLength);
            const std::uint64_t ends = ~printable & shiftIn(printable, carry.printable, 1);
            candidates[i] = ends & (shiftIn(fullRuns, carry.fullRuns, 1) | (shiftIn(longRuns, carry.longRuns, 1) & adds));
            others[i] = ~printable;
            wordsWithCandidates |= std::uint64_t{candidates[i] != 0} << i;
            carry.printable = printable;
            carry.longRuns = longRuns;
            carry.fullRuns = fullRuns;
        }
        carry_ = carry;
        // Walking the set bits, not every word, spares a mispredicted branch
        // per word.
        for (std::uint64_t w = wordsWithCandidates; w != 0; w &= w - 1) {
            const unsigned i = std::countr_zero(w);
            for (std::uint64_t c = candidates[i]; c != 0; c &= c - 1) {
                const unsigned bit = std::countr_zero(c);
                endRun(block, runStartBefore(others, i, bit, firstWord), static_cast<std::int64_t>((firstWord + i) * kWord + bit));
            }
        }
        for (std::size_t i = count; i-- > 0;) {
            if (others[i] != 0) {
                runStart_ = static_cast<std::int64_t>((firstWord + i + 1) * kWord) - std::countl_zero(others[i]);
                break;
            }
        }
    }

    // Where the run ending at bit `bit` of word `i` of the group starts.
    std::int64_t runStartBefore(const std::uint64_t* others, std::size_t i, unsigned bit, std::size_t firstWord) const
    {
        std::uint64_t before = others[i] & ((std::uint64_t{1} << bit) - 1);
        while (before == 0) {
            if (i == 0)
                return runStart_;
            before = others[--i];
        }
        return static_cast<std::int64_t>((firstWord + i + 1) * kWord) - std::countl_zero(before);
    }

    // The run from `start` (block-relative; below 0 it began in an earlier
    // block and its first -start characters are pending_) ends at
    // block[end].
    void endRun(const unsigned char* block, std::int64_t start, std::int64_t end)
    {
        const char extension = extensionOf(block[end]);
        if (end - start + (extension != 0) < tolerance_)
            return;
        const std::int64_t from = std::max<std::int64_t>(start, 0);
        const auto runOffset = static_cast<std::uint64_t>(static_cast<std::int64_t>(blockBase_) + start);
        const unsigned char* text = block + from;
        const auto inBlock = static_cast<std::size_t>(end - from);
        if (start >= 0) {
            // The usual case, a run inside the block: one pass counts its
            // punctuation and finds any 0x7F, and most runs end there.
            std::uint64_t weight = 0;
            for (std::size_t i = 0; i < inBlock; ++i)
                weight += kRunByteWeight[text[i]];
            const std::size_t punctuation =
                (weight & kPunctuationCount) + listing::kIsPunctuation[static_cast<unsigned char>(extension)];
            if (listing::TooMuchPunctuation(punctuation, inBlock + (extension != 0)))
                return;
            const bool hasDelete = (weight >> kDeleteShift) != 0;
            if (extension == 0 && !hasDelete) {
                listing::ListAcceptedRun({reinterpret_cast<const char*>(text), inBlock}, runOffset, result_);
                return;
            }
            scratch_.assign(reinterpret_cast<const char*>(text), inBlock);
            if (hasDelete)
                std::replace(scratch_.begin(), scratch_.end(), '\x7F', ' ');
            if (extension != 0)
                scratch_.push_back(extension);
            listing::ListAcceptedRun(scratch_, runOffset, result_);
            return;
        }
        // A run that began in an earlier block.
        scratch_ = pending_;
        appendConverted(scratch_, text, inBlock);
        if (extension != 0)
            scratch_.push_back(extension);
        AddFoundString(scratch_, result_, runOffset);
    }

    // 0x7F reads as a space.
    static void appendConverted(std::string& to, const unsigned char* from, std::size_t size)
    {
        const std::size_t at = to.size();
        to.append(reinterpret_cast<const char*>(from), size);
        std::replace(to.begin() + static_cast<std::ptrdiff_t>(at), to.end(), '\x7F', ' ');
    }

    const std::int32_t tolerance_;
    ScanResult& result_;
    const RunLengths lengths_;
    const GroupScanner scanGroup_;
    const GroupMasker maskGroup_ = chooseGroupMasker();
    // Offset in the source of the block's first byte.
    std::uint64_t blockBase_ = 0;
    // First byte of the run open now, block-relative; negative when it began
    // in an earlier block. Equal to the scan position when no run is open.
    std::int64_t runStart_ = 0;
    // The masks of the word scanned last.
    struct Carry {
        std::uint64_t printable = 0;
        std::uint64_t stages[8] = {}; // longRuns before each step
        std::uint64_t longRuns = 0;
        std::uint64_t fullRuns = 0;
    } carry_;
    std::string pending_; // the open run's characters from earlier blocks
    std::string scratch_;
};

bool overBudget(const ScanControl* control, const ScanResult& result)
{
    return control != nullptr && control->MemoryBudget != 0 &&
           result.AllStrings.allocatedBytes() + result.CreditLines.allocatedBytes() > control->MemoryBudget;
}

} // namespace

FileError::FileError(Operation operation, std::filesystem::path path, int error)
    : std::runtime_error(Message(operation, path, error))
    , operation_(operation)
    , path_(std::move(path))
    , error_(error)
{
}

std::string FileError::Message(Operation operation, const std::filesystem::path& path, int error)
{
    const char* verb = operation == Operation::Open ? "open" : "read";
    return std::string("Cannot ") + verb + " file \"" + absolutePath(path) + "\". " + systemText(error);
}

MemoryLimitError::MemoryLimitError(std::string name, std::uint64_t stoppedAt)
    : std::runtime_error("The lists of \"" + name + "\" need more memory than is available; the scan stopped at byte " +
                         std::to_string(stoppedAt) + ".")
    , name_(std::move(name))
    , stoppedAt_(stoppedAt)
{
}

std::uint64_t AvailableMemoryBudget(std::uint64_t reserve)
{
    std::uint64_t budget = UINT64_MAX;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        budget = static_cast<std::uint64_t>(limit.rlim_cur);
    // MemAvailable counts what can be had without swapping.
    if (FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, meminfo))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                budget = std::min<std::uint64_t>(budget, kib * 1024);
                break;
            }
        std::fclose(meminfo);
    }
    return budget > reserve ? budget - reserve : 1;
}

struct StreamScanner::Private {
    Private(std::int32_t tolerance, ScanResult& result, ScanControl* control)
        : tolerance(tolerance), result(result), control(control), buffer(std::make_unique_for_overwrite<unsigned char[]>(kReadBlock + kWord))
    {
        scanner.emplace(tolerance, result);
    }

    void scanFilled(bool last)
    {
        scanner->scanBlock(buffer.get(), filled, last);
        position += filled;
        if (control != nullptr)
            control->BytesDone.fetch_add(filled, std::memory_order_relaxed);
        filled = 0;
        if (overBudget(control, result))
            throw MemoryLimitError(std::string(), position);
    }

    const std::int32_t tolerance;
    ScanResult& result;
    ScanControl* const control;
    std::optional<RunScanner> scanner;
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t filled = 0;
    std::uint64_t position = 0;
};

StreamScanner::StreamScanner(std::int32_t Tolerance, ScanResult& Result, ScanControl* Control)
    : d(std::make_unique<Private>(Tolerance, Result, Control))
{
}

StreamScanner::~StreamScanner() = default;

void StreamScanner::feed(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::size_t take = std::min(size, kReadBlock - d->filled);
        std::memcpy(d->buffer.get() + d->filled, bytes, take);
        d->filled += take;
        bytes += take;
        size -= take;
        if (d->filled == kReadBlock)
            d->scanFilled(false);
    }
}

void StreamScanner::finish()
{
    d->scanFilled(true);
    d->scanner.emplace(d->tolerance, d->result);
    d->position = 0;
}

std::uint64_t StreamScanner::position() const noexcept
{
    return d->position + d->filled;
}

void ExtractRuns(const fs::path& FileName, std::int32_t Tolerance, ScanResult& Result)
{
    ScanControl control;
    control.Threads = 1;
    ExtractRuns(FileName, Tolerance, Result, control);
}

ScanEnd ExtractRuns(const fs::path& FileName, std::int32_t Tolerance, ScanResult& Result, ScanControl& Control)
{
    // Non-blocking, so that a named pipe or a device never hangs the open.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throwFileError(FileError::Operation::Open, FileName, errno);
    FileHandle file(fd);

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throwFileError(FileError::Operation::Open, FileName, errno);
    if (S_ISDIR(info.st_mode))
        throwFileError(FileError::Operation::Open, FileName, EISDIR);
    // No sharing: refuse a file another program holds locked, and keep
    // others from locking it while it is scanned.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            throwFileError(FileError::Operation::Open, FileName, errno);
        break; // locks not supported here: scan unlocked
    }

    // Only a regular file has a size; a file that grows meanwhile is scanned
    // up to the size it had now.
    const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    Control.BytesTotal.store(size, std::memory_order_relaxed);

    Result.clear();

    RunScanner scanner(Tolerance, Result);
    const std::size_t bufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, size));
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(bufferSize + kWord);
    std::uint64_t remaining = size;
    std::uint64_t done = 0;
    while (remaining > 0) {
        if (Control.Cancel.load(std::memory_order_relaxed))
            return ScanEnd::Cancelled;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, remaining));
        std::size_t got = 0;
        bool shrunk = false;
        while (got < want) {
            const ssize_t n = ::read(fd, buffer.get() + got, want - got);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwFileError(FileError::Operation::Read, FileName, errno);
            }
            if (n == 0) {
                shrunk = true;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        remaining -= got;
        const bool last = shrunk || remaining == 0;
        scanner.scanBlock(buffer.get(), got, last);
        done += got;
        Control.BytesDone.store(done, std::memory_order_relaxed);
        if (overBudget(&Control, Result))
            throw MemoryLimitError(absolutePath(FileName), done);
        if (last)
            break;
    }
    return ScanEnd::Finished;
}

} // namespace harvest
