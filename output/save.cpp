#include "output/save.h"

#include "common/wording.h"
#include "harvest/harvest.h"
#include "output/replacingfile.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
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
void writeFormatted(const fs::path& target, Style style, Fill fill)
{
    ReplacingFile file(target);
    {
        BackgroundWriter background(file);
        Writer writer(style, [&background](std::string_view bytes) { background.write(bytes); });
        fill(writer);
        writer.flush();
        background.finish();
    }
    file.commit();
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

void SaveTable(const fs::path& target, Format format, const harvest::ScanResult& result,
               const std::vector<std::size_t>* allRows, const std::vector<std::size_t>* creditRows,
               std::string_view name)
{
    Style style;
    style.Format = format;
    writeFormatted(target, style, [&](Writer& writer) {
        writer.header();
        if (!allRows && !creditRows) {
            WriteResult(writer, result, Lists::Both, name);
            return;
        }
        // WriteResult's walk, through the panes' filtered views:
        // each source's lines together, AllStrings then CreditLines.
        auto writeRange = [&](std::size_t firstLine, std::size_t endLine, std::size_t firstCredit,
                              std::size_t endCredit) {
            forShown(allRows, firstLine, endLine, [&](std::size_t i) {
                writer.line(result.Offset(i), List::All, result.AllStrings[i]);
            });
            forShown(creditRows, firstCredit, endCredit, [&](std::size_t j) {
                writer.line(result.Offset(result.AllStringsLine(j)), List::Credit, result.CreditLines[j]);
            });
        };
        ForEachSource(writer, result, name, writeRange);
    });
}

} // namespace output
