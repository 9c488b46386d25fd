// Watching a scan: progress, cancelling and the memory budget, on a file
// large enough for every way of scanning it.
#include "harvest/harvest.h"
#include "reference.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

namespace {

using testsupport::Bytes;
using testsupport::IsPrefix;
using testsupport::SameResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// About `size` bytes of numbered lines, some of them credits, ended by
// control and high bytes: text-dense like a program's data.
Bytes denseText(std::size_t size)
{
    std::mt19937_64 rng(42);
    static const char* const words[] = {"alpha", "written by", "(c) 1986", "version", "  spaced  out  ", "x.y.z"};
    static const unsigned char ends[] = {0x00, 0x0A, 0xC5, 0x80, 0xFF};
    Bytes bytes;
    bytes.reserve(size + 64);
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        const std::string line = "line " + std::to_string(i) + " " + words[rng() % std::size(words)];
        bytes.insert(bytes.end(), line.begin(), line.end());
        bytes.push_back(ends[rng() % std::size(ends)]);
    }
    return bytes;
}

// The file and its lists from a scan on one thread, which the differential
// tests hold against the reference.
struct BigFile {
    TempDir dir;
    std::filesystem::path path = dir / "dense.bin";
    Bytes bytes = denseText(16 << 20);
    harvest::ScanResult whole;
    BigFile()
    {
        WriteFile(path, bytes);
        harvest::ScanControl control;
        control.Threads = 1;
        harvest::ExtractRuns(path, 5, whole, control);
    }
};

const BigFile& bigFile()
{
    static const BigFile file;
    return file;
}

// The lists hold exactly the lines of some first part of the file: each list
// a prefix of the whole file's, and the credit lines those of the listed
// lines.
::testing::AssertionResult IsLeadingPart(const harvest::ScanResult& part, const harvest::ScanResult& whole)
{
    if (auto all = IsPrefix(part.AllStrings, whole.AllStrings); !all)
        return all << " (AllStrings)";
    if (auto credits = IsPrefix(part.CreditLines, whole.CreditLines); !credits)
        return credits << " (CreditLines)";
    std::size_t credits = 0;
    while (credits < whole.CreditLines.size() && whole.CreditLines.tag(credits) < part.AllStrings.size())
        ++credits;
    if (part.CreditLines.size() != credits)
        return ::testing::AssertionFailure() << part.CreditLines.size() << " credit lines for "
                                             << part.AllStrings.size() << " lines, expected " << credits;
    return ::testing::AssertionSuccess();
}

class ScanControlTest : public ::testing::TestWithParam<unsigned> {};

std::string threadsName(const ::testing::TestParamInfo<unsigned>& info)
{
    return info.param == 0 ? "ThreadsChosen" : "OneThread";
}

TEST_P(ScanControlTest, ProgressGrowsToTheSizeAndTheListsAreWhole)
{
    const BigFile& file = bigFile();
    harvest::ScanControl control;
    control.Threads = GetParam();
    std::atomic<bool> done = false;
    std::size_t samples = 0;
    std::size_t wentBack = 0;
    std::thread watcher([&] {
        for (std::uint64_t last = 0; !done; ++samples) {
            const std::uint64_t now = control.BytesDone.load();
            wentBack += now < last;
            last = now;
            std::this_thread::yield();
        }
    });
    harvest::ScanResult result;
    const harvest::ScanEnd end = harvest::ExtractRuns(file.path, 5, result, control);
    done = true;
    watcher.join();

    EXPECT_EQ(end, harvest::ScanEnd::Finished);
    EXPECT_EQ(control.BytesTotal.load(), file.bytes.size());
    EXPECT_EQ(control.BytesDone.load(), file.bytes.size());
    EXPECT_EQ(wentBack, 0u) << "progress went back in " << samples << " samples";
    EXPECT_TRUE(SameResult(result, file.whole));
}

TEST_P(ScanControlTest, CancelledBeforeTheFirstBlockListsNothing)
{
    const BigFile& file = bigFile();
    harvest::ScanControl control;
    control.Threads = GetParam();
    control.Cancel = true;
    harvest::ScanResult result;
    result.AllStrings.push_back("from an earlier scan");
    EXPECT_EQ(harvest::ExtractRuns(file.path, 5, result, control), harvest::ScanEnd::Cancelled);
    EXPECT_TRUE(result.AllStrings.empty());
    EXPECT_TRUE(result.CreditLines.empty());
    EXPECT_EQ(control.BytesDone.load(), 0u);
}

// Cancelled part-way, a scan keeps exactly the lines of a first part of the
// file; on one thread that part is the bytes it reports as done.
TEST_P(ScanControlTest, CancelledPartWayKeepsTheLinesOfALeadingPart)
{
    const BigFile& file = bigFile();
    bool cancelled = false;
    // The scan may win the race against the watcher; it has a few tries.
    for (int attempt = 0; attempt < 5 && !cancelled; ++attempt) {
        harvest::ScanControl control;
        control.Threads = GetParam();
        std::thread watcher([&] {
            while (control.BytesDone.load() < (1u << 20) && control.BytesDone.load() < file.bytes.size())
                std::this_thread::yield();
            control.Cancel = true;
        });
        harvest::ScanResult result;
        const harvest::ScanEnd end = harvest::ExtractRuns(file.path, 5, result, control);
        watcher.join();
        if (end != harvest::ScanEnd::Cancelled)
            continue;
        cancelled = true;
        const std::uint64_t done = control.BytesDone.load();
        EXPECT_LT(done, file.bytes.size());
        EXPECT_LT(result.AllStrings.size(), file.whole.AllStrings.size());
        EXPECT_TRUE(IsLeadingPart(result, file.whole));
        if (GetParam() == 1) {
            harvest::ScanResult expected;
            reference::ScanBytes(Bytes(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(done)), 5,
                                 expected);
            EXPECT_TRUE(SameResult(result, expected));
        }
    }
    EXPECT_TRUE(cancelled) << "the scan ended every time before it could be cancelled";
}

// Past the budget the scan stops with MemoryLimitError and keeps what it
// listed.
TEST_P(ScanControlTest, MemoryBudgetStopsTheScanAndKeepsTheLists)
{
    const BigFile& file = bigFile();
    harvest::ScanControl control;
    control.Threads = GetParam();
    control.MemoryBudget = 4 << 20;
    harvest::ScanResult result;
    try {
        harvest::ExtractRuns(file.path, 5, result, control);
        FAIL() << "no MemoryLimitError";
    } catch (const harvest::MemoryLimitError& e) {
        EXPECT_EQ(e.name(), file.path.string());
        EXPECT_GT(e.stoppedAt(), 0u);
        EXPECT_LT(e.stoppedAt(), file.bytes.size());
        EXPECT_EQ(std::string(e.what()), "The lists of \"" + file.path.string() +
                                             "\" need more memory than is available; the scan stopped at byte " +
                                             std::to_string(e.stoppedAt()) + ".");
    }
    EXPECT_FALSE(result.AllStrings.empty());
    EXPECT_TRUE(IsLeadingPart(result, file.whole));
}

INSTANTIATE_TEST_SUITE_P(Threads, ScanControlTest, ::testing::Values(1u, 0u), threadsName);

TEST(StreamScannerControl, CountsProgressAndKeepsToTheBudget)
{
    const BigFile& file = bigFile();
    harvest::ScanControl control;
    control.BytesDone = 100; // added to, not replaced
    harvest::ScanResult result;
    {
        harvest::StreamScanner scanner(5, result, &control);
        scanner.feed(file.bytes.data(), 3000000);
        scanner.feed(file.bytes.data() + 3000000, file.bytes.size() - 3000000);
        scanner.finish();
    }
    EXPECT_EQ(control.BytesDone.load(), 100 + file.bytes.size());
    EXPECT_TRUE(SameResult(result, file.whole));

    control.MemoryBudget = 2 << 20;
    harvest::ScanResult limited;
    harvest::StreamScanner scanner(5, limited, &control);
    EXPECT_THROW(
        {
            for (std::size_t at = 0; at < file.bytes.size(); at += 100000)
                scanner.feed(file.bytes.data() + at, std::min<std::size_t>(100000, file.bytes.size() - at));
        },
        harvest::MemoryLimitError);
    EXPECT_FALSE(limited.AllStrings.empty());
    EXPECT_TRUE(IsLeadingPart(limited, file.whole));
}

} // namespace
