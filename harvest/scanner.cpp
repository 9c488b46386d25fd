// The printable-run scanner: reads a file in large blocks and cuts its bytes
// into runs.
//
// The rules are byte-at-a-time, but the scan looks at 64 bytes at once: a bit
// mask of the printable bytes (0x20-0x7F) shows where runs start and end, and
// runs too short to ever be delivered are skipped without being looked at
// byte by byte. The lists come out exactly as the byte-at-a-time rules give.
#include "harvest/harvest.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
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

[[noreturn]] void throwFileError(const char* verb, const fs::path& path, int error)
{
    throw FileError(std::string("Cannot ") + verb + " file \"" + absolutePath(path) + "\". " + systemText(error));
}

// Closing the descriptor also drops the lock taken on it.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

inline bool isPrintable(unsigned char b) { return b >= 0x20 && b <= 0x7F; }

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

// Bit i set when byte i of the 64 is printable (0x20-0x7F).
inline std::uint64_t printableMask(const unsigned char* p)
{
#if defined(__SSE2__)
    // As signed bytes, exactly 0x20-0x7F are greater than 0x1F.
    const __m128i limit = _mm_set1_epi8(0x1F);
    auto part = [&](int i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, limit))));
    };
    return part(0) | (part(1) << 16) | (part(2) << 32) | (part(3) << 48);
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kWord; ++i)
        mask |= std::uint64_t{isPrintable(p[i])} << i;
    return mask;
#endif
}

class RunScanner {
public:
    RunScanner(std::int32_t tolerance, ScanResult& result)
        : tolerance_(tolerance), minCandidate_(tolerance > 1 ? std::min<std::int64_t>(tolerance - 1, kWord) : 1),
          result_(result)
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
            scanWords(block, words);
        }
        if (openLength_ > 0 && !last) {
            const std::size_t inBlock = std::min<std::uint64_t>(openLength_ - pending_.size(), size);
            appendConverted(pending_, block + size - inBlock, inBlock);
        }
    }

private:
    // Tolerance of 0 or less: every terminator delivers, so each byte counts.
    void scanEveryByte(const unsigned char* block, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            if (isPrintable(block[i]))
                ++openLength_;
            else if (openLength_ > 0)
                endRun(block, i);
            else
                result_.AllStrings.push_back({});
        }
    }

    void scanWords(const unsigned char* block, std::size_t words)
    {
        for (std::size_t w = 0; w < words; ++w) {
            const std::size_t base = w * kWord;
            const std::uint64_t printable = printableMask(block + base);
            const std::uint64_t other = ~printable;
            if (other == 0) {
                openLength_ += kWord;
                continue;
            }
            // The run open since an earlier word ends at the first
            // non-printable byte.
            const unsigned first = std::countr_zero(other);
            std::uint64_t ends = other & (printable << 1);
            if (openLength_ > 0) {
                openLength_ += first;
                if (openLength_ >= static_cast<std::uint64_t>(minCandidate_))
                    endRun(block, base + first);
                else
                    openLength_ = 0;
                pending_.clear();
                ends &= ~(std::uint64_t{1} << first);
            }
            if (ends != 0) {
                // Keep only ends that follow at least minCandidate_ printable
                // bytes of this word: bit p of `longRuns` says bytes
                // p-k+1..p are all printable.
                std::uint64_t longRuns = printable;
                for (std::int64_t have = 1; have < minCandidate_;) {
                    const std::int64_t step = std::min(have, minCandidate_ - have);
                    longRuns &= longRuns << step;
                    have += step;
                }
                ends &= longRuns << 1;
                while (ends != 0) {
                    const unsigned end = std::countr_zero(ends);
                    const std::uint64_t before = other & ((std::uint64_t{1} << end) - 1);
                    const unsigned start = before == 0 ? 0 : 64 - std::countl_zero(before);
                    openLength_ = end - start;
                    endRun(block, base + end);
                    ends &= ends - 1;
                }
            }
            openLength_ = std::countl_zero(other);
        }
    }

    // The open run, openLength_ characters long, ends at block[end]. Its
    // first pending_.size() characters came from earlier blocks.
    void endRun(const unsigned char* block, std::size_t end)
    {
        const std::size_t inBlock = openLength_ - pending_.size();
        const unsigned char* text = block + end - inBlock;
        const char extension = extensionOf(block[end]);
        const std::uint64_t length = openLength_ + (extension != 0);
        openLength_ = 0;
        if (static_cast<std::int64_t>(length) >= tolerance_) {
            if (pending_.empty() && extension == 0 && std::memchr(text, 0x7F, inBlock) == nullptr) {
                AddFoundString({reinterpret_cast<const char*>(text), inBlock}, result_);
            } else {
                appendConverted(pending_, text, inBlock);
                if (extension != 0)
                    pending_.push_back(extension);
                AddFoundString(pending_, result_);
            }
        }
        pending_.clear();
    }

    // 0x7F reads as a space.
    static void appendConverted(std::string& to, const unsigned char* from, std::size_t size)
    {
        const std::size_t at = to.size();
        to.append(reinterpret_cast<const char*>(from), size);
        std::replace(to.begin() + static_cast<std::ptrdiff_t>(at), to.end(), '\x7F', ' ');
    }

    const std::int32_t tolerance_;
    // Runs shorter than this can never be delivered (a high byte adds at
    // most one character), so the word scan skips them.
    const std::int64_t minCandidate_;
    ScanResult& result_;
    std::uint64_t openLength_ = 0; // characters of the run open so far
    std::string pending_;          // its characters from earlier blocks
};

} // namespace

void ExtractRuns(const fs::path& FileName, std::int32_t Tolerance, ScanResult& Result)
{
    // Non-blocking, so that a named pipe or a device never hangs the open.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throwFileError("open", FileName, errno);
    FileHandle file(fd);

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throwFileError("open", FileName, errno);
    if (S_ISDIR(info.st_mode))
        throwFileError("open", FileName, EISDIR);
    // No sharing: refuse a file another program holds locked, and keep
    // others from locking it while it is scanned.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            throwFileError("open", FileName, errno);
        break; // locks not supported here: scan unlocked
    }

    // Only a regular file has a size; a file that grows meanwhile is scanned
    // up to the size it had now.
    const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;

    Result.AllStrings.clear();
    Result.CreditLines.clear();

    RunScanner scanner(Tolerance, Result);
    const std::size_t bufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, size));
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(bufferSize + kWord);
    std::uint64_t remaining = size;
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, remaining));
        std::size_t got = 0;
        bool shrunk = false;
        while (got < want) {
            const ssize_t n = ::read(fd, buffer.get() + got, want - got);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwFileError("read", FileName, errno);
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
        if (last)
            break;
    }
}

} // namespace harvest
