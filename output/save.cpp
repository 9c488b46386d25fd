#include "output/save.h"

#include "common/wording.h"
#include "harvest/harvest.h"
#include "output/replacingfile.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace output {

namespace fs = std::filesystem;

namespace {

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

// Thrown where a save sees its control's Stop; never leaves this file.
struct Stopped {};

// Publishes a save's progress and ends it when told to stop, each time a
// piece is written.
class Progress {
public:
    Progress(SaveControl* control, std::uint64_t total)
        : control_(control)
    {
        if (control_) {
            control_->LinesDone.store(0, std::memory_order_relaxed);
            control_->LinesTotal.store(total, std::memory_order_relaxed);
        }
    }

    void check() const
    {
        if (!control_)
            return;
        control_->LinesDone.store(done, std::memory_order_relaxed);
        if (control_->Stop.load(std::memory_order_relaxed))
            throw Stopped{};
    }

    std::uint64_t done = 0; // lines formatted, counted by the caller

private:
    SaveControl* control_;
};

std::uint64_t shownCount(const std::vector<std::size_t>* rows, std::size_t lines)
{
    return rows ? rows->size() : lines;
}

// Writes pieces to a file on a thread of its own, so that the system's
// copying of one piece overlaps the formatting of the next. The pieces are
// the formatter's own buffers, taken over rather than copied: a few wait at
// most, and each written one is given back to be filled again. An error of
// the file comes back from the next write() or from finish().
class BackgroundWriter {
public:
    BackgroundWriter(ReplacingFile& file, std::size_t pieceSize)
        : file_(file)
        , pieceSize_(pieceSize)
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

    // Takes the first `size` bytes of `piece` to write and leaves in its
    // place a buffer of the piece size to fill next.
    void write(std::unique_ptr<char[]>& piece, std::size_t size)
    {
        std::unique_ptr<char[]> next;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return queue_.size() < kMaxWaiting || error_; });
            if (error_)
                std::rethrow_exception(error_);
            queue_.push_back({std::move(piece), size});
            if (!spare_.empty()) {
                next = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        changed_.notify_all();
        piece = next ? std::move(next) : std::make_unique_for_overwrite<char[]>(pieceSize_);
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

    struct Piece {
        std::unique_ptr<char[]> bytes;
        std::size_t size;
    };

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (queue_.empty() || error_)
                return;
            Piece piece = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            std::exception_ptr error;
            try {
                file_.write({piece.bytes.get(), piece.size});
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            error_ = error;
            spare_.push_back(std::move(piece.bytes));
            changed_.notify_all();
        }
    }

    ReplacingFile& file_;
    const std::size_t pieceSize_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queue_;
    std::vector<std::unique_ptr<char[]>> spare_;
    std::exception_ptr error_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: started once everything above exists
};

// Formats into large pieces and writes each piece to the file meanwhile.
template <typename Fill>
bool writeFormatted(const fs::path& target, Style style, Progress& progress, Fill fill)
{
    try {
        ReplacingFile file(target);
        {
            BackgroundWriter background(file, Writer::kDefaultBufferSize);
            Writer writer(
                style,
                Writer::BufferSink([&](std::unique_ptr<char[]>& buffer, std::size_t size) {
                    progress.check();
                    background.write(buffer, size);
                }),
                Writer::kDefaultBufferSize);
            fill(writer);
            writer.flush();
            background.finish();
        }
        progress.check();
        file.commit();
    } catch (const Stopped&) {
        return false;
    }
    return true;
}

} // namespace

SaveError::SaveError(Operation operation, const fs::path& path, int error)
    : std::runtime_error(Message(operation, path, common::SystemText(error)))
    , operation_(operation)
    , error_(error)
{
}

SaveError::SaveError(Operation operation, const fs::path& path, std::string_view reason)
    : std::runtime_error(Message(operation, path, reason))
    , operation_(operation)
    , error_(0)
{
}

std::string SaveError::Message(Operation operation, const fs::path& path, std::string_view reason)
{
    const char* verb = operation == Operation::Create ? "create" : "write";
    std::string message = std::string("Cannot ") + verb + " file \"" + common::AbsolutePath(path) + "\". ";
    message += reason;
    return message;
}

bool SaveText(const fs::path& target, ShownLines lines, SaveControl* control)
{
    Progress progress(control, lines.Lines ? shownCount(lines.Rows, lines.Lines->size()) : 0);
    // Plain text with nothing before the lines: each line's bytes and a
    // newline.
    return writeFormatted(target, Style{}, progress, [&](Writer& writer) {
        if (!lines.Lines)
            return;
        const harvest::LineList& list = *lines.Lines;
        forShown(lines.Rows, 0, list.size(), [&](std::size_t line) {
            ++progress.done;
            writer.line(0, result::List::AllStrings, list[line]);
        });
    });
}

bool SaveTable(const fs::path& target, Format format, const result::ScanResult& result, ShownRows rows,
               std::string_view name, SaveControl* control)
{
    const result::StructureList& structure = result.Structure;
    Style style;
    style.Format = format;
    style.StructureColumns = !structure.empty();
    style.EncodingField = !result.Encodings.empty();
    Progress progress(control, shownCount(rows.All, result.AllStrings.size()) +
                                   shownCount(rows.Credits, result.CreditLines.size()) +
                                   shownCount(rows.Structure, structure.size()));
    return writeFormatted(target, style, progress, [&](Writer& writer) {
        writer.header();
        // WriteResult's walk, through the panes' filtered views: each
        // source's lines together, AllStrings, CreditLines, then Structure.
        ForEachSource(writer, result, name, [&](const result::SourceLines& range) {
            forShown(rows.All, range.AllStrings.First, range.AllStrings.End, [&](std::size_t i) {
                ++progress.done;
                writer.line(result.Offset(i), result::List::AllStrings, result.AllStrings[i], result.EncodingOf(i));
            });
            forShown(rows.Credits, range.CreditLines.First, range.CreditLines.End, [&](std::size_t j) {
                ++progress.done;
                const std::size_t line = result.AllStringsLine(j);
                writer.line(result.Offset(line), result::List::CreditLines, result.CreditLines[j], result.EncodingOf(line));
            });
            forShown(rows.Structure, range.Structure.First, range.Structure.End, [&](std::size_t k) {
                ++progress.done;
                writer.structureLine(structure.Offset(k), structure.Kinds[k], structure.Lines[k],
                                     structure.IsCredit(k));
            });
        });
    });
}

} // namespace output
