/*
 * Writes messages and a self-replacing progress line to one descriptor; a mutex and a flag for a
 * line on show let a message wipe the line first. Two threads run beside the scan: one walks the
 * paths again to add up totals, the other wakes at intervals and formats them with the counts of
 * finished files and the bytes in flight. The destructor stops and joins both before it wipes the
 * line.
 */
#include "cli/progress.h"

#include "common/descriptors.h"
#include "common/wording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace cli {

// To be called with mutex_ held, so that wiping the line, writing and setting progressShown_ are
// one step to other threads.
void ErrorStream::writeLocked(std::string_view text)
{
    // A failure has nowhere left to be told.
    (void)common::WriteAll(fd_, text);
}

void ErrorStream::message(std::string_view text)
{
    const std::string line = common::ProgramMessage(text) + '\n';
    const std::lock_guard lock(mutex_);
    if (progressShown_)
        writeLocked("\r\033[K");
    writeLocked(line);
    progressShown_ = false;
}

void ErrorStream::write(std::string_view lines)
{
    const std::lock_guard lock(mutex_);
    if (progressShown_)
        writeLocked("\r\033[K");
    writeLocked(lines);
    progressShown_ = false;
}

void ErrorStream::progress(std::string_view text)
{
    // The carriage return goes to the first column and ESC [K erases to the end of the line, so a
    // shorter text leaves no tail of a longer one.
    std::string line = "\r\033[K";
    line += text;
    const std::lock_guard lock(mutex_);
    writeLocked(line);
    progressShown_ = true;
}

void ErrorStream::clearProgress()
{
    const std::lock_guard lock(mutex_);
    if (progressShown_)
        writeLocked("\r\033[K");
    progressShown_ = false;
}

Progress::Progress(ErrorStream& errors, std::vector<std::filesystem::path> paths, bool recursive,
                   std::function<std::uint64_t()> bytesInFlight)
    : errors_(errors)
    , bytesInFlight_(std::move(bytesInFlight))
{
    // Nothing leaves these threads: progress that cannot be counted or
    // shown (no memory left) is left out, the listing goes on.
    counter_ = std::thread([this, paths = std::move(paths), recursive]() mutable {
        try {
            count(std::move(paths), recursive);
        } catch (...) {
        }
    });
    display_ = std::thread([this] {
        using namespace std::chrono_literals;
        std::unique_lock lock(mutex_);
        // Short runs show nothing.
        if (stopped_.wait_for(lock, 500ms, [this] { return stop_.load(); }))
            return;
        // show() runs with mutex_ held, so it must not lock it again; the wait releases it between
        // rounds.
        do {
            try {
                show();
            } catch (...) {
            }
        } while (!stopped_.wait_for(lock, 250ms, [this] { return stop_.load(); }));
    });
}

Progress::~Progress()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex although it is atomic: otherwise it could change between the display
        // thread's test and its sleep, and the notification would be missed.
        stop_ = true;
    }
    stopped_.notify_all();
    display_.join();
    counter_.join();
    errors_.clearProgress();
}

void Progress::count(std::vector<std::filesystem::path> paths, bool recursive)
{
    PathWalker walker(std::move(paths), recursive);
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
        const auto item = walker.next();
        if (!item)
            break;
        struct stat info {};
        // Pipes, devices and paths that stat fails on still count as files, but add no bytes.
        if (::stat(item->Path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            bytes += static_cast<std::uint64_t>(info.st_size);
        ++files;
        totalFiles_.store(files, std::memory_order_relaxed);
        totalBytes_.store(bytes, std::memory_order_relaxed);
    }
    // Not reached if the walk throws; the line then keeps its "counting" form.
    totalsKnown_ = true;
}

void Progress::show()
{
    const double mega = 1e6;
    const std::uint64_t files = files_.load(std::memory_order_relaxed);
    const double done = static_cast<double>(bytes_.load(std::memory_order_relaxed) + bytesInFlight_()) / mega;
    char text[160];
    if (totalsKnown_)
        std::snprintf(text, sizeof text, "%llu of %llu files, %.0f of %.0f MB",
                      static_cast<unsigned long long>(files), static_cast<unsigned long long>(totalFiles_.load()),
                      done, static_cast<double>(totalBytes_.load()) / mega);
    else
        std::snprintf(text, sizeof text, "%llu files, %.0f MB (counting: %llu files so far)",
                      static_cast<unsigned long long>(files), done,
                      static_cast<unsigned long long>(totalFiles_.load()));
    errors_.progress(common::ProgramMessage(text));
}

} // namespace cli
