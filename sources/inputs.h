// Inside sources: the inputs libarchive reads from (the archive file, or a
// member of an archive being read as an archive of its own) and the bytes
// of the member an archive is at.
#pragma once

#include "scan.h"

#include "common/descriptors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <unistd.h>

namespace sources {

// The archive file, read in large blocks for libarchive. A file of at most
// one block is read once, whole: libarchive reads a small zip from its
// start, then its central directory, then its start again, and each read
// would cost a system call and a copy.
class FileInput {
public:
    FileInput(int fd, std::uint64_t size, Scan& scan)
        : fd_(fd)
        , size_(size)
        , scan_(scan)
        , whole_(size <= kFileBlock)
        , buffer_(std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(std::min<std::uint64_t>(size, kFileBlock))))
    {
    }

    // Reads on from `offset`, as though the file began there.
    void restartAt(std::uint64_t offset) noexcept { offset_ = offset; }

    // The offset of the first `signature` at or after `from`, or the file's
    // size when there is none (or the file cannot be read).
    std::uint64_t find(std::string_view signature, std::uint64_t from)
    {
        if (whole_) {
            if (load() != 0 || from >= held_)
                return size_;
            const std::size_t at = std::string_view(buffer_.get(), held_).find(signature, from);
            return at == std::string_view::npos ? size_ : at;
        }
        constexpr std::size_t kBlock = std::size_t{64} << 10;
        std::string block(kBlock + signature.size(), '\0');
        while (from < size_) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size_ - from));
            ssize_t n;
            do {
                n = ::pread(fd_, block.data(), want, static_cast<off_t>(from));
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                break;
            const std::string_view got(block.data(), static_cast<std::size_t>(n));
            const std::size_t at = got.find(signature);
            if (at != std::string_view::npos)
                return from + at;
            if (static_cast<std::size_t>(n) < signature.size() || from + static_cast<std::uint64_t>(n) >= size_)
                break;
            // Overlap the blocks so that a signature across their border is found.
            from += static_cast<std::uint64_t>(n) - (signature.size() - 1);
        }
        return size_;
    }
    bool empty() const noexcept { return size_ == 0; }
    // -1 when the file is empty or cannot be read.
    int firstByte() noexcept
    {
        if (whole_)
            return load() == 0 && held_ > 0 ? static_cast<unsigned char>(buffer_[0]) : -1;
        unsigned char b = 0;
        ssize_t n;
        do {
            n = ::pread(fd_, &b, 1, 0);
        } while (n < 0 && errno == EINTR);
        return n == 1 ? b : -1;
    }

    static la_ssize_t read(archive* a, void* self, const void** buffer) noexcept
    {
        auto& in = *static_cast<FileInput*>(self);
        if (in.scan_.shouldStop()) {
            archive_set_error(a, ECANCELED, "The scan was stopped");
            return -1;
        }
        if (in.offset_ >= in.size_)
            return 0;
        if (in.whole_) {
            if (const int error = in.load())
                return in.failed(a, error);
            if (in.offset_ >= in.held_)
                return 0;
            *buffer = in.buffer_.get() + in.offset_;
            const std::size_t n = in.held_ - static_cast<std::size_t>(in.offset_);
            in.offset_ = in.held_;
            return static_cast<la_ssize_t>(n);
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileBlock, in.size_ - in.offset_));
        ssize_t n;
        do {
            n = ::pread(in.fd_, in.buffer_.get(), want, static_cast<off_t>(in.offset_));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return in.failed(a, errno);
        // A file that shrank ends early, as the archive's own error says.
        in.offset_ += static_cast<std::uint64_t>(n);
        in.read_ += static_cast<std::uint64_t>(n);
        in.scan_.control.BytesDone.store(std::min(in.read_, in.size_), std::memory_order_relaxed);
        *buffer = in.buffer_.get();
        return n;
    }

    static la_int64_t seek(archive*, void* self, la_int64_t offset, int whence) noexcept
    {
        auto& in = *static_cast<FileInput*>(self);
        la_int64_t base = 0;
        if (whence == SEEK_CUR)
            base = static_cast<la_int64_t>(in.offset_);
        else if (whence == SEEK_END)
            base = static_cast<la_int64_t>(in.size_);
        const la_int64_t to = base + offset;
        if (to < 0)
            return ARCHIVE_FATAL;
        in.offset_ = static_cast<std::uint64_t>(to);
        return to;
    }

    static la_int64_t skip(archive*, void* self, la_int64_t request) noexcept
    {
        auto& in = *static_cast<FileInput*>(self);
        if (request <= 0 || in.offset_ >= in.size_)
            return 0;
        const auto skipped = std::min<std::uint64_t>(static_cast<std::uint64_t>(request), in.size_ - in.offset_);
        in.offset_ += skipped;
        return static_cast<la_int64_t>(skipped);
    }

private:
    // A small file's bytes, read once: 0, or the errno of a failed read (a
    // later call tries again). A file that shrank holds fewer bytes.
    int load() noexcept
    {
        if (loaded_)
            return 0;
        if (const int error = common::ReadAt(fd_, buffer_.get(), static_cast<std::size_t>(size_), 0, held_))
            return error;
        loaded_ = true;
        scan_.control.BytesDone.store(held_, std::memory_order_relaxed);
        return 0;
    }

    la_ssize_t failed(archive* a, int error) noexcept
    {
        scan_.readError = error;
        scan_.stop = Scan::Stop::ReadError;
        archive_set_error(a, error, "%s", std::strerror(error));
        return -1;
    }

    int fd_;
    std::uint64_t size_;
    Scan& scan_;
    bool whole_;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t offset_ = 0;
    std::uint64_t read_ = 0; // bytes read in all, for progress
    std::size_t held_ = 0;   // bytes of a file read whole
    bool loaded_ = false;
};

// The bytes of the member an archive is at, in blocks as libarchive hands
// them out, holes of sparse members as zeros. Every byte counts towards the
// scan's expansion limit; the scan's stop is checked once per block.
class MemberStream {
public:
    MemberStream(archive* a, Scan& scan) : a_(a), scan_(scan) {}

    // The next block; false at the end of the member, when it cannot be read
    // further (failed() then tells why), or when the scan stops.
    bool next(const char*& data, std::size_t& size)
    {
        for (;;) {
            if (ended_ || scan_.shouldStop())
                return false;
            if (left_ == 0) {
                if (failed()) {
                    ended_ = true;
                    continue;
                }
                const void* block = nullptr;
                std::size_t blockSize = 0;
                la_int64_t offset = 0;
                const int status = archive_read_data_block(a_, &block, &blockSize, &offset);
                if (status == ARCHIVE_EOF) {
                    ended_ = true;
                    continue;
                }
                if (status < ARCHIVE_OK) {
                    // A warning comes with the member's last block: a wrong
                    // checksum is found once all of it was read.
                    status_ = status;
                    failure_ = ErrorText(a_);
                    if (status < ARCHIVE_WARN)
                        blockSize = 0;
                }
                block_ = static_cast<const char*>(block);
                left_ = blockSize;
                blockOffset_ = offset < 0 ? position_ : static_cast<std::uint64_t>(offset);
                continue;
            }
            if (blockOffset_ > position_) {
                static const char zeros[kZeroBlock] = {};
                data = zeros;
                size = static_cast<std::size_t>(std::min<std::uint64_t>(kZeroBlock, blockOffset_ - position_));
            } else {
                data = block_;
                size = left_;
            }
            if (size > scan_.expansionLimit - scan_.expanded) {
                size = static_cast<std::size_t>(scan_.expansionLimit - scan_.expanded);
                scan_.stop = Scan::Stop::ExpansionLimit;
                ended_ = true;
                if (size == 0)
                    return false;
            }
            if (data == block_) {
                block_ += size;
                left_ -= size;
                blockOffset_ += size;
            }
            position_ += size;
            scan_.expanded += size;
            return true;
        }
    }

    bool failed() const noexcept { return status_ != ARCHIVE_OK; }
    // The archive can be read no further.
    bool fatal() const noexcept { return status_ <= ARCHIVE_FATAL; }
    const std::string& failure() const noexcept { return failure_; }

private:
    archive* a_;
    Scan& scan_;
    const char* block_ = nullptr;
    std::size_t left_ = 0;           // bytes of block_ not handed out yet
    std::uint64_t blockOffset_ = 0;  // offset of block_ in the member
    std::uint64_t position_ = 0;     // bytes handed out
    bool ended_ = false;
    int status_ = ARCHIVE_OK;
    std::string failure_;
};

// A member read by libarchive as an archive of its own. Until told to stop,
// it keeps what it handed out: the last block handed out only as a view,
// valid until the stream moves on, and copied only then, so that a member
// that fits in one block (most of them) is never copied.
class MemberInput {
public:
    explicit MemberInput(MemberStream& stream) : stream_(stream) {}

    // -1 when the member is empty or cannot be read.
    int firstByte()
    {
        if (!fetched_)
            fetch();
        return size_ > 0 ? static_cast<unsigned char>(data_[0]) : -1;
    }

    // The first block, fetched by firstByte() and not handed out yet.
    std::string_view firstBlock() const noexcept { return fetched_ ? std::string_view(data_, size_) : std::string_view(); }
    // That block taken as read, with no reader: kept as though handed out.
    void takeFirstBlock() noexcept
    {
        if (fetched_ && recording_)
            handedOut_ = {data_, size_};
        fetched_ = false;
    }

    static la_ssize_t read(archive* a, void* self, const void** buffer) noexcept
    {
        auto& in = *static_cast<MemberInput*>(self);
        try {
            // After a rewind, what was handed out before comes first.
            if (in.replayed_ < in.replay_.size()) {
                *buffer = in.replay_.data() + in.replayed_;
                const std::size_t size = in.replay_.size() - in.replayed_;
                in.replayed_ = in.replay_.size();
                return static_cast<la_ssize_t>(size);
            }
            // Kept no more, and handed out to its end: libarchive, asking
            // for more, no longer reads it.
            if (!in.recording_ && !in.replay_.empty()) {
                std::string().swap(in.replay_);
                in.replayed_ = 0;
            }
            if (!in.fetched_)
                in.fetch();
            in.fetched_ = false;
            if (in.size_ == 0) {
                if (in.stream_.failed()) {
                    archive_set_error(a, EIO, "%s", in.stream_.failure().c_str());
                    return -1;
                }
                return 0;
            }
            if (in.recording_)
                in.handedOut_ = {in.data_, in.size_};
            *buffer = in.data_;
            return static_cast<la_ssize_t>(in.size_);
        } catch (const std::bad_alloc&) {
            archive_set_error(a, ENOMEM, "Out of memory");
            return -1;
        }
    }

    // Formats that read their index first (7z) need to seek, which a
    // member cannot: noted, so that the reason can say so.
    static la_int64_t seek(archive* a, void* self, la_int64_t, int) noexcept
    {
        static_cast<MemberInput*>(self)->seekWanted_ = true;
        archive_set_error(a, ESPIPE, "Cannot seek");
        return ARCHIVE_FATAL;
    }
    bool seekWanted() const noexcept { return seekWanted_; }

    // Hands out the member from its start again, for another reader; false
    // when too much of it was read to keep.
    bool rewind()
    {
        keepHandedOut();
        if (!recording_ || replayLost_)
            return false;
        replayed_ = 0;
        return true;
    }

    // What was kept and not handed out yet still comes first, and what is
    // being read by a reader after a rewind stays until it asks for more.
    void stopRecording() noexcept
    {
        recording_ = false;
        handedOut_ = {};
    }
    // What was handed out from the member's start, unless that was too
    // much; valid until the member is read on.
    std::string_view replay()
    {
        if (replay_.empty())
            return handedOut_;
        keepHandedOut();
        return replay_;
    }
    bool replayLost() const noexcept
    {
        return replayLost_ || (recording_ && replay_.size() + handedOut_.size() > kReplayLimit);
    }

private:
    // The next block, held until handed out.
    void fetch()
    {
        keepHandedOut();
        fetched_ = true;
        if (!stream_.next(data_, size_))
            size_ = 0;
    }

    // Copies the block last handed out, which the stream is about to
    // replace, to what is kept.
    void keepHandedOut()
    {
        if (handedOut_.empty())
            return;
        if (replay_.size() + handedOut_.size() <= kReplayLimit) {
            replay_.append(handedOut_);
            replayed_ = replay_.size();
            handedOut_ = {};
        } else {
            replayLost_ = true;
            stopRecording();
        }
    }

    MemberStream& stream_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool fetched_ = false;
    bool recording_ = true;
    bool replayLost_ = false;
    bool seekWanted_ = false;
    std::string replay_;
    std::size_t replayed_ = 0;    // bytes of replay_ handed out
    std::string_view handedOut_;  // the last block handed out, not in replay_ yet
};

} // namespace sources
