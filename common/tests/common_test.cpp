/*
 * Tests the wording helpers, descriptor calls, memory figures and LatestTask against the real
 * system: pipes, temporary files, resource limits and threads. Tests that change a signal action
 * or a limit of this process put it back before they end, as both are shared by the whole program.
 * The address-space limit is lowered in a forked child instead. The threaded tests order their
 * steps with a condition variable, apart from one short sleep.
 */
#include "common/descriptors.h"
#include "common/latesttask.h"
#include "common/memory.h"
#include "common/wording.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>
#include <mutex>
#include <condition_variable>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Wording, FullStopRule)
{
    const struct {
        std::string_view message;
        std::string_view shown;
    } cases[] = {
        {"", ""},
        {"Cannot open file", "Cannot open file."},
        {"Done.", "Done."},
        {"Really?", "Really?."}, // '?' is above '.'
        {"(5)", "(5)"},          // ')' is below '.'
        {"ends in a dash -", "ends in a dash -"},
        {"slash/", "slash/."},
        {"caf\xc3\xa9", "caf\xc3\xa9."}, // é, as UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(common::WithFullStop(c.message), c.shown) << c.message;
    // The character test takes a code point, not a byte, so the two bytes of this letter count as
    // one character.
    EXPECT_TRUE(common::WantsFullStop(U'\u00e9'));
    EXPECT_FALSE(common::WantsFullStop(U'.'));
}

// Trailing stops and white space are expected to go first, then one stop is added. A reason with
// nothing left after that, such as " .\n", gives the fallback text.
TEST(Wording, SentenceEndsWithExactlyOneFullStop)
{
    const struct {
        std::string_view reason;
        std::string_view shown;
    } cases[] = {
        {"No such file or directory", "No such file or directory."},
        {"Truncated input file.", "Truncated input file."},
        {"Damaged . \r\n", "Damaged."},
        {"Wait...", "Wait."},
        {"Error (5)", "Error (5)."}, // WithFullStop leaves this one as it is
        {"", "Unknown error."},
        {" .\n", "Unknown error."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(common::Sentence(c.reason), c.shown) << c.reason;
}

TEST(Wording, SystemTextHasNoTrailingStopOrSpace)
{
    // 0 and 12345 are not real failures, yet they must give a text too.
    for (int error : {ENOENT, EACCES, ENOSPC, EISDIR, 0, 12345}) {
        const std::string text = common::SystemText(error);
        ASSERT_FALSE(text.empty()) << error;
        EXPECT_NE(text.back(), '.') << error;
        EXPECT_NE(text.back(), ' ') << error;
        EXPECT_NE(text.back(), '\n') << error;
    }
    EXPECT_EQ(common::SystemText(ENOENT), std::strerror(ENOENT));
}

TEST(Wording, AbsolutePathKeepsTheNameAsGiven)
{
    const std::string cwd = std::filesystem::current_path().string();
    // The ".." stays: resolving it could name another file where "a" is a symbolic link.
    EXPECT_EQ(common::AbsolutePath("a/../b.tap"), cwd + "/a/../b.tap");
    EXPECT_EQ(common::AbsolutePath("/x/y"), "/x/y");
}

TEST(Wording, DisplayNameEscapesWhatCannotBeShown)
{
    const std::map<std::string, std::string> cases = {
        {"GAME.TZX", "GAME.TZX"},
        {"a\tb\r\n", "a\\x09b\\x0D\\x0A"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x7f", "\\x7F"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"cut\xc3", "cut\\xC3"},
        {"\xc0\xaf", "\\xC0\\xAF"},             // overlong '/'
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},    // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // past U+10FFFF
        {"\xc2\x85", "\\u{0085}"},              // C1 control
        {"a\xe2\x80\xae" "b", "a\\u{202E}b"},      // right-to-left override
        {"\xe2\x81\xa6x", "\\u{2066}x"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(common::DisplayName(name), shown);
}

// Owns both ends of a pipe. close() marks an end with -1, so the destructor does not close a
// number that may have been reused since.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void close(int end)
    {
        ::close(fds[end]);
        fds[end] = -1;
    }
};

TEST(WriteAll, EveryByteReachesASlowReader)
{
    Pipe pipe;
    // 4 MiB is far more than a pipe holds by default, so the writer depends on the reader to get
    // on.
    std::string bytes(4 << 20, '\0');
    // Bytes that vary with their position, so that a repeated or misplaced block is likely to
    // show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 7);
    std::string read;
    std::thread reader([&] {
        char block[1000]; // smaller than the pipe: the writer waits many times
        ssize_t n;
        while ((n = ::read(pipe.fds[0], block, sizeof block)) > 0)
            read.append(block, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(common::WriteAll(pipe.fds[1], bytes), 0);
    // The reader sees the end of the data only once the write end is closed; without this, join()
    // would never return.
    pipe.close(1);
    reader.join();
    // Compared as a bool, so that a failure does not print megabytes of bytes.
    EXPECT_TRUE(read == bytes);
}

TEST(WriteAll, ReportsTheFailingWrite)
{
    EXPECT_EQ(common::WriteAll(-1, "x"), EBADF);
    EXPECT_EQ(common::WriteAll(-1, ""), 0); // nothing to write, nothing tried

    // A reader that went away: EPIPE, where the signal is ignored.
    Pipe pipe;
    pipe.close(0);
    // With the default action the signal would end the test program before WriteAll could return.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(common::WriteAll(pipe.fds[1], "lost"), EPIPE);
    std::signal(SIGPIPE, previous);
}

TEST(WriteAll, ShortWriteIsContinuedUntilTheError)
{
    // A file size limit turns one write into a short one, then into EFBIG:
    // what fits is written and the error is the one the limit gives.
    char name[] = "/tmp/quelvar-writeall-XXXXXX";
    // The name is removed right after opening; the file itself lives until fd is closed, so a
    // failed assertion leaves nothing behind.
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write at the limit also raises SIGXFSZ, whose default action ends the process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, since an ordinary process could not raise the hard limit
    // again.
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The first write takes 1000 of the 5000 bytes; the next one starts at the limit, can write
    // nothing and fails with EFBIG.
    const int error = common::WriteAll(fd, std::string(5000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 1000);
    ::close(fd);
}

TEST(ReadAt, ReadsFromTheOffsetToTheEndAtMost)
{
    char name[] = "/tmp/quelvar-readat-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    ASSERT_EQ(common::WriteAll(fd, "0123456789"), 0);
    struct Case {
        std::size_t size;
        std::uint64_t offset;
        const char* read;
    };
    // The file holds 10 bytes: 8 from offset 6 stop after 4, and offsets at or past the end give 0
    // bytes without an error. Size 0 returns before any read.
    for (const Case c : {Case{4, 3, "3456"}, Case{8, 6, "6789"}, Case{3, 10, ""}, Case{3, 99, ""}, Case{0, 2, ""}}) {
        SCOPED_TRACE(c.offset);
        char into[16] = {};
        // A value that no case yields, so the check also shows that ReadAt sets it.
        std::size_t got = 99;
        EXPECT_EQ(common::ReadAt(fd, into, c.size, c.offset, got), 0);
        EXPECT_EQ(std::string(into, got), c.read);
    }
    ::close(fd);

    std::size_t got = 99;
    char into[4];
    EXPECT_EQ(common::ReadAt(-1, into, sizeof into, 0, got), EBADF);
    EXPECT_EQ(got, 0u);
    // A folder can be opened for reading, but reading from it fails, which gives an error on a
    // valid descriptor.
    const int folder = ::open("/tmp", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(common::ReadAt(folder, into, sizeof into, 0, got), EISDIR);
    ::close(folder);
}

TEST(MappedBytes, CountsAddressSpaceNotTouchedMemory)
{
    const std::uint64_t before = common::MappedBytes();
    ASSERT_GT(before, 0u);
    constexpr std::size_t kSize = std::size_t{256} << 20;
    // PROT_NONE reserves addresses without using memory, so a count of resident memory would not
    // grow by this size.
    void* reserved = ::mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    const std::uint64_t after = common::MappedBytes();
    ::munmap(reserved, kSize);
    EXPECT_GE(after, before + kSize);
}

// The budget follows the address-space limit beside what is mapped, and is
// shared among the scans that run at once. Measured in a child process,
// whose limit is set low.
TEST(ListMemoryBudget, FollowsTheAddressSpaceLimitAndIsShared)
{
    // The lowered limit would stay with the test program and could make later allocations fail, so
    // a child takes it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports by exit code, as a failed expectation recorded here would not reach the
    // parent: 10 and 11 mean the setup failed, 1 that a budget was wrong.
    if (child == 0) {
        constexpr std::uint64_t kReserve = std::uint64_t{256} << 20;
        constexpr std::uint64_t kRoom = std::uint64_t{64} << 20;
        rlimit limit{};
        limit.rlim_cur = common::MappedBytes() + kReserve + kRoom;
        limit.rlim_max = RLIM_INFINITY;
        if (::getrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(10);
        // Set after getrlimit(), which keeps the real hard limit. With 64 MiB left beyond the
        // reserve, one scan may get at most 64 MiB, and each of four about 16 MiB.
        limit.rlim_cur = common::MappedBytes() + kReserve + kRoom;
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(11);
        const std::uint64_t one = common::ListMemoryBudget();
        const std::uint64_t four = common::ListMemoryBudget(4);
        // Nothing is mapped between the calls, so only sharing differs.
        const bool ok = one > 0 && one <= kRoom && four >= 1 && four <= one / 4 + 1;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A limit too tight for the program itself still leaves a budget of 1.
    EXPECT_GE(common::ListMemoryBudget(1u << 30), 1u);
    EXPECT_GE(common::AvailableCores(), 1u);
}

// While work runs, requests wait and the latest replaces the others; chores
// run before the next work; wait() drops what waits and returns once
// nothing runs.
TEST(LatestTask, TheLatestRequestWins)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::vector<std::string> ran;
    const auto note = [&](const std::string& what) {
        const std::lock_guard lock(mutex);
        ran.push_back(what);
        changed.notify_all();
    };
    // Declared after the objects its work refers to, so it is destroyed first and joins its thread
    // while they still exist.
    common::LatestTask task;
    task.run([&] {
        note("first");
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return release; });
    });
    {
        // Waits until "first" has started; otherwise "second" could replace it in the slot and it
        // would never run.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !ran.empty(); });
    }
    task.run([&] { note("second"); });
    task.run([&] { note("third"); });
    task.later([&] { note("chore"); });
    {
        const std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    {
        std::unique_lock lock(mutex);
        // Must come before task.wait(), which would drop "third" if it were still waiting.
        changed.wait(lock, [&] { return ran.size() == 3; });
    }
    task.wait();
    // "chore" was queued after "third" but runs before it, and "second" was replaced.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "chore", "third"}));

    // A request that waits when wait() is called never runs.
    release = false;
    // No lock is needed here: after wait() the task's thread runs nothing that touches these.
    ran.clear();
    task.run([&] {
        note("blocking");
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !ran.empty(); });
    }
    task.run([&] { note("dropped"); });
    // wait() blocks this thread, so another one has to release the work. The pause gives wait()
    // time to drop the waiting request first; if "blocking" ended earlier, "dropped" could run.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    });
    task.wait();
    releaser.join();
    EXPECT_EQ(ran, (std::vector<std::string>{"blocking"}));
}

} // namespace
