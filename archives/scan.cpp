// Reading archives with libarchive and feeding their members to the engine.
//
// libarchive is C: nothing may be thrown through it. Its callbacks note why
// they failed in the Scan and return an error; the code that called into
// libarchive looks at the Scan afterwards.
#include "archives/archives.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace archives {
namespace {

namespace fs = std::filesystem;
using harvest::FileError;
using harvest::ScanControl;
using harvest::ScanEnd;
using harvest::ScanResult;

// Blocks read from the archive file.
constexpr std::size_t kFileBlock = std::size_t{1} << 20;
// A member tried as an archive keeps the bytes read meanwhile, so that it can
// be scanned from its start when it turns out to be none. Telling the
// formats apart reads far less than this.
constexpr std::size_t kReplayLimit = std::size_t{16} << 20;
// Holes of sparse members read as zeros, this many at a time.
constexpr std::size_t kZeroBlock = std::size_t{64} << 10;
// Headers in a row that may fail before an archive is given up.
constexpr int kHeaderFailuresInARow = 100;

struct ArchiveFree {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    // Closing also drops the lock taken on it.
    void close() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

std::string withFullStop(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    if (text.empty())
        text = "Unknown error";
    return text + '.';
}

std::string cannotRead(std::string_view name, std::string_view reason)
{
    return "Cannot read \"" + std::string(name) + "\". " + withFullStop(std::string(reason));
}

// libarchive's text for its last error, made a sentence's start.
std::string errorText(archive* a)
{
    const char* error = archive_error_string(a);
    std::string text;
    for (const char* c = error != nullptr ? error : ""; *c != '\0'; ++c)
        if (*c != ' ' || (!text.empty() && text.back() != ' '))
            text += *c;
    if (text.empty())
        return "Its data is damaged or cut short";
    if (text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string absolutePath(const fs::path& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).string();
}

class MemberStream;

// One scan of one archive file: the engine, the limits, and why it stopped.
struct Scan {
    enum class Stop { None, Cancelled, ExpansionLimit, ReadError };

    Scan(std::int32_t tolerance, ScanResult& result, ScanControl& control, const Options& options,
         std::uint64_t archiveSize)
        : result(result), control(control), options(options), scanner(tolerance, result, &scannerControl)
    {
        // The engine's own control only checks the memory budget: progress
        // counts the archive's bytes, not the members'.
        scannerControl.MemoryBudget = control.MemoryBudget;
        const std::uint64_t ratio = options.ExpansionRatio;
        const std::uint64_t scaled =
            ratio != 0 && archiveSize > UINT64_MAX / ratio ? UINT64_MAX : archiveSize * ratio;
        expansionLimit = std::max(options.ExpansionFloor, scaled);
    }

    bool stopped() const noexcept { return stop != Stop::None; }
    // Checked once per block.
    bool shouldStop() noexcept
    {
        if (stop == Stop::None && control.Cancel.load(std::memory_order_relaxed))
            stop = Stop::Cancelled;
        return stopped();
    }

    // A problem of `name`, unless the bytes it came from failed already:
    // that failure is the one reported.
    void problem(std::string_view name, std::string_view reason, const MemberStream* source);

    ScanResult& result;
    ScanControl& control;
    const Options& options;
    ScanControl scannerControl;
    harvest::StreamScanner scanner;
    std::uint64_t expansionLimit = 0;
    std::uint64_t expanded = 0;
    Stop stop = Stop::None;
    int readError = 0;
    std::vector<std::string> problems;
    std::string memoryErrorFolder; // the archive's folder, for MemoryLimitError names
};

// The archive file, read in large blocks for libarchive.
class FileInput {
public:
    FileInput(int fd, std::uint64_t size, Scan& scan)
        : fd_(fd), size_(size), scan_(scan), buffer_(std::make_unique_for_overwrite<char[]>(kFileBlock))
    {
    }

    void rewind() noexcept { offset_ = 0; }
    bool empty() const noexcept { return size_ == 0; }
    // -1 when the file is empty or cannot be read.
    int firstByte() const noexcept
    {
        unsigned char b = 0;
        ssize_t n;
        do {
            n = size_ > 0 ? ::pread(fd_, &b, 1, 0) : 0;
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
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileBlock, in.size_ - in.offset_));
        ssize_t n;
        do {
            n = ::pread(in.fd_, in.buffer_.get(), want, static_cast<off_t>(in.offset_));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            in.scan_.readError = errno;
            in.scan_.stop = Scan::Stop::ReadError;
            archive_set_error(a, errno, "%s", std::strerror(errno));
            return -1;
        }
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
    int fd_;
    std::uint64_t size_;
    Scan& scan_;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t offset_ = 0;
    std::uint64_t read_ = 0; // bytes read in all, for progress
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
                    failure_ = errorText(a_);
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

void Scan::problem(std::string_view name, std::string_view reason, const MemberStream* source)
{
    if (source != nullptr && source->failed())
        return;
    problems.push_back(cannotRead(name, reason));
}

// A member read by libarchive as an archive of its own. Until told to stop,
// it keeps a copy of what it handed out.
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

    static la_ssize_t read(archive* a, void* self, const void** buffer) noexcept
    {
        auto& in = *static_cast<MemberInput*>(self);
        try {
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
            if (in.recording_) {
                if (in.replay_.size() + in.size_ <= kReplayLimit) {
                    in.replay_.append(in.data_, in.size_);
                } else {
                    in.replayLost_ = true;
                    in.stopRecording();
                }
            }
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

    void stopRecording() noexcept
    {
        recording_ = false;
        std::string().swap(replay_);
    }
    // What was handed out from the member's start, unless that was too much.
    const std::string& replay() const noexcept { return replay_; }
    bool replayLost() const noexcept { return replayLost_; }

private:
    // The next block, held until handed out.
    void fetch()
    {
        fetched_ = true;
        if (!stream_.next(data_, size_))
            size_ = 0;
    }

    MemberStream& stream_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool fetched_ = false;
    bool recording_ = true;
    bool replayLost_ = false;
    bool seekWanted_ = false;
    std::string replay_;
};

// A file or member opened with libarchive, at its first entry.
struct Opened {
    enum class Kind { Archive, NotArchive, Damaged };
    ArchivePtr reader;
    archive_entry* entry = nullptr;
    Kind kind = Kind::NotArchive;
    std::string reason; // why a Damaged one cannot be read
};

// A reader for input that begins with `firstByte`.
ArchivePtr newReader(int firstByte)
{
    ArchivePtr reader(archive_read_new());
    if (!reader)
        throw std::bad_alloc();
    archive* a = reader.get();
    // Only formats that compress their members, tar, and single compressed
    // streams (the raw format behind a filter).
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    // A bare lzma stream has no real signature: libarchive takes any
    // plausible header, which plenty of binary data has. Only the
    // properties bytes that lzma tools write count.
    if (firstByte == 0x5D || firstByte == 0x5E)
        archive_read_support_filter_lzma(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_raw(a);
    return reader;
}

// Reads the first header and judges what was opened.
Opened firstEntry(ArchivePtr reader, int openStatus)
{
    Opened opened;
    opened.reader = std::move(reader);
    archive* a = opened.reader.get();
    // Opening reads only as far as telling the compression filters apart:
    // one that fails is a compressed stream that is cut short or damaged.
    if (openStatus != ARCHIVE_OK) {
        opened.kind = Opened::Kind::Damaged;
        opened.reason = errorText(a);
        return opened;
    }
    const int status = archive_read_next_header(a, &opened.entry);
    // The raw format takes any bytes; only behind a compression filter is
    // it a compressed stream. No entry at all (an empty archive, or a file
    // that starts with a zero block as an empty tar does) is no archive.
    const bool plain = archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE;
    if (status == ARCHIVE_EOF || (plain && archive_format(a) == ARCHIVE_FORMAT_RAW))
        return opened;
    if (status >= ARCHIVE_WARN) {
        opened.kind = Opened::Kind::Archive;
    } else {
        opened.kind = Opened::Kind::Damaged;
        opened.reason = errorText(a);
    }
    return opened;
}

// Empty input is no archive, though libarchive would call it one of unknown
// format.
Opened openFile(FileInput& input)
{
    const int firstByte = input.firstByte();
    if (firstByte < 0)
        return {};
    ArchivePtr reader = newReader(firstByte);
    archive* a = reader.get();
    archive_read_set_read_callback(a, &FileInput::read);
    archive_read_set_seek_callback(a, &FileInput::seek);
    archive_read_set_skip_callback(a, &FileInput::skip);
    archive_read_set_callback_data(a, &input);
    const int status = archive_read_open1(a);
    return firstEntry(std::move(reader), status);
}

Opened openMember(MemberInput& input)
{
    const int firstByte = input.firstByte();
    if (firstByte < 0)
        return {};
    ArchivePtr reader = newReader(firstByte);
    archive* a = reader.get();
    archive_read_set_read_callback(a, &MemberInput::read);
    archive_read_set_seek_callback(a, &MemberInput::seek);
    archive_read_set_callback_data(a, &input);
    const int status = archive_read_open1(a);
    return firstEntry(std::move(reader), status);
}

bool isFileWithData(archive_entry* entry)
{
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != 0)
        return false;
    // A hard link in a tar archive points to data stored before.
    return archive_entry_hardlink(entry) == nullptr || archive_entry_size(entry) > 0;
}

std::string lastPart(const std::string& name)
{
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A single compressed stream has no member names: its one member is named
// after the stream without its compression suffix.
std::string streamMemberName(const std::string& streamName)
{
    std::string name = lastPart(streamName);
    static constexpr std::string_view suffixes[] = {".gz", ".gzip", ".z", ".bz2", ".bz", ".xz", ".lzma", ".zst", ".zstd"};
    for (std::string_view suffix : suffixes) {
        if (name.size() > suffix.size() &&
            std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                       [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); })) {
            name.resize(name.size() - suffix.size());
            break;
        }
    }
    return name;
}

std::string memberName(archive* a, archive_entry* entry, const std::string& archiveName)
{
    if (archive_format(a) == ARCHIVE_FORMAT_RAW)
        return streamMemberName(archiveName);
    const char* name = archive_entry_pathname_utf8(entry);
    if (name == nullptr)
        name = archive_entry_pathname(entry);
    return DisplayName(name != nullptr ? name : "");
}

class MemberScanner {
public:
    explicit MemberScanner(Scan& scan) : scan_(scan) {}

    // Scans every member of `opened`, an archive at nesting `level` named
    // `name`, read from `source` (none for the file itself). `reopen`, when
    // given, opens the archive anew at its first entry.
    void scanArchive(Opened& opened, int level, const std::string& name, const MemberStream* source,
                     const std::function<Opened()>& reopen)
    {
        archive* a = opened.reader.get();
        archive_entry* entry = opened.entry;
        std::uint64_t entries = 1; // headers read so far, this one included
        int headerFailures = 0;
        for (;;) {
            bool fatal = false;
            if (isFileWithData(entry)) {
                const std::string member = name + '/' + memberName(a, entry, name);
                if (archive_entry_is_data_encrypted(entry))
                    scan_.problem(member, "It is encrypted", source);
                else
                    fatal = scanMember(a, level, member, source);
            }
            if (scan_.stopped())
                return;
            // The members of a zip file are independent of each other: one
            // whose data broke the reader is skipped in a new reader.
            if (fatal) {
                if (!reopen || (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP)
                    return;
                opened = reopen();
                a = opened.reader.get();
                if (opened.kind != Opened::Kind::Archive)
                    return;
                for (std::uint64_t i = 1; i < entries; ++i)
                    if (archive_read_next_header(a, &entry) < ARCHIVE_WARN)
                        return;
            }
            // The next header.
            for (;;) {
                const int status = archive_read_next_header(a, &entry);
                if (status == ARCHIVE_EOF || scan_.stopped())
                    return;
                ++entries;
                if (status >= ARCHIVE_WARN)
                    break;
                scan_.problem(name, errorText(a), source);
                if (status <= ARCHIVE_FATAL || ++headerFailures >= kHeaderFailuresInARow)
                    return;
            }
            headerFailures = 0;
        }
    }

private:
    // Scans the member the archive `a` is at; true when reading it left the
    // archive unreadable.
    bool scanMember(archive* a, int level, const std::string& member, const MemberStream* source)
    {
        MemberStream stream(a, scan_);
        if (level < scan_.options.MaxDepth) {
            MemberInput input(stream);
            Opened inner = openMember(input);
            if (scan_.stopped())
                return false;
            if (inner.kind == Opened::Kind::Archive) {
                input.stopRecording();
                scanArchive(inner, level + 1, member, &stream, {});
            } else {
                if (inner.kind == Opened::Kind::Damaged)
                    scan_.problem(member,
                                  input.seekWanted() ? "Archives of this kind can be read only as files of their own; extract it first"
                                                     : inner.reason,
                                  &stream);
                inner.reader.reset();
                if (!input.replayLost())
                    scanBytes(member, input.replay(), stream);
                else if (inner.kind != Opened::Kind::Damaged)
                    scan_.problem(member, "Too much of it was read to tell whether it is an archive", &stream);
            }
        } else {
            scanBytes(member, {}, stream);
        }
        if (!scan_.stopped() && stream.failed())
            scan_.problem(member, stream.failure(), source);
        return stream.fatal();
    }

    // One source: `head`, then the rest of `stream`.
    void scanBytes(const std::string& member, std::string_view head, MemberStream& stream)
    {
        ScanResult& result = scan_.result;
        result.Sources.push_back({member, result.AllStrings.size(), result.CreditLines.size()});
        try {
            scan_.scanner.feed(head.data(), head.size());
            const char* data = nullptr;
            std::size_t size = 0;
            while (stream.next(data, size))
                scan_.scanner.feed(data, size);
            scan_.scanner.finish();
        } catch (const harvest::MemoryLimitError& e) {
            throw harvest::MemoryLimitError(scan_.memoryErrorFolder + member, e.stoppedAt());
        }
    }

    Scan& scan_;
};

} // namespace

ScanOutcome ScanPath(const fs::path& Path, std::int32_t Tolerance, ScanResult& Result, ScanControl& Control,
                     const Options& Options)
{
    if (!Options.LookInside)
        return {harvest::ExtractRuns(Path, Tolerance, Result, Control), {}};

    // Opened and locked as ExtractRuns does, with the same errors.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw FileError(FileError::Operation::Open, Path, errno);
    FileHandle file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw FileError(FileError::Operation::Open, Path, errno);
    if (S_ISDIR(info.st_mode))
        throw FileError(FileError::Operation::Open, Path, EISDIR);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            throw FileError(FileError::Operation::Open, Path, errno);
        break; // locks not supported here: read unlocked
    }
    // Devices and pipes are no archives, and cannot be read twice.
    if (!S_ISREG(info.st_mode)) {
        file.close();
        return {harvest::ExtractRuns(Path, Tolerance, Result, Control), {}};
    }

    const auto size = static_cast<std::uint64_t>(info.st_size);
    Result.clear();
    Control.BytesTotal.store(size, std::memory_order_relaxed);
    Control.BytesDone.store(0, std::memory_order_relaxed);

    const std::string archiveName = DisplayName(Path.filename().string());
    Scan scan(Tolerance, Result, Control, Options, size);
    scan.memoryErrorFolder = fs::path(absolutePath(Path)).parent_path().string();
    if (scan.memoryErrorFolder.empty() || scan.memoryErrorFolder.back() != '/')
        scan.memoryErrorFolder += '/';
    FileInput input(fd, size, scan);
    Opened top = openFile(input);
    const auto finish = [&]() -> ScanOutcome {
        if (scan.stop == Scan::Stop::ReadError)
            throw FileError(FileError::Operation::Read, Path, scan.readError);
        if (scan.stop == Scan::Stop::ExpansionLimit)
            scan.problems.push_back("Stopped reading \"" + archiveName + "\": its members expand to more than " +
                                    std::to_string(scan.expansionLimit) +
                                    " bytes, which looks like a decompression bomb. What was found until then is "
                                    "listed.");
        return {scan.stop == Scan::Stop::Cancelled ? ScanEnd::Cancelled : ScanEnd::Finished,
                std::move(scan.problems)};
    };
    if (scan.stopped())
        return finish();

    if (top.kind != Opened::Kind::Archive) {
        // Scanned as it is, by the engine's own file reader; a damaged
        // archive also tells why it could not be opened.
        ScanOutcome outcome;
        if (top.kind == Opened::Kind::Damaged)
            outcome.Problems.push_back(cannotRead(archiveName, top.reason));
        top.reader.reset();
        file.close();
        Control.BytesDone.store(0, std::memory_order_relaxed);
        outcome.End = harvest::ExtractRuns(Path, Tolerance, Result, Control);
        return outcome;
    }

    MemberScanner members(scan);
    members.scanArchive(top, 1, archiveName, nullptr, [&] {
        input.rewind();
        return openFile(input);
    });
    top.reader.reset();
    return finish();
}

std::string DisplayName(std::string_view Name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(Name.size());
    const auto escapeByte = [&](unsigned char b) {
        shown += "\\x";
        shown += kHex[b >> 4];
        shown += kHex[b & 15];
    };
    std::size_t i = 0;
    while (i < Name.size()) {
        const auto b = static_cast<unsigned char>(Name[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F)
                escapeByte(b);
            else
                shown += static_cast<char>(b);
            ++i;
            continue;
        }
        // One UTF-8 sequence, checked whole: overlong forms, surrogates and
        // code points past U+10FFFF are invalid.
        std::size_t length = 0;
        char32_t code = 0;
        char32_t lowest = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, code = b & 0x1F, lowest = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, code = b & 0x0F, lowest = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, code = b & 0x07, lowest = 0x10000;
        }
        bool valid = length != 0 && i + length <= Name.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto c = static_cast<unsigned char>(Name[i + k]);
            valid = (c & 0xC0) == 0x80;
            code = (code << 6) | (c & 0x3F);
        }
        valid = valid && code >= lowest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            escapeByte(b);
            ++i;
            continue;
        }
        // C1 controls, and the marks that reverse or isolate text direction
        // (they could make a name read as another).
        const bool hidden = (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
                            (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
        if (hidden) {
            shown += "\\u{";
            for (int shift = 12; shift >= 0; shift -= 4)
                shown += kHex[(code >> shift) & 15];
            shown += '}';
        } else {
            shown.append(Name.substr(i, length));
        }
        i += length;
    }
    return shown;
}

} // namespace archives
