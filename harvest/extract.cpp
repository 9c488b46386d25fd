// Scanning a file: opening and locking it, reading it in blocks, and the
// errors and limits a scan reports.
#include "harvest/pieces.h"
#include "harvest/listmemory.h"
#include "harvest/runscanner.h"

#include "harvest/kernel.h"

#include "common/descriptors.h"
#include "common/memory.h"
#include "common/wording.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harvest {
namespace {

namespace fs = std::filesystem;

// Large enough to make system calls rare, small enough to stay in the
// second-level cache while it is scanned.
constexpr std::size_t kReadBlock = 256 * 1024;

[[noreturn]] void throwFileError(FileError::Operation operation, const fs::path& path, int error)
{
    throw FileError(operation, path, error);
}

std::uint64_t listBytes(const ScanResult& result)
{
    return result.AllStrings.allocatedBytes() + result.CreditLines.allocatedBytes();
}

// Files of more than this many bytes get a second thread.
constexpr std::uint64_t kSecondThreadFrom = std::uint64_t{4} << 20;

// The threads a file of `size` bytes gets when `requested` (0: choose).
unsigned threadsFor(std::uint64_t size, unsigned requested)
{
    if (requested != 0)
        return requested;
    return size > kSecondThreadFrom && common::AvailableCores() != 1 ? 2 : 1;
}

// Pieces small enough that the threads end close together, large enough
// that joining them costs nothing.
std::uint64_t choosePieceSize(std::uint64_t size, unsigned threads)
{
    if (threads <= 1)
        return std::max<std::uint64_t>(size, 1);
    return std::clamp<std::uint64_t>(size / 8, std::uint64_t{1} << 20, std::uint64_t{16} << 20);
}

// Pieces handed over one by one: small enough that the few scanned ahead
// hold little memory and the first comes soon, large enough that a thread
// starts few of them.
constexpr std::uint64_t kHandOverPiece = std::uint64_t{4} << 20;

// The first byte of `bytes` outside 0x20-0x7F, or `size`. Inside a long
// run it may look through a whole piece.
std::size_t firstEnd(const unsigned char* bytes, std::size_t size)
{
    std::size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    // As signed bytes, exactly 0x20-0x7F are greater than 0x1F.
    const __m128i limit = _mm_set1_epi8(0x1F);
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const auto inside = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, limit)));
        if (inside != 0xFFFF)
            return i + static_cast<unsigned>(__builtin_ctz(~inside));
    }
#endif
    while (i < size && bytes[i] >= 0x20 && bytes[i] <= 0x7F)
        ++i;
    return i;
}

// One scan of a file in pieces. Workers take pieces in turn from a shared
// counter; each piece gets lists of its own (the first writes straight into
// the result), which are joined in order at the end. With a receiver, the
// calling thread hands the pieces over in order as they are done instead,
// and no worker takes a piece more than a few ahead of the next to hand
// over.
class PieceScan {
public:
    PieceScan(int fd, const fs::path& name, std::uint64_t size, std::int32_t tolerance, ScanResult& result,
              ScanControl& control, std::uint64_t pieceSize, const PieceReceiver* receive, unsigned threads)
        : receive_(receive)
        , window_(2 * std::max(threads, 1u))
        , fd_(fd)
        , name_(name)
        , size_(size)
        , tolerance_(tolerance)
        , result_(result)
        , control_(control)
        , pieceSize_(pieceSize)
        , pieces_(static_cast<std::size_t>((size + pieceSize - 1) / pieceSize))
    {
    }

    ScanEnd run(unsigned threads)
    {
        if (pieces_.empty())
            return ScanEnd::Finished;
        const std::size_t firstOwn = receive_ != nullptr ? 0 : 1;
        for (std::size_t k = firstOwn; k < pieces_.size(); ++k)
            pieces_[k].own = std::make_unique<ScanResult>();
        if (firstOwn == 1)
            pieces_[0].lists = &result_;
        for (std::size_t k = firstOwn; k < pieces_.size(); ++k)
            pieces_[k].lists = pieces_[k].own.get();
        // Pieces are big enough that their lists would soon reach the big
        // chunks anyway; the small ones on the way cost a page fault each.
        if (pieces_.size() > 1)
            for (Piece& piece : pieces_)
                piece.lists->AllStrings.preferBigChunks();

        // The helpers live only inside this call. Without them (the system
        // refuses a thread) this thread does all the work.
        std::vector<std::thread> helpers;
        const std::size_t wanted = std::min<std::size_t>(threads, pieces_.size());
        for (std::size_t t = 1; t < wanted; ++t) {
            try {
                // A helper that cannot have its buffer takes no piece.
                helpers.emplace_back([this] {
                    try {
                        work();
                    } catch (...) {
                    }
                });
            } catch (const std::system_error&) {
                break;
            }
        }
        // Nothing leaves this call while a helper runs.
        std::exception_ptr failure;
        try {
            if (receive_ == nullptr)
                work();
            else
                handOverAll();
        } catch (...) {
            failure = std::current_exception();
            stopAll(StopReason::Cancel);
        }
        for (std::thread& helper : helpers)
            helper.join();
        if (failure)
            std::rethrow_exception(failure);
        return receive_ == nullptr ? join() : outcome_;
    }

private:
    enum class State { NotStarted, Complete, Stopped, Shrunk, Failed };
    struct Piece {
        std::unique_ptr<ScanResult> own;
        ScanResult* lists = nullptr;
        State state = State::NotStarted;
        std::uint64_t end = 0; // where the scan of the piece stopped
        std::exception_ptr error;
        std::uint64_t reportedBytes = 0; // of the lists, in listBytes_
        bool done = false; // no thread touches it any more; under mutex_
    };
    enum class StopReason { None, Cancel, Memory };

    // A helper's loop; without a receiver, the calling thread's too.
    void work()
    {
        BlockBuffer buffer(kReadBlock);
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= pieces_.size())
                return;
            if (receive_ != nullptr) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return k < handedOver_ + window_ || k >= stopFrom_.load(); });
            }
            if (k >= stopFrom_.load()) {
                markDone(pieces_[k]);
                return;
            }
            scanOrFail(k, buffer);
        }
    }

    void scanOrFail(std::size_t k, BlockBuffer& buffer)
    {
        Piece& piece = pieces_[k];
        try {
            scanPiece(k, piece, buffer);
        } catch (...) {
            piece.error = std::current_exception();
            piece.state = State::Failed;
            stopAfter(k);
        }
        markDone(piece);
    }

    // The calling thread with a receiver: scans pieces like the helpers,
    // but first hands over every piece that is done, in order, and when the
    // piece it would take is too far ahead, waits for the next to hand over.
    void handOverAll()
    {
        BlockBuffer buffer(kReadBlock);
        for (;;) {
            if (!handOverDone(false))
                return;
            const std::size_t k = next_.fetch_add(1);
            if (k >= pieces_.size())
                break;
            while (k >= handedOver_ + window_ && k < stopFrom_.load())
                if (!handOverDone(true))
                    return;
            if (k >= stopFrom_.load()) {
                markDone(pieces_[k]);
                break;
            }
            scanOrFail(k, buffer);
        }
        // Every piece before the one this thread took last is some thread's,
        // and ends done.
        while (handedOver_ < pieces_.size())
            if (!handOverDone(true))
                return;
    }

    void markDone(Piece& piece)
    {
        if (receive_ == nullptr)
            return;
        {
            std::lock_guard lock(mutex_);
            piece.done = true;
        }
        changed_.notify_all();
    }

    // Hands over the pieces that are done, in order; with `wait`, at least
    // one, waiting for it. False once the scan's outcome is decided.
    bool handOverDone(bool wait)
    {
        for (bool first = true; handedOver_ < pieces_.size(); first = false) {
            Piece& piece = pieces_[handedOver_];
            {
                std::unique_lock lock(mutex_);
                if (wait && first)
                    changed_.wait(lock, [&] { return piece.done; });
                else if (!piece.done)
                    return true;
            }
            if (!handOver(piece))
                return false;
        }
        return true;
    }

    // Gives one done piece to the receiver and frees its lists.
    bool handOver(Piece& piece)
    {
        if (piece.state != State::NotStarted) {
            end_ = piece.end;
            ScanResult& lists = *piece.lists;
            const std::size_t lines = lists.AllStrings.size();
            const std::size_t credits = lists.CreditLines.size();
            ScanPiece handed{lists, firstLine_, firstCredit_};
            (*receive_)(handed);
            firstLine_ += lines;
            firstCredit_ += credits;
        }
        // What the receiver left of the lists is memory the next pieces
        // can fill.
        if (piece.own) {
            memory_.recycle(piece.own->AllStrings);
            memory_.recycle(piece.own->CreditLines);
        }
        piece.own.reset();
        listBytes_.fetch_sub(piece.reportedBytes);
        {
            std::lock_guard lock(mutex_);
            ++handedOver_;
        }
        changed_.notify_all();
        switch (piece.state) {
        case State::Complete:
            return true;
        case State::Shrunk:
            outcome_ = ScanEnd::Finished;
            return false;
        case State::Failed:
            std::rethrow_exception(piece.error);
        case State::NotStarted:
        case State::Stopped:
            if (stopReason_.load() == StopReason::Memory)
                throw MemoryLimitError(common::AbsolutePath(name_), end_);
            outcome_ = ScanEnd::Cancelled;
            return false;
        }
        return false;
    }

    // Pieces after `k` are not needed any more.
    void stopAfter(std::size_t k)
    {
        std::size_t from = stopFrom_.load();
        while (k + 1 < from && !stopFrom_.compare_exchange_weak(from, k + 1)) {
        }
        wake();
    }

    void stopAll(StopReason reason)
    {
        StopReason none = StopReason::None;
        stopReason_.compare_exchange_strong(none, reason);
        stopFrom_.store(0);
        wake();
    }

    // Threads waiting for room see stopFrom_'s change: taking the lock
    // after it means no waiter is between its test and its wait.
    void wake()
    {
        if (receive_ == nullptr)
            return;
        {
            std::lock_guard lock(mutex_);
        }
        changed_.notify_all();
    }

    // True, with the piece marked, when the scan of piece k must stop.
    bool mustStop(std::size_t k, Piece& piece, std::uint64_t at)
    {
        if (control_.Cancel.load(std::memory_order_relaxed))
            stopAll(StopReason::Cancel);
        if (k < stopFrom_.load(std::memory_order_relaxed))
            return false;
        piece.state = State::Stopped;
        piece.end = at;
        return true;
    }

    // Bytes [from, to) read and done with: what lies in the piece's nominal
    // range counts as progress.
    void progress(std::uint64_t& counted, std::uint64_t to, std::uint64_t nominalEnd)
    {
        to = std::min(to, nominalEnd);
        if (to > counted) {
            control_.BytesDone.fetch_add(to - counted, std::memory_order_relaxed);
            counted = to;
        }
    }

    // The lists' memory, checked against the budget after every block.
    void checkBudget(Piece& piece)
    {
        if (control_.MemoryBudget == 0)
            return;
        const std::uint64_t now = listBytes(*piece.lists);
        const std::uint64_t total = listBytes_.fetch_add(now - piece.reportedBytes) + (now - piece.reportedBytes);
        piece.reportedBytes = now;
        if (total > control_.MemoryBudget)
            stopAll(StopReason::Memory);
    }

    // Reads up to `want` bytes at `at`; fewer only at the end of the file.
    std::size_t readAt(unsigned char* into, std::size_t want, std::uint64_t at)
    {
        std::size_t got = 0;
        if (const int error = common::ReadAt(fd_, into, want, at, got))
            throw FileError(FileError::Operation::Read, name_, error);
        return got;
    }

    void finishPiece(std::size_t k, Piece& piece, std::uint64_t end, bool shrunk)
    {
        piece.end = end;
        piece.state = shrunk ? State::Shrunk : State::Complete;
        if (shrunk)
            stopAfter(k);
        if (piece.lists != &result_) {
            memory_.keepTails(piece.lists->AllStrings);
            memory_.keepTails(piece.lists->CreditLines);
        }
    }

    // A piece's lists take memory from memory_ first while it is scanned.
    class Attachment {
    public:
        Attachment(ScanResult& lists, ListMemory& memory) noexcept
            : lists_(lists)
        {
            ListMemory::attach(lists_.AllStrings, memory);
            ListMemory::attach(lists_.CreditLines, memory);
        }
        ~Attachment()
        {
            ListMemory::detach(lists_.AllStrings);
            ListMemory::detach(lists_.CreditLines);
        }
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;

    private:
        ScanResult& lists_;
    };

    void scanPiece(std::size_t k, Piece& piece, BlockBuffer& buffer)
    {
        const Attachment attached(*piece.lists, memory_);
        unsigned char* block = buffer.data();
        const std::uint64_t nominalStart = k * pieceSize_;
        const std::uint64_t nominalEnd = std::min(nominalStart + pieceSize_, size_);
        const bool lastPiece = k + 1 == pieces_.size();
        std::uint64_t counted = nominalStart;
        std::uint64_t at = nominalStart;
        if (k > 0) {
            // The piece starts after the first byte that ends any run; with
            // none in its range it is part of the piece before.
            bool found = false;
            for (std::size_t want = 4096; at < nominalEnd && !found; want = kReadBlock) {
                if (mustStop(k, piece, at))
                    return;
                const std::size_t got = readAt(block, static_cast<std::size_t>(std::min<std::uint64_t>(want, nominalEnd - at)), at);
                if (got == 0) {
                    finishPiece(k, piece, at, true);
                    return;
                }
                const std::size_t end = firstEnd(block, got);
                found = end < got;
                at += found ? end + 1 : got;
                progress(counted, at, nominalEnd);
            }
            if (!found) {
                progress(counted, nominalEnd, nominalEnd);
                finishPiece(k, piece, at, false);
                return;
            }
        }
        RunScanner scanner(tolerance_, *piece.lists, at);
        for (;;) {
            if (mustStop(k, piece, at))
                return;
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, size_ - at));
            const std::size_t got = want == 0 ? 0 : readAt(block, want, at);
            const bool shrunk = got < want;
            if (!lastPiece && at + got > nominalEnd) {
                // The piece ends with the first byte past its nominal end
                // that ends any run.
                const std::size_t from = static_cast<std::size_t>(std::max(nominalEnd, at) - at);
                const std::size_t end = from + firstEnd(block + from, got - from);
                if (end < got) {
                    scanner.scanBlock(block, end + 1, true);
                    progress(counted, nominalEnd, nominalEnd);
                    checkBudget(piece);
                    finishPiece(k, piece, at + end + 1, false);
                    return;
                }
            }
            const bool last = shrunk || at + got == size_;
            scanner.scanBlock(block, got, last);
            at += got;
            progress(counted, last && !shrunk ? nominalEnd : at, nominalEnd);
            checkBudget(piece);
            if (last) {
                finishPiece(k, piece, at, shrunk);
                return;
            }
        }
    }

    // The pieces' lists in file order, up to the first piece that did not
    // end normally.
    ScanEnd join()
    {
        std::uint64_t end = 0; // of the lines joined so far
        for (std::size_t k = 0; k < pieces_.size(); ++k) {
            Piece& piece = pieces_[k];
            if (piece.state != State::NotStarted)
                end = piece.end;
            if (k > 0) {
                const std::size_t before = result_.AllStrings.size();
                result_.AllStrings.splice(std::move(piece.lists->AllStrings));
                result_.CreditLines.splice(std::move(piece.lists->CreditLines), before);
            }
            switch (piece.state) {
            case State::Complete:
                continue;
            case State::Shrunk:
                return ScanEnd::Finished;
            case State::Failed:
                std::rethrow_exception(piece.error);
            case State::NotStarted:
            case State::Stopped:
                if (stopReason_.load() == StopReason::Memory)
                    throw MemoryLimitError(common::AbsolutePath(name_), end);
                return ScanEnd::Cancelled;
            }
        }
        return ScanEnd::Finished;
    }

    const PieceReceiver* const receive_;
    const std::size_t window_; // pieces taken at most from the next to hand over on
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t handedOver_ = 0; // pieces handed over; written under mutex_ by the calling thread
    std::size_t firstLine_ = 0;
    std::size_t firstCredit_ = 0;
    std::uint64_t end_ = 0; // where the scan of the pieces handed over stopped
    ScanEnd outcome_ = ScanEnd::Finished;

    const int fd_;
    const fs::path& name_;
    const std::uint64_t size_;
    const std::int32_t tolerance_;
    ScanResult& result_;
    ScanControl& control_;
    const std::uint64_t pieceSize_;
    ListMemory memory_; // outlives the pieces' lists
    std::vector<Piece> pieces_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> stopFrom_{SIZE_MAX}; // pieces from here on stop
    std::atomic<StopReason> stopReason_{StopReason::None};
    std::atomic<std::uint64_t> listBytes_{0};
};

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
    // The system's "Resource temporarily unavailable" does not say why.
    const std::string reason =
        operation == Operation::Open && error == EWOULDBLOCK ? "It is locked by another program" : common::SystemText(error);
    return std::string("Cannot ") + verb + " file \"" + common::AbsolutePath(path) + "\". " + reason;
}

MemoryLimitError::MemoryLimitError(std::string name, std::uint64_t stoppedAt)
    : std::runtime_error(common::MemoryLimitText(name, stoppedAt))
    , name_(std::move(name))
    , stoppedAt_(stoppedAt)
{
}

void ExtractRuns(const fs::path& FileName, std::int32_t Tolerance, ScanResult& Result)
{
    ScanControl control;
    ExtractRuns(FileName, Tolerance, Result, control);
}

ScanEnd ExtractRuns(const fs::path& FileName, std::int32_t Tolerance, ScanResult& Result, ScanControl& Control)
{
    return detail::ExtractRunsInPieces(FileName, Tolerance, Result, Control, 0);
}

ScanEnd ExtractRunsPieceByPiece(const fs::path& FileName, std::int32_t Tolerance, ScanControl& Control,
                                const PieceReceiver& Receive)
{
    const ScanFile file(FileName);
    return ExtractRunsPieceByPiece(file, Tolerance, Control, Receive);
}

ScanEnd ExtractRunsPieceByPiece(const ScanFile& File, std::int32_t Tolerance, ScanControl& Control,
                                const PieceReceiver& Receive)
{
    ScanResult unused;
    return detail::ExtractRunsInPieces(File, Tolerance, unused, Control, 0, &Receive);
}

ScanFile::ScanFile(fs::path Path)
    : path_(std::move(Path))
{
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throwFileError(FileError::Operation::Open, path_, errno);
    try {
        struct stat info {};
        if (::fstat(fd_, &info) != 0)
            throwFileError(FileError::Operation::Open, path_, errno);
        if (S_ISDIR(info.st_mode))
            throwFileError(FileError::Operation::Open, path_, EISDIR);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK)
                throwFileError(FileError::Operation::Open, path_, errno);
            break; // locks not supported here: read unlocked
        }
        // Only a regular file has a size; a file that grows meanwhile is
        // read up to the size it had now.
        regular_ = S_ISREG(info.st_mode);
        size_ = regular_ ? static_cast<std::uint64_t>(info.st_size) : 0;
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

ScanFile::~ScanFile()
{
    ::close(fd_);
}

ScanEnd ExtractRuns(const ScanFile& File, std::int32_t Tolerance, ScanResult& Result, ScanControl& Control)
{
    return detail::ExtractRunsInPieces(File, Tolerance, Result, Control, 0);
}

ScanEnd detail::ExtractRunsInPieces(const fs::path& FileName, std::int32_t Tolerance, ScanResult& Result,
                                    ScanControl& Control, std::uint64_t pieceSize, const PieceReceiver* receive)
{
    const ScanFile file(FileName);
    return ExtractRunsInPieces(file, Tolerance, Result, Control, pieceSize, receive);
}

ScanEnd detail::ExtractRunsInPieces(const ScanFile& File, std::int32_t Tolerance, ScanResult& Result,
                                    ScanControl& Control, std::uint64_t pieceSize, const PieceReceiver* receive)
{
    const std::uint64_t size = File.size();
    Control.BytesTotal.store(size, std::memory_order_relaxed);
    Control.BytesDone.store(0, std::memory_order_relaxed);

    Result.clear();

    const unsigned threads = threadsFor(size, Control.Threads);
    if (pieceSize == 0)
        pieceSize = receive != nullptr ? kHandOverPiece : choosePieceSize(size, threads);
    PieceScan scan(File.descriptor(), File.path(), size, Tolerance, Result, Control, pieceSize, receive, threads);
    return scan.run(threads);
}

} // namespace harvest
