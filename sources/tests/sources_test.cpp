// How a path is named and read: names given by the caller's choice, the
// same in lines and in problems, and files whose size is not known.
#include "support.h"

#include "common/wording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace archivetest;
using namespace std::string_literals;

std::vector<std::string> Lines(const harvest::LineList& list)
{
    return {list.begin(), list.end()};
}

std::vector<std::string> ProblemSources(const sources::ScanOutcome& outcome)
{
    std::vector<std::string> names;
    for (const sources::Problem& problem : outcome.Problems)
        names.push_back(problem.Source);
    return names;
}

// A zip, in a folder with a control character in its name, whose second
// member cannot be read: its lines and its problem carry one name.
TEST(Naming, LinesAndProblemsCarryTheSameName)
{
    Folder folder;
    const std::string dir = "d\x1b";
    fs::create_directory(folder / dir);
    folder.write(dir + "/t.zip", MakeZip({{"a.txt", "\x01Written by Joe\x02"}, {"b.bin", "\x01Lost words\x02", 17}}));
    const fs::path given = fs::path(dir) / "t.zip";
    struct Case {
        sources::Naming naming;
        std::string file; // the name its members' names begin with
    };
    const Case cases[] = {
        {sources::Naming::FileName, "t.zip"},
        {sources::Naming::Path, "d\\x1B/t.zip"},
        {sources::Naming::PathBytes, "d\x1b/t.zip"},
    };
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        sources::Options options;
        options.Names = c.naming;
        EXPECT_EQ(sources::SourceName(given, c.naming), c.file);
        const Scanned scanned = Scan(given, 5, options);
        EXPECT_EQ(SourceNames(scanned.result), (std::vector<std::string>{c.file + "/a.txt", c.file + "/b.bin"}));
        // Problems are shown, so always escaped.
        EXPECT_EQ(ProblemSources(scanned.outcome), std::vector<std::string>{common::DisplayName(c.file + "/b.bin")});
        ASSERT_EQ(scanned.problems.size(), 1u);
        EXPECT_EQ(scanned.problems[0].rfind("Cannot read \"" + common::DisplayName(c.file) + "/b.bin\". ", 0), 0u)
            << scanned.problems[0];
    }
    ASSERT_EQ(::chdir("/"), 0);
}

// The window reads a file as its size when opened: a pipe or a /proc file
// lists nothing, and a problem says why. The command line reads them to
// their end.
TEST(UnknownSize, SaidWhenNotReadAndReadToTheEndAsAStream)
{
    Folder folder;
    folder.write("empty", "");
    const fs::path fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const Scanned empty = Scan(folder / "empty");
    EXPECT_TRUE(empty.problems.empty()) << "a file that is really empty is no problem";
    for (const fs::path& path : {fs::path("/proc/version"), fifo}) {
        SCOPED_TRACE(path);
        const Scanned scanned = Scan(path);
        EXPECT_TRUE(scanned.result.AllStrings.empty());
        EXPECT_EQ(scanned.problems,
                  std::vector<std::string>{"Nothing was read from \"" + path.filename().string() +
                                           "\": its size is not known when it is opened, as with a pipe, a device "
                                           "or a system file."});
    }

    sources::Options streams;
    streams.ReadStreams = true;
    const Scanned proc = Scan("/proc/version", 0, streams);
    EXPECT_FALSE(proc.result.AllStrings.empty());
    EXPECT_TRUE(proc.problems.empty());

    // A writer that comes late, and writes in two parts, is waited for.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ofstream out(fifo, std::ios::binary);
        out << "\x01" "First part" << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        out << " and its end\x02Second line\x03"s;
    });
    const Scanned piped = Scan(fifo, 5, streams);
    writer.join();
    EXPECT_EQ(Lines(piped.result.AllStrings), (std::vector<std::string>{"First part and its end", "Second line"}));
    EXPECT_EQ(piped.result.Offset(1), 24u);
}

} // namespace
