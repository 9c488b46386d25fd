// Standard error of a lister run: messages, and the progress line when
// standard error is a terminal.
#pragma once

#include "cli/walk.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cli {

// Writes to standard error from any thread; a message first wipes the
// progress line, if one is shown, so the two never mix.
class ErrorStream {
public:
    explicit ErrorStream(int fd) : fd_(fd) {}
    // One message line: `text` as common::ProgramMessage says it.
    void message(std::string_view text);
    // Whole lines, as they are.
    void write(std::string_view lines);
    // Replaces the progress line with `text` (no line break).
    void progress(std::string_view text);
    // Wipes the progress line, if one is shown.
    void clearProgress();

private:
    void writeLocked(std::string_view text);
    int fd_;
    std::mutex mutex_;
    bool progressShown_ = false;
};

// Counts what a run has done and, from a short moment after the start,
// shows "<files> of <total> files, <bytes> of <total> MB" a few times a
// second. The totals are counted by walking the paths once more, beside
// the scan.
class Progress {
public:
    // `bytesInFlight` gives the bytes scanned so far in files not finished.
    Progress(ErrorStream& errors, std::vector<std::filesystem::path> paths, bool recursive,
             std::function<std::uint64_t()> bytesInFlight);
    ~Progress(); // stops and wipes the line

    void fileDone(std::uint64_t bytes)
    {
        files_.fetch_add(1, std::memory_order_relaxed);
        bytes_.fetch_add(bytes, std::memory_order_relaxed);
    }

private:
    void show();
    void count(std::vector<std::filesystem::path> paths, bool recursive);

    ErrorStream& errors_;
    std::function<std::uint64_t()> bytesInFlight_;
    std::atomic<std::uint64_t> files_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> totalFiles_{0};
    std::atomic<std::uint64_t> totalBytes_{0};
    std::atomic<bool> totalsKnown_{false};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::thread counter_;
    std::thread display_;
};

} // namespace cli
