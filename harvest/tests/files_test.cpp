// The scanner on real files and file-system objects: failure messages,
// locking, pipes, and files that change size while they are read.
#include "harvest/harvest.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::Lines;
using testsupport::SystemText;
using testsupport::TempDir;
using testsupport::ToBytes;
using testsupport::WriteFile;
using namespace std::string_literals;

std::string openError(const fs::path& absolute, int error)
{
    return "Cannot open file \"" + absolute.string() + "\". " + SystemText(error);
}

// The message of the FileError that scanning `path` throws, or "" when it
// throws none. `result` is handed in so callers can check it afterwards.
std::string scanError(const fs::path& path, harvest::ScanResult& result, std::int32_t tolerance = 5)
{
    try {
        harvest::ExtractRuns(path, tolerance, result);
    } catch (const harvest::FileError& e) {
        return e.what();
    }
    return {};
}

// True when another open file description can take an exclusive lock on
// `path` right now, i.e. nobody holds one.
bool canLock(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

std::size_t openDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// True once some process holds a lock on the file with inode `inode`, as
// the kernel lists it in /proc/locks ("... MAJ:MIN:INODE START END").
bool lockedInKernel(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string needle = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find(needle) != std::string::npos)
            return true;
    return false;
}

// A text file of `lines` numbered lines, each its own run.
Bytes numberedLines(std::size_t lines)
{
    Bytes bytes;
    bytes.reserve(lines * 24);
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string line = "line number " + std::to_string(i) + " ok\n";
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    return bytes;
}

TEST(ExtractRunsFailure, MissingFileNamesTheAbsolutePath)
{
    TempDir dir;
    harvest::ScanResult result;
    result.AllStrings.push_back("kept");
    result.CreditLines.push_back("kept by me");
    EXPECT_EQ(scanError(dir / "missing.tap", result), openError(dir / "missing.tap", ENOENT));
    try {
        harvest::ExtractRuns(dir / "missing.tap", 5, result);
    } catch (const harvest::FileError& e) {
        EXPECT_EQ(e.operation(), harvest::FileError::Operation::Open);
        EXPECT_EQ(e.path(), dir / "missing.tap");
        EXPECT_EQ(e.error(), ENOENT);
    }
    // The lists are untouched when the file cannot be opened.
    EXPECT_EQ(Lines(result.AllStrings), std::vector<std::string>{"kept"});
    EXPECT_EQ(Lines(result.CreditLines), std::vector<std::string>{"kept by me"});
}

TEST(ExtractRunsFailure, RelativePathIsMadeAbsoluteWithoutResolvingLinks)
{
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink("real", dir / "link");
    WriteFile(dir / "real" / "here.bin", ToBytes("\0relative ok\0"s));

    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    // The folder as the system names it now, its own links resolved.
    const fs::path here = fs::current_path();
    harvest::ScanResult result;
    const std::string missing = scanError("link/missing.bin", result);
    const std::string dotted = scanError("link/../link/./missing.bin", result);
    const std::string found = scanError("link/here.bin", result);
    fs::current_path(saved);

    EXPECT_EQ(missing, openError(here / "link" / "missing.bin", ENOENT));
    EXPECT_EQ(dotted, openError(here / "link" / ".." / "link" / "." / "missing.bin", ENOENT));
    EXPECT_EQ(found, "");
    EXPECT_EQ(Lines(result.AllStrings), std::vector<std::string>{"relative ok"});
}

TEST(ExtractRunsFailure, FolderIsRefused)
{
    TempDir dir;
    harvest::ScanResult result;
    result.AllStrings.push_back("kept");
    const std::size_t descriptors = openDescriptors();
    EXPECT_EQ(scanError(dir.path(), result), openError(dir.path(), EISDIR));
    EXPECT_EQ(Lines(result.AllStrings), std::vector<std::string>{"kept"});
    EXPECT_EQ(openDescriptors(), descriptors) << "the folder was left open";
}

TEST(ExtractRunsFailure, FileLockedByAnotherProcess)
{
    TempDir dir;
    const fs::path file = dir / "locked.tap";
    WriteFile(file, ToBytes("\0HELLO WORLD\0"s));

    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Hold the lock until the parent says it has looked.
        const int fd = ::open(file.c_str(), O_RDONLY);
        char c = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    harvest::ScanResult result;
    result.AllStrings.push_back("kept");
    const std::string message = scanError(file, result);

    (void)!::write(done[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);

    // The system's own text ("Resource temporarily unavailable") does not
    // say why; the message names the lock.
    EXPECT_EQ(message, "Cannot open file \"" + file.string() + "\". It is locked by another program");
    EXPECT_EQ(Lines(result.AllStrings), std::vector<std::string>{"kept"});
    // Once the other process lets go, the file scans normally.
    EXPECT_EQ(scanError(file, result), "");
    EXPECT_EQ(Lines(result.AllStrings), std::vector<std::string>{"HELLO WORLD"});
}

TEST(ExtractRunsFailure, UnreadableFile)
{
    TempDir dir;
    const fs::path file = dir / "secret.bin";
    WriteFile(file, ToBytes("\0HELLO WORLD\0"s));
    fs::permissions(file, fs::perms::none);
    fs::permissions(dir.path(), fs::perms::all);

    // Root reads anything, so the scan runs in a child that gave up root.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string message = "could not drop privileges";
        if (::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0)) {
            harvest::ScanResult result;
            message = scanError(file, result);
        }
        (void)!::write(pipeFds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    EXPECT_EQ(message, openError(file, EACCES));
}

TEST(ExtractRuns, LetsGoOfTheFileOnEveryWayOut)
{
    TempDir dir;
    const fs::path file = dir / "plain.bin";
    WriteFile(file, numberedLines(1000));
    const std::size_t descriptors = openDescriptors();
    harvest::ScanResult result;

    harvest::ExtractRuns(file, 5, result);
    EXPECT_EQ(result.AllStrings.size(), 1000u);
    EXPECT_TRUE(canLock(file)) << "still locked after a scan";

    EXPECT_NE(scanError(dir.path(), result), "");
    EXPECT_NE(scanError(dir / "missing.bin", result), "");
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(canLock(file));
}

TEST(ExtractRuns, NamedPipeReturnsAtOnceWithNothing)
{
    TempDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    harvest::ScanResult result;
    result.AllStrings.push_back("old");
    auto scan = std::async(std::launch::async, [&] { return scanError(fifo, result); });
    if (scan.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Give the blocked open or read a writer and an end, so the test
        // can finish and report.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        ADD_FAILURE() << "scanning a named pipe blocked";
    }
    EXPECT_EQ(scan.get(), "");
    EXPECT_TRUE(result.AllStrings.empty());
    EXPECT_TRUE(result.CreditLines.empty());
}

// A device has no size, so nothing is read from it: a zero device would
// otherwise never end. A node of its own keeps other scans' locks apart.
TEST(ExtractRuns, DeviceListsNothing)
{
    TempDir dir;
    const fs::path zero = dir / "zero";
    if (::mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    harvest::ScanResult result;
    result.AllStrings.push_back("old");
    const std::string message = scanError(zero, result);
    if (message == openError(zero, EACCES))
        GTEST_SKIP() << "devices are not usable on this file system";
    EXPECT_EQ(message, "");
    EXPECT_TRUE(result.AllStrings.empty());
}

// The file shrinks to a fraction while it is read: the scan ends early,
// without an error, and what it listed is the start of the whole file's
// lists.
TEST(ExtractRuns, FileThatShrinksWhileReadGivesAPrefix)
{
    TempDir dir;
    const fs::path file = dir / "shrinking.bin";
    const Bytes bytes = numberedLines(1500000); // about 40 MB
    WriteFile(file, bytes);
    harvest::ScanResult whole;
    harvest::ExtractRuns(file, 5, whole);
    ASSERT_EQ(whole.AllStrings.size(), 1500000u);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    for (off_t keep : {off_t{0}, off_t{12345}, static_cast<off_t>(bytes.size() / 3)}) {
        SCOPED_TRACE("shrunk to " + std::to_string(keep));
        WriteFile(file, bytes);
        std::atomic<bool> stop = false;
        std::thread shrinker([&] {
            // Cut the file as soon as the scan holds it (its size is taken
            // by then).
            while (!stop && !lockedInKernel(info.st_ino))
                std::this_thread::yield();
            (void)!::truncate(file.c_str(), keep);
        });
        harvest::ScanResult result;
        std::string message;
        try {
            harvest::ExtractRuns(file, 5, result);
        } catch (const std::exception& e) {
            message = e.what();
        }
        stop = true;
        shrinker.join();
        EXPECT_EQ(message, "");
        EXPECT_TRUE(testsupport::IsPrefix(result.AllStrings, whole.AllStrings));
        EXPECT_TRUE(canLock(file));
    }
}

// Bytes added while the file is read are not scanned: the scan stops at the
// size the file had when it was opened. The file ends in an open run that
// the added byte would end.
TEST(ExtractRuns, FileThatGrowsWhileReadIsScannedToItsFirstSize)
{
    TempDir dir;
    const fs::path file = dir / "growing.bin";
    Bytes bytes = numberedLines(1000000);
    const std::string tail = "TAIL WITHOUT END";
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    WriteFile(file, bytes);
    harvest::ScanResult before;
    harvest::ExtractRuns(file, 5, before);
    ASSERT_EQ(before.AllStrings.size(), 1000000u);

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    std::atomic<bool> stop = false;
    std::thread grower([&] {
        while (!stop && !lockedInKernel(info.st_ino))
            std::this_thread::yield();
        std::ofstream(file, std::ios::binary | std::ios::app) << "\nMORE TEXT\n";
    });
    harvest::ScanResult result;
    harvest::ExtractRuns(file, 5, result);
    stop = true;
    grower.join();
    EXPECT_TRUE(testsupport::SameLines(result.AllStrings, before.AllStrings));
}

} // namespace
