#include "savelists.h"

#include "common/descriptors.h"
#include "common/wording.h"
#include "harvest/harvest.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#include <cstring>
#include <memory>
#include <cstdio>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A new file that takes the place of `target` when it is complete.
//
// It is made in the target's folder, so that renaming it over the target
// replaces the target in one step. Where the system allows, it has no name
// until it is complete (O_TMPFILE), so that nothing is left behind even if
// the program dies while writing; elsewhere it has a hidden name that is
// removed on every way out.
class ReplacingFile {
public:
    explicit ReplacingFile(fs::path target)
        : target_(std::move(target))
    {
        folder_ = target_.parent_path();
        if (folder_.empty())
            folder_ = ".";
        struct stat existing {};
        if (::stat(target_.c_str(), &existing) == 0) {
            if (S_ISDIR(existing.st_mode))
                fail(SaveError::Operation::Create, EISDIR);
            mode_ = existing.st_mode & 07777;
            keepMode_ = true;
        }
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            openNamed();
        else if (fd_ < 0)
            fail(SaveError::Operation::Create, errno);
    }

    ~ReplacingFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!tempName_.empty())
            ::unlink(tempName_.c_str());
    }

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    void write(std::string_view bytes)
    {
        if (const int error = common::WriteAll(fd_, bytes))
            fail(SaveError::Operation::Write, error);
    }

    // Makes the file the target. On failure the target is as it was.
    void commit()
    {
        // An existing target keeps its permissions; a new one gets those
        // the user's umask gives.
        if (keepMode_ && ::fchmod(fd_, mode_) != 0)
            fail(SaveError::Operation::Write, errno);
        // On the disk before it takes the target's place, so that a crash
        // leaves the old file or the new one, never a part of it.
        if (::fsync(fd_) != 0)
            fail(SaveError::Operation::Write, errno);
        if (tempName_.empty())
            giveName();
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail(SaveError::Operation::Write, errno);
        if (::rename(tempName_.c_str(), target_.c_str()) != 0)
            fail(SaveError::Operation::Write, errno);
        tempName_.clear();
    }

private:
    [[noreturn]] void fail(SaveError::Operation operation, int error) const
    {
        throw SaveError(operation, target_, error);
    }

    fs::path randomName() const
    {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        std::string name = ".";
        name += target_.filename().string();
        name += '.';
        name += suffix;
        name += ".part";
        return folder_ / name;
    }

    void openNamed()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path name = randomName();
            fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                tempName_ = name;
                return;
            }
            if (errno != EEXIST)
                fail(SaveError::Operation::Create, errno);
        }
        fail(SaveError::Operation::Create, EEXIST);
    }

    // Links the unnamed file into its folder under a hidden name, the step
    // before the rename.
    void giveName()
    {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path name = randomName();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
                tempName_ = name;
                return;
            }
            if (errno != EEXIST)
                fail(SaveError::Operation::Write, errno);
        }
        fail(SaveError::Operation::Write, EEXIST);
    }

    fs::path target_;
    fs::path folder_;
    fs::path tempName_; // empty while the file has no name
    int fd_ = -1;
    mode_t mode_ = 0;
    bool keepMode_ = false;
};

// Calls `visit(line)` for the lines [first, end) that `rows` shows (every
// one without rows).
template <typename Visit>
void forShown(const std::vector<std::size_t>* rows, std::size_t first, std::size_t end, Visit visit)
{
    if (!rows) {
        for (std::size_t line = first; line < end; ++line)
            visit(line);
        return;
    }
    for (auto it = std::lower_bound(rows->begin(), rows->end(), first); it != rows->end() && *it < end; ++it)
        visit(*it);
}

// Writes pieces to a file on a thread of its own, so that the system's
// copying of one piece overlaps the formatting of the next. A few pieces
// wait at most; an error of the file comes back from the next write() or
// from finish().
class BackgroundWriter {
public:
    explicit BackgroundWriter(ReplacingFile& file)
        : file_(file)
        , thread_([this] { run(); })
    {
    }

    ~BackgroundWriter()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    void write(std::string_view bytes)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < kMaxWaiting || error_; });
        if (error_)
            std::rethrow_exception(error_);
        std::string piece;
        if (!spare_.empty()) {
            piece = std::move(spare_.back());
            spare_.pop_back();
        }
        piece.assign(bytes);
        queue_.push_back(std::move(piece));
        changed_.notify_all();
    }

    // Waits until every piece is written.
    void finish()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || error_; });
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    static constexpr std::size_t kMaxWaiting = 3;

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (queue_.empty() || error_)
                return;
            std::string piece = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            std::exception_ptr error;
            try {
                file_.write(piece);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            error_ = error;
            spare_.push_back(std::move(piece));
            changed_.notify_all();
        }
    }

    ReplacingFile& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;
    std::exception_ptr error_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: started once everything above exists
};

// Formats into large pieces and writes each piece to the file meanwhile.
template <typename Fill>
void writeFormatted(const fs::path& target, output::Style style, Fill fill)
{
    ReplacingFile file(target);
    {
        BackgroundWriter background(file);
        output::Writer writer(style, [&background](std::string_view bytes) { background.write(bytes); });
        fill(writer);
        writer.flush();
        background.finish();
    }
    file.commit();
}

} // namespace

SaveError::SaveError(Operation operation, const fs::path& path, int error)
    : std::runtime_error(Message(operation, path, error))
    , operation_(operation)
    , error_(error)
{
}

std::string SaveError::Message(Operation operation, const fs::path& path, int error)
{
    const char* verb = operation == Operation::Create ? "create" : "write";
    return std::string("Cannot ") + verb + " file \"" + common::AbsolutePath(path) + "\". " + common::SystemText(error);
}

void SaveText(const fs::path& target, ShownLines lines)
{
    // The lines and their newlines go straight into a large buffer: this
    // runs once per line, millions of times, so it does no more than copy.
    constexpr std::size_t kBuffer = std::size_t{1} << 20;
    ReplacingFile file(target);
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
    char* at = buffer.get();
    char* const end = at + kBuffer;
    auto writeLine = [&](std::string_view line) {
        if (static_cast<std::size_t>(end - at) <= line.size()) {
            file.write({buffer.get(), static_cast<std::size_t>(at - buffer.get())});
            at = buffer.get();
            if (line.size() >= kBuffer) {
                file.write(line);
                file.write("\n");
                return;
            }
        }
        std::memcpy(at, line.data(), line.size());
        at += line.size();
        *at++ = '\n';
    };
    if (lines.Lines) {
        const harvest::LineList& list = *lines.Lines;
        forShown(lines.Rows, 0, list.size(), [&](std::size_t line) { writeLine(list[line]); });
    }
    file.write({buffer.get(), static_cast<std::size_t>(at - buffer.get())});
    file.commit();
}

void SaveTable(const fs::path& target, output::Format format, const harvest::ScanResult& result,
               const std::vector<std::size_t>* allRows, const std::vector<std::size_t>* creditRows,
               std::string_view name)
{
    output::Style style;
    style.Format = format;
    writeFormatted(target, style, [&](output::Writer& writer) {
        writer.header();
        if (!allRows && !creditRows) {
            output::WriteResult(writer, result, output::Lists::Both, name);
            return;
        }
        // WriteResult's walk, through the panes' filtered views:
        // each source's lines together, AllStrings then CreditLines.
        auto writeRange = [&](std::size_t firstLine, std::size_t endLine, std::size_t firstCredit,
                              std::size_t endCredit) {
            forShown(allRows, firstLine, endLine, [&](std::size_t i) {
                writer.line(result.Offset(i), output::List::All, result.AllStrings[i]);
            });
            forShown(creditRows, firstCredit, endCredit, [&](std::size_t j) {
                writer.line(result.Offset(result.AllStringsLine(j)), output::List::Credit, result.CreditLines[j]);
            });
        };
        output::ForEachSource(writer, result, name, writeRange);
    });
}
